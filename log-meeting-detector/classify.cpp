// Meeting classification: native meeting applications, and browsers by their active tab.
#include "log-meeting-detector/classify.h"

#include <unordered_set>
#include <vector>

#include "log-meeting-detector/meeting_events.h"
#include "log-meeting-detector/owners.h"
#include "log-meeting-detector/url_match.h"
#include "platform/ax_routines.h"

namespace earshot {
namespace {

void logVerbose(Detector& detector, const std::string& text) {
  if (detector.verbose) meeting::logErr(detector.sys.io.err, text);
}

// The windows to search: the focused window when it can be read, else the window list.
std::vector<platform::Element> windowsToSearch(Detector& detector,
                                               const platform::Element& application) {
  platform::Accessibility& ax = detector.sys.ax;
  const platform::AXCopyResult focused = ax.copyAttributeValue(application, "AXFocusedWindow");
  if (focused.error == platform::AX_SUCCESS && focused.value) {
    // The focused window is taken as it comes. A value that is no element stands for a
    // window in which nothing can be found; the window list is not consulted then either.
    if (const auto* window = std::get_if<platform::Element>(&*focused.value)) return {*window};
    return {};
  }
  const platform::AXCopyResult windows = ax.copyAttributeValue(application, "AXWindows");
  if (windows.error != platform::AX_SUCCESS || !windows.value) return {};
  if (const auto* list = std::get_if<std::vector<platform::Element>>(&*windows.value)) {
    return *list;
  }
  return {};
}

// The browser's own display name, as configured, else the family's name.
std::string browserDisplayName(const Detector& detector, const BrowserIdentity& identity) {
  const auto configured = detector.config.browsers.find(identity.bundle);
  return configured != detector.config.browsers.end() ? configured->second : identity.app;
}

}  // namespace

std::optional<Classification> classify(Detector& detector, platform::Pid pid) {
  const AppInfo info = resolve(detector, pid);
  if (info.bundle) {
    const auto app = detector.config.apps.find(*info.bundle);
    if (app != detector.config.apps.end()) return Classification{app->second, *info.bundle};
  }
  const auto identity = browserForPID(detector, pid);
  if (!identity) return std::nullopt;
  const std::string displayName = browserDisplayName(detector, *identity);

  std::optional<platform::Pid> mainPID;
  if (detector.sys.ax.isProcessTrusted()) mainPID = mainAppPID(detector, identity->bundle);
  if (!mainPID) {
    logVerbose(detector,
               "[classify] no AX / main pid for " + identity->bundle + " — browser-level support");
    return Classification{displayName, identity->bundle};
  }
  const auto address = axActiveTabURL(detector, *mainPID);
  if (!address) {
    logVerbose(detector, "[classify] browser " + identity->bundle +
                             " url unresolvable — browser-level support");
    return Classification{displayName, identity->bundle};
  }
  logVerbose(detector, "[classify] browser " + identity->bundle + " active url=" + *address);
  if (auto platformName = matchURL(detector, *address)) {
    return Classification{std::move(*platformName), identity->bundle};
  }
  return std::nullopt;
}

std::optional<platform::Pid> mainAppPID(Detector& detector, const std::string& bundle) {
  for (const platform::RunningApplication& app : detector.sys.workspace.runningApplications()) {
    if (app.bundleIdentifier == bundle) return app.pid;
  }
  return std::nullopt;
}

std::optional<std::string> axActiveTabURL(Detector& detector, platform::Pid mainPID) {
  const platform::Element application = detector.sys.ax.createApplication(mainPID);
  platform::enableWebAX(detector.sys.ax, application);
  for (int attempt = 0; attempt < TAB_URL_ATTEMPTS; ++attempt) {
    for (const platform::Element& window : windowsToSearch(detector, application)) {
      if (auto address = firstWebAreaURL(detector, window, 0)) return address;
    }
    // The tree may still be appearing after web accessibility was switched on.
    detector.sys.clock.sleepSeconds(TAB_URL_RETRY_SECONDS);
  }
  return std::nullopt;
}

namespace {

// One search's memory of the elements it has examined.
using Examined = std::unordered_set<platform::ElementIdentity>;

std::optional<std::string> searchWebArea(Detector& detector, Examined& examined,
                                         const platform::Element& element, int depth) {
  if (depth > MAX_WEB_AREA_DEPTH || examined.size() >= MAX_WEB_AREA_SEARCH) return std::nullopt;
  // Met again through a loop or a shared child: it and its subtree have been searched.
  if (!examined.insert(element.identity()).second) return std::nullopt;
  if (platform::axString(detector.sys.ax, element, "AXRole") == "AXWebArea") {
    if (auto address = axURL(detector, element)) return address;
  }
  for (const platform::Element& child : platform::axChildren(detector.sys.ax, element)) {
    if (auto address = searchWebArea(detector, examined, child, depth + 1)) return address;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> firstWebAreaURL(Detector& detector, const platform::Element& element,
                                           int depth) {
  Examined examined;
  return searchWebArea(detector, examined, element, depth);
}

std::optional<std::string> axURL(Detector& detector, const platform::Element& element) {
  platform::AXCopyResult result = detector.sys.ax.copyAttributeValue(element, "AXURL");
  if (result.error != platform::AX_SUCCESS || !result.value) return std::nullopt;
  if (const auto* url = std::get_if<platform::Url>(&*result.value)) return url->address;
  if (auto* text = std::get_if<std::string>(&*result.value)) return std::move(*text);
  return std::nullopt;
}

std::optional<std::string> matchURL(const Detector& detector, const std::string& address) {
  return matchURL(detector.config.urlPatterns, address);
}

}  // namespace earshot
