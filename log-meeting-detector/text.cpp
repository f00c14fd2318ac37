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

std::string lastPathComponent(std::string_view path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.empty() ? std::string() : std::string("/");
  const std::string_view trimmed = path.substr(0, end + 1);
  const size_t slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

}  // namespace earshot
