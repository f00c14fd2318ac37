// The run-time look-up of the responsibility function and the owning-bundle rule.
#include "audio-meeting-detector/owning_bundle.h"

namespace huddle {
namespace {

// Processes 0 (the kernel) and 1 (launchd) are never an application's responsible process;
// the function also answers with them, or with -1, when it has nothing to say.
constexpr platform::Pid FIRST_RESPONSIBLE_PID = 2;

}  // namespace

std::optional<ResponsibleForPid> lookUpResponsibleForPid(platform::SystemFunctions& functions,
                                                         const char* symbol) {
  return functions.pidFunction(symbol);
}

std::optional<std::string> resolveOwningBundle(
    platform::Pid pid, const std::optional<std::string>& rawBundle,
    const std::optional<ResponsibleForPid>& responsibleForPid, platform::Workspace& workspace) {
  if (!responsibleForPid) return rawBundle;
  // Asked even for pid -1: the function's own answer decides.
  const platform::Pid responsible = (*responsibleForPid)(pid);
  if (responsible < FIRST_RESPONSIBLE_PID || responsible == pid) return rawBundle;
  const std::optional<platform::RunningApplication> application =
      workspace.runningApplication(responsible);
  if (application && application->bundleIdentifier && !application->bundleIdentifier->empty()) {
    return application->bundleIdentifier;
  }
  return rawBundle;
}

}  // namespace huddle
