// Fuzz target: an address against one URL pattern. Input: a flags byte (bit 0: the pattern
// requires a path), then the pattern's host and the address, separated by the first line feed.
// Besides surviving any bytes, matching must ignore the letter case of either host, must accept
// an address whose host is the pattern's host (or a subdomain of it) written in its lower case,
// as a Unicode library other than the one matchURL uses works it out, and must honour the
// required path.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log-meeting-detector/url_match.h"

namespace {

using earshot::matchURL;
using earshot::URLPattern;

// Hosts and addresses longer than this add nothing but time.
constexpr size_t MAX_PART = 1024;
const std::string PLATFORM = "Room";

void check(bool holds) {
  if (!holds) std::abort();
}

std::string asciiUppercased(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string asciiLowercased(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// One label in its lower case by the root locale's full rules, through ICU's C++ string
// class; ill-formed UTF-8 only has its ASCII letters lowered.
std::string labelLowercased(std::string_view label) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(label.data(), static_cast<int32_t>(label.size())));
  std::string roundTrip;
  text.toUTF8String(roundTrip);
  if (roundTrip != label) return asciiLowercased(label);  // ill-formed: it did not survive
  icu::UnicodeString lower(text);
  lower.toLower(icu::Locale::getRoot());
  std::string result;
  lower.toUTF8String(result);
  return result;
}

std::string hostLowercased(std::string_view host) {
  std::string result;
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    result += labelLowercased(host.substr(start, dot - start));
    if (dot == std::string_view::npos) return result;
    result += '.';
    start = dot + 1;
  }
}

std::string percentEncoded(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    result += '%';
    result += HEX[byte >> 4];
    result += HEX[byte & 0x0F];
  }
  return result;
}

std::optional<std::string> matchOne(const std::string& host, bool requirePath,
                                    std::string_view address) {
  return matchURL(std::vector<URLPattern>{{host, PLATFORM, requirePath}}, address);
}

// The address as it comes: whatever matchURL says, the pattern's letter case does not change
// it, and the address's own host always matches itself in capitals and never its child.
void checkAnyAddress(const std::string& patternHost, bool requirePath, std::string_view address) {
  const auto matched = matchOne(patternHost, requirePath, address);
  check(!matched || *matched == PLATFORM);
  check(matchOne(asciiUppercased(patternHost), requirePath, address) == matched);
  const auto parts = earshot::parseUrl(address);
  if (!parts || !parts->host) {
    check(!matched);
    return;
  }
  check(matchOne(*parts->host, false, address) == PLATFORM);
  check(matchOne(asciiUppercased(*parts->host), false, address) == PLATFORM);
  check(!matchOne("a." + *parts->host, false, address));
}

// Addresses made from the pattern's host in its lower case, percent-encoded byte by byte.
void checkMadeAddresses(const std::string& patternHost) {
  const std::string host = percentEncoded(hostLowercased(patternHost));
  check(matchOne(patternHost, false, "https://" + host + "/") == PLATFORM);
  check(matchOne(patternHost, false, "https://www." + host) == PLATFORM);
  check(matchOne(patternHost, true, "https://" + host + "/room") == PLATFORM);
  check(!matchOne(patternHost, true, "https://" + host + "/"));
  check(!matchOne(patternHost, false, "https://" + percentEncoded("x" + patternHost) + "/") ||
        hostLowercased("x" + patternHost) == hostLowercased(patternHost));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool requirePath = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t feed = rest.find('\n');
  const std::string patternHost(rest.substr(0, feed));
  const std::string_view address =
      feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
  if (patternHost.size() > MAX_PART || address.size() > MAX_PART) return 0;
  checkAnyAddress(patternHost, requirePath, address);
  checkMadeAddresses(patternHost);
  return 0;
}
