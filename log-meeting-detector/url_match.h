// Meeting addresses: an address's host and path against the URL patterns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log-meeting-detector/config.h"

namespace earshot {

// The host and the percent-decoded path of an RFC 3986 URI reference; absent when it does not
// parse. The host is absent when the reference has no authority.
struct UrlParts {
  std::optional<std::string> host;
  std::string path;
};
std::optional<UrlParts> parseUrl(std::string_view address);

// The platform of the first pattern whose host is the address's host or a parent domain of
// it (case ignored); a pattern that requires a path is passed over when the path is empty or
// "/". Absent for an address that does not parse, has no host or matches no pattern.
std::optional<std::string> matchURL(const std::vector<URLPattern>& patterns,
                                    std::string_view address);

}  // namespace earshot
