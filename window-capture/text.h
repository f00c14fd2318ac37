// Text helpers of the capture: white-space trimming, UTF-8 checks and number forms.
#pragma once

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace winscribe {

// Whether the scalar is white space or a line break: the Unicode space separators, tab, line
// feed, vertical tab, form feed, carriage return, next line, line and paragraph separator.
bool isWhiteSpaceOrLineBreak(char32_t scalar);

// The text without white space and line breaks at either end; inside it nothing changes.
// Bytes that are not valid UTF-8 count as text, so trimming stops at them.
std::string trimWhiteSpace(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
inline bool isValidUtf8(std::string_view text) {
  return platform::isValidUtf8(text);
}

// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by
// U+FFFD, so that it can be carried in JSON.
inline std::string repairUtf8(std::string_view text) {
  return platform::repairUtf8PerByte(text);
}

// A number's plain decimal text: integral values without a fraction ("1"), others in the
// shortest form that reads back exactly ("0.5").
std::string numberText(double value);

// The shortest fixed-point text that reads back exactly, with at least one digit after the
// point: 25 gives "25.0", 0.5 gives "0.5".
std::string pointNumberText(double value);

}  // namespace winscribe
