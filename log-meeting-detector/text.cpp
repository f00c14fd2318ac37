// Small text routines of the detector: lower-casing, UTF-8 repair, paths.
#include "log-meeting-detector/text.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace earshot {
namespace {

constexpr std::string_view KELVIN_SIGN = "\xE2\x84\xAA";
constexpr std::string_view CAPITAL_I_WITH_DOT = "\xC4\xB0";
constexpr std::string_view I_WITH_COMBINING_DOT = "i\xCC\x87";
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

struct ByteRange {
  uint8_t low;
  uint8_t high;
};

// The ranges the bytes after a lead byte must fall in (Unicode's table of well-formed byte
// sequences); the count is 0 for a byte that cannot lead a sequence.
struct SequenceShape {
  int continuationCount = 0;
  ByteRange ranges[3] = {};
};

SequenceShape shapeOf(uint8_t lead) {
  constexpr ByteRange ANY{0x80, 0xBF};
  if (lead >= 0xC2 && lead <= 0xDF) return {1, {ANY}};
  if (lead == 0xE0) return {2, {{0xA0, 0xBF}, ANY}};
  if (lead == 0xED) return {2, {{0x80, 0x9F}, ANY}};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, {ANY, ANY}};
  if (lead == 0xF0) return {3, {{0x90, 0xBF}, ANY, ANY}};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, {ANY, ANY, ANY}};
  if (lead == 0xF4) return {3, {{0x80, 0x8F}, ANY, ANY}};
  return {};
}

// Runs an ICU conversion twice: once to learn the length of its result, once to fill it.
// `convert(destination, capacity, status)` gives the result's length. Absent when ICU
// reports a failure, such as ill-formed input.
template <typename Text, typename Convert>
std::optional<Text> converted(const Convert& convert) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = convert(nullptr, 0, status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  Text result(static_cast<size_t>(length), typename Text::value_type{});
  status = U_ZERO_ERROR;
  convert(result.data(), length, status);
  if (U_FAILURE(status)) return std::nullopt;
  return result;
}

std::optional<std::u16string> utf16Of(std::string_view utf8) {
  return converted<std::u16string>([utf8](char16_t* out, int32_t capacity, UErrorCode& status) {
    int32_t length = 0;
    u_strFromUTF8(out, capacity, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    return length;
  });
}

std::optional<std::u16string> lowerOf(const std::u16string& text) {
  return converted<std::u16string>([&text](char16_t* out, int32_t capacity, UErrorCode& status) {
    // "" names the root locale: the same rules for every user.
    return u_strToLower(out, capacity, text.data(), static_cast<int32_t>(text.size()), "", &status);
  });
}

std::optional<std::string> utf8Of(const std::u16string& utf16) {
  return converted<std::string>([&utf16](char* out, int32_t capacity, UErrorCode& status) {
    int32_t length = 0;
    u_strToUTF8(out, capacity, &length, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
    return length;
  });
}

std::string asciiLowercased(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

}  // namespace

std::string fullyLowercased(std::string_view text) {
  // ICU counts in 32-bit lengths, and a lower case can be three times as long in UTF-16.
  constexpr size_t MAX_ICU_BYTES = std::numeric_limits<int32_t>::max() / 4;
  if (text.size() > MAX_ICU_BYTES) return asciiLowercased(text);
  const auto utf16 = utf16Of(text);
  if (!utf16) return asciiLowercased(text);
  const auto lower = lowerOf(*utf16);
  if (!lower) return asciiLowercased(text);
  return utf8Of(*lower).value_or(asciiLowercased(text));
}

std::string lowercased(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(KELVIN_SIGN)) {
      result += 'k';
      at += KELVIN_SIGN.size();
    } else if (rest.starts_with(CAPITAL_I_WITH_DOT)) {
      result += I_WITH_COMBINING_DOT;
      at += CAPITAL_I_WITH_DOT.size();
    } else {
      const char c = text[at++];
      result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return result;
}

std::string repairUtf8(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<uint8_t>(bytes[at]);
    if (lead < 0x80) {
      result += bytes[at++];
      continue;
    }
    const SequenceShape shape = shapeOf(lead);
    int matched = 0;
    while (matched < shape.continuationCount && at + 1 + matched < bytes.size()) {
      const auto next = static_cast<uint8_t>(bytes[at + 1 + matched]);
      const ByteRange range = shape.ranges[matched];
      if (next < range.low || next > range.high) break;
      ++matched;
    }
    const size_t length = 1 + static_cast<size_t>(matched);
    if (shape.continuationCount > 0 && matched == shape.continuationCount) {
      result.append(bytes.substr(at, length));
    } else {
      result += REPLACEMENT_CHARACTER;
    }
    at += length;
  }
  return result;
}

std::string lastPathComponent(std::string_view path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.empty() ? std::string() : std::string("/");
  const std::string_view trimmed = path.substr(0, end + 1);
  const size_t slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

}  // namespace earshot
