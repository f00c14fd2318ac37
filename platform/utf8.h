// UTF-8 decoding and the two ways the suite repairs text that is not well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// One step through UTF-8 text: a well-formed sequence with its scalar value, or the maximal
// subpart of an ill-formed one (the longest prefix that could still have begun a well-formed
// sequence, at least one byte).
struct Utf8Step {
  bool wellFormed = false;
  char32_t scalar = 0;  // meaningful when wellFormed
  size_t length = 0;    // bytes taken, at least 1; REQUIRES: pos < text.size()
};

// Decodes the sequence starting at `pos` by Unicode's table of well-formed byte sequences: no
// overlong forms, surrogates or values past U+10FFFF. REQUIRES: pos < text.size().
Utf8Step decodeUtf8(std::string_view text, size_t pos);

// Whether the bytes are well-formed UTF-8. NUL bytes are well-formed.
bool isValidUtf8(std::string_view text);

// The text with every ill-formed sequence replaced by one U+FFFD per maximal subpart, as
// Unicode recommends: "\xE2\x82" (a truncated euro sign) becomes one replacement character.
std::string repairUtf8PerMaximalSubpart(std::string_view text);

// The text with every byte that is not part of a well-formed sequence replaced by its own
// U+FFFD: "\xE2\x82" becomes two replacement characters. GLib's g_utf8_make_valid counts the
// same way, so text repaired here reads as the desktop's own tools show it.
std::string repairUtf8PerByte(std::string_view text);

}  // namespace platform
