// UTF-8 decoding and the two repair policies.
#include "platform/utf8.h"

#include <cstdint>

namespace platform {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD

struct ByteRange {
  uint8_t low;
  uint8_t high;
};

// The ranges the bytes after a lead byte must fall in (Unicode's table of well-formed byte
// sequences); the count is 0 for a byte that cannot lead a sequence.
struct SequenceShape {
  int continuationCount = 0;
  uint8_t leadBits = 0;  // the lead byte's share of the scalar
  ByteRange ranges[3] = {};
};

SequenceShape shapeOf(uint8_t lead) {
  constexpr ByteRange ANY{0x80, 0xBF};
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x1F, {ANY}};
  if (lead == 0xE0) return {2, 0x0F, {{0xA0, 0xBF}, ANY}};
  if (lead == 0xED) return {2, 0x0F, {{0x80, 0x9F}, ANY}};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x0F, {ANY, ANY}};
  if (lead == 0xF0) return {3, 0x07, {{0x90, 0xBF}, ANY, ANY}};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x07, {ANY, ANY, ANY}};
  if (lead == 0xF4) return {3, 0x07, {{0x80, 0x8F}, ANY, ANY}};
  return {};
}

// Repairs the text, replacing each ill-formed step by one U+FFFD and resuming `skip(step)`
// bytes further on.
template <typename Skip>
std::string repaired(std::string_view text, Skip skip) {
  std::string result;
  result.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = decodeUtf8(text, at);
    if (step.wellFormed) {
      result.append(text.substr(at, step.length));
      at += step.length;
    } else {
      result.append(REPLACEMENT_CHARACTER);
      at += skip(step);
    }
  }
  return result;
}

}  // namespace

Utf8Step decodeUtf8(std::string_view text, size_t pos) {
  const auto lead = static_cast<uint8_t>(text[pos]);
  if (lead < 0x80) return {true, lead, 1};
  const SequenceShape shape = shapeOf(lead);
  char32_t scalar = lead & shape.leadBits;
  int matched = 0;
  while (matched < shape.continuationCount && pos + 1 + matched < text.size()) {
    const auto next = static_cast<uint8_t>(text[pos + 1 + matched]);
    const ByteRange range = shape.ranges[matched];
    if (next < range.low || next > range.high) break;
    scalar = (scalar << 6) | (next & 0x3F);
    ++matched;
  }
  const bool wellFormed = shape.continuationCount > 0 && matched == shape.continuationCount;
  return {wellFormed, wellFormed ? scalar : 0, 1 + static_cast<size_t>(matched)};
}

bool isValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = decodeUtf8(text, at);
    if (!step.wellFormed) return false;
    at += step.length;
  }
  return true;
}

std::string repairUtf8PerMaximalSubpart(std::string_view text) {
  return repaired(text, [](const Utf8Step& step) { return step.length; });
}

std::string repairUtf8PerByte(std::string_view text) {
  return repaired(text, [](const Utf8Step&) { return size_t{1}; });
}

}  // namespace platform
