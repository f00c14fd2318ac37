// Text helpers of the capture: white-space trimming, UTF-8 checks and number forms.
#include "window-capture/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

#include "platform/utf8.h"

namespace winscribe {
namespace {

// Integral doubles below this magnitude are exact integers and are written as such.
constexpr double INTEGRAL_LIMIT = 9007199254740992.0;  // 2^53

struct Decoded {
  char32_t scalar = 0;
  size_t length = 0;
};

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The well-formed UTF-8 sequence that starts at `pos`, or none.
std::optional<Decoded> decodeAt(std::string_view text, size_t pos) {
  const platform::Utf8Step step = platform::decodeUtf8(text, pos);
  if (!step.wellFormed) return std::nullopt;
  return Decoded{step.scalar, step.length};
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
