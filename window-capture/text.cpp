// Text helpers of the capture: white-space trimming, UTF-8 checks and number forms.
#include "window-capture/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

namespace winscribe {
namespace {

// Integral doubles below this magnitude are exact integers and are written as such.
constexpr double INTEGRAL_LIMIT = 9007199254740992.0;  // 2^53

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD

struct Decoded {
  char32_t scalar = 0;
  size_t length = 0;
};

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The well-formed UTF-8 sequence that starts at `pos`, or none.
std::optional<Decoded> decodeAt(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return Decoded{lead, 1};
  size_t length = 0;
  char32_t scalar = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    scalar = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    scalar = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    scalar = lead & 0x07;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!isContinuation(byte)) return std::nullopt;
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{scalar, length};
}

// The well-formed sequence that ends exactly at `end`, or none.
std::optional<Decoded> decodeBefore(std::string_view text, size_t end) {
  size_t start = end;
  // A sequence is at most four bytes: step back over up to three continuation bytes.
  do {
    --start;
  } while (start > 0 && end - start < 4 && isContinuation(static_cast<unsigned char>(text[start])));
  const std::optional<Decoded> decoded = decodeAt(text, start);
  if (!decoded || start + decoded->length != end) return std::nullopt;
  return decoded;
}

}  // namespace

bool isWhiteSpaceOrLineBreak(char32_t scalar) {
  switch (scalar) {
    case 0x09:  // tab
    case 0x0A:  // line feed
    case 0x0B:  // vertical tab
    case 0x0C:  // form feed
    case 0x0D:  // carriage return
    case 0x20:
    case 0x85:  // next line
    case 0xA0:
    case 0x1680:
    case 0x2028:  // line separator
    case 0x2029:  // paragraph separator
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return scalar >= 0x2000 && scalar <= 0x200A;
  }
}

std::string trimWhiteSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const std::optional<Decoded> decoded = decodeAt(text, begin);
    if (!decoded || !isWhiteSpaceOrLineBreak(decoded->scalar)) break;
    begin += decoded->length;
  }
  size_t end = text.size();
  while (end > begin) {
    const std::optional<Decoded> decoded = decodeBefore(text, end);
    if (!decoded || !isWhiteSpaceOrLineBreak(decoded->scalar)) break;
    end -= decoded->length;
  }
  return std::string(text.substr(begin, end - begin));
}

bool isValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<Decoded> decoded = decodeAt(text, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

std::string repairUtf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (const std::optional<Decoded> decoded = decodeAt(text, pos)) {
      repaired.append(text.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      repaired.append(REPLACEMENT_CHARACTER);
      ++pos;
    }
  }
  return repaired;
}

std::string numberText(double value) {
  char buffer[32];
  if (std::isfinite(value) && std::fabs(value) < INTEGRAL_LIMIT && std::trunc(value) == value) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value));
    return std::string(buffer, result.ptr);
  }
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec != std::errc()) return "nan";
  return std::string(buffer, result.ptr);
}

std::string pointNumberText(double value) {
  // Fixed notation of the largest double needs 309 digits and a sign.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "nan";
  std::string text(buffer, result.ptr);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace winscribe
