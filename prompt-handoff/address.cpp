// Whether a text is a well-formed address, by the RFC 3986 grammar.
#include "prompt-handoff/address.h"

#include <uriparser/Uri.h>

namespace handoff {

bool isValidAddress(std::string_view text) {
  if (text.empty()) return false;
  UriUriA uri{};
  const char* errorPos = nullptr;
  const bool parsed =
      uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
  if (parsed) uriFreeUriMembersA(&uri);
  return parsed;
}

}  // namespace handoff
