// Repair of text from the desktop (file names, window properties, application trees) that is
// not valid UTF-8, before an adapter hands it out.
#pragma once

#include <string>
#include <string_view>

#include "platform/accessibility.h"

namespace platform::linux_desktop {

// The text with every byte that does not belong to a valid UTF-8 sequence replaced by U+FFFD
// (a truncated sequence, an overlong form, a surrogate, a code point above U+10FFFF, a Latin-1
// letter). Valid text, NUL bytes included, comes back unchanged.
std::string validUtf8(std::string_view text);

// The attribute value with the text it carries (a text, an attributed text's characters, an
// address) made valid UTF-8; values of other kinds come back unchanged.
AXValue withValidText(AXValue value);

}  // namespace platform::linux_desktop
