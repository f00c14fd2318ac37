// Meeting addresses: an address's host and path against the URL patterns.
#include "log-meeting-detector/url_match.h"

#include <uriparser/Uri.h>

#include "log-meeting-detector/text.h"

namespace earshot {
namespace {

// Owns the parts of one parsed reference.
class ParsedUri {
 public:
  ParsedUri() = default;
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
  ~ParsedUri() {
    if (parsed_) uriFreeUriMembersA(&uri_);
  }

  bool parse(std::string_view text) {
    const char* errorPos = nullptr;
    parsed_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &errorPos) ==
              URI_SUCCESS;
    return parsed_;
  }
  const UriUriA& uri() const { return uri_; }

 private:
  UriUriA uri_{};
  bool parsed_ = false;
};

std::string_view rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return {range.first, static_cast<size_t>(range.afterLast - range.first)};
}

std::string percentDecoded(std::string_view text) {
  std::string decoded(text);
  // Decodes %XX only; "+" stays, line breaks are left as they are.
  const char* end = uriUnescapeInPlaceExA(decoded.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  decoded.resize(static_cast<size_t>(end - decoded.data()));
  return decoded;
}

// The host lower-cased one label at a time. The labels of a host name are independent: a
// whole-text lower case would let one label's letters change another's (a capital sigma at
// the end of a label becomes "ς" only when a letter stands before the dot), and a host would
// then not end with its parent domain's lower case.
std::string hostLowercased(std::string_view host) {
  std::string result;
  result.reserve(host.size());
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    result += fullyLowercased(host.substr(start, dot - start));
    if (dot == std::string_view::npos) return result;
    result += '.';
    start = dot + 1;
  }
}

bool hostMatches(std::string_view host, std::string_view patternHost) {
  if (host == patternHost) return true;
  return host.size() > patternHost.size() && host.ends_with(patternHost) &&
         host[host.size() - patternHost.size() - 1] == '.';
}

}  // namespace

std::optional<UrlParts> parseUrl(std::string_view address) {
  ParsedUri parsed;
  if (!parsed.parse(address)) return std::nullopt;
  const UriUriA& uri = parsed.uri();
  UrlParts parts;
  if (uri.hostText.first != nullptr) parts.host = percentDecoded(rangeText(uri.hostText));
  // With an authority the path is empty or starts with "/": one "/" before each segment.
  for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
    if (parts.host || uri.absolutePath || segment != uri.pathHead) parts.path += '/';
    parts.path += percentDecoded(rangeText(segment->text));
  }
  return parts;
}

std::optional<std::string> matchURL(const std::vector<URLPattern>& patterns,
                                    std::string_view address) {
  const auto parts = parseUrl(address);
  if (!parts || !parts->host) return std::nullopt;
  const std::string host = hostLowercased(*parts->host);
  const bool hasPath = !parts->path.empty() && parts->path != "/";
  for (const URLPattern& pattern : patterns) {
    if (!hostMatches(host, hostLowercased(pattern.host))) continue;
    if (pattern.requirePath && !hasPath) continue;
    return pattern.platform;
  }
  return std::nullopt;
}

}  // namespace earshot
