// The allow list look-ups and the rank order of capturing applications.
#include "audio-meeting-detector/allow_list.h"

#include <algorithm>

namespace huddle {

std::optional<std::string_view> allowedName(std::string_view bundleId) {
  const auto found =
      std::find_if(ALLOW_LIST.begin(), ALLOW_LIST.end(),
                   [bundleId](const AllowedApp& app) { return app.bundleId == bundleId; });
  if (found == ALLOW_LIST.end()) return std::nullopt;
  return found->name;
}

bool isNativePriority(std::string_view bundleId) {
  return std::find(NATIVE_PRIORITY.begin(), NATIVE_PRIORITY.end(), bundleId) !=
         NATIVE_PRIORITY.end();
}

bool ranksBefore(const DetectedApp& a, const DetectedApp& b) {
  const bool aNative = isNativePriority(a.bundleId);
  const bool bNative = isNativePriority(b.bundleId);
  if (aNative != bNative) return aNative;
  // std::string's operator< compares bytes as unsigned characters, the plain text order.
  return a.bundleId < b.bundleId;
}

void rankApps(std::vector<DetectedApp>& apps) {
  std::stable_sort(apps.begin(), apps.end(), ranksBefore);
}

}  // namespace huddle
