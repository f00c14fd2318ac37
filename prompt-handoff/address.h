// Whether a text is a well-formed address.
#pragma once

#include <string_view>

namespace handoff {

// True for a non-empty RFC 3986 URI reference: an absolute address, or a relative one such as
// "claude.ai/new". Characters that must be percent-encoded (blanks, for one) make it invalid.
bool isValidAddress(std::string_view text);

}  // namespace handoff
