// Owner resolution: a process id to an application identity, and browser families.
#include "log-meeting-detector/owners.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "log-meeting-detector/state_machine.h"
#include "log-meeting-detector/text.h"

namespace earshot {
namespace {

// One row of the browser-family table: the process fits when its lower-cased name contains
// `nameText` or its lower-cased bundle identifier starts with one of the prefixes.
struct BrowserRule {
  std::string_view nameText;
  std::vector<std::string_view> bundlePrefixes;
  std::string_view app;
  std::string_view bundle;
};

// The first rule that fits wins; the order matters (a WebKit helper is Safari before any
// other rule looks at it, and "arc" fits any name holding those three letters).
const std::vector<BrowserRule>& browserRules() {
  static const std::vector<BrowserRule> rules = {
      {"webkit", {"com.apple.webkit"}, "Safari", "com.apple.Safari"},
      {"google chrome", {"com.google.chrome"}, "Google Chrome", "com.google.Chrome"},
      {"chromium", {"org.chromium"}, "Chromium", "org.chromium.Chromium"},
      {"brave", {"com.brave"}, "Brave Browser", "com.brave.Browser"},
      {"microsoft edge", {"com.microsoft.edge"}, "Microsoft Edge", "com.microsoft.edgemac"},
      {"vivaldi", {"com.vivaldi"}, "Vivaldi", "com.vivaldi.Vivaldi"},
      {"opera", {"com.operasoftware"}, "Opera", "com.operasoftware.Opera"},
      {"arc", {"company.thebrowser"}, "Arc", "company.thebrowser.Browser"},
      {"safari", {"com.apple.webkit", "com.apple.safari"}, "Safari", "com.apple.Safari"},
      {"firefox", {"org.mozilla"}, "Firefox", "org.mozilla.firefox"},
  };
  return rules;
}

// Ancestors looked at beyond the process itself.
constexpr int MAX_ANCESTOR_STEPS = 5;

std::string pidName(platform::Pid pid) {
  return "pid " + std::to_string(pid);
}

bool fits(const BrowserRule& rule, std::string_view name, std::string_view bundle) {
  if (name.find(rule.nameText) != std::string_view::npos) return true;
  for (const std::string_view prefix : rule.bundlePrefixes) {
    if (bundle.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

AppInfo resolve(Detector& detector, platform::Pid pid) {
  if (const auto cached = detector.pidInfo.find(pid); cached != detector.pidInfo.end()) {
    return cached->second;
  }
  if (const auto app = detector.sys.workspace.runningApplication(pid)) {
    AppInfo info{app->localizedName.value_or(pidName(pid)), app->bundleIdentifier, app->bundlePath};
    rememberIdentity(detector, pid, info);
    return info;
  }
  // Not an application: the executable's name, looked up anew each time.
  const auto executable = detector.sys.processes.executableName(pid);
  if (executable && !executable->empty()) {
    return AppInfo{lastPathComponent(*executable), std::nullopt, *executable};
  }
  return AppInfo{pidName(pid), std::nullopt, std::nullopt};
}

void rememberIdentity(Detector& detector, platform::Pid pid, AppInfo info) {
  detector.pidInfo.insert_or_assign(pid, std::move(info));
  if (detector.pidInfo.size() > detector.pidInfoPruneAt) forgetEndedProcesses(detector);
}

void forgetEndedProcesses(Detector& detector) {
  const auto isOwner = [&detector](platform::Pid pid) {
    return pid == detector.micOwnerPID || pid == detector.weakOwnerPID ||
           pid == detector.activeOwnerPID;
  };
  std::erase_if(detector.pidInfo, [&](const auto& entry) {
    return !isOwner(entry.first) && !pidAlive(detector, entry.first);
  });
  detector.pidInfoPruneAt = std::max(PID_INFO_BOUND, 2 * detector.pidInfo.size());
}

std::optional<BrowserIdentity> browserIdentity(Detector& detector, platform::Pid pid) {
  const AppInfo info = resolve(detector, pid);
  const std::string name = lowercased(info.name);
  const std::string bundle = lowercased(info.bundle.value_or(""));
  for (const BrowserRule& rule : browserRules()) {
    if (fits(rule, name, bundle))
      return BrowserIdentity{std::string(rule.app), std::string(rule.bundle)};
  }
  return std::nullopt;
}

std::optional<platform::Pid> ppidOf(Detector& detector, platform::Pid pid) {
  const auto parent = detector.sys.processes.parentPid(pid);
  if (!parent || *parent < 2) return std::nullopt;
  return parent;
}

std::optional<BrowserIdentity> browserForPID(Detector& detector, platform::Pid pid) {
  platform::Pid current = pid;
  for (int stepsLeft = MAX_ANCESTOR_STEPS;; --stepsLeft) {
    if (auto identity = browserIdentity(detector, current)) return identity;
    const auto parent = ppidOf(detector, current);
    if (!parent || stepsLeft == 0) return std::nullopt;
    current = *parent;
  }
}

}  // namespace earshot
