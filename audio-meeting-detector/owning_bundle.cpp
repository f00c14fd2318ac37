// The run-time look-up of the responsibility function and the owning-bundle rule.
#include "audio-meeting-detector/owning_bundle.h"

#include <dlfcn.h>

#include <cstring>

namespace huddle {
namespace {

using ResponsibilityFunction = pid_t (*)(pid_t);

// Processes 0 (the kernel) and 1 (launchd) are never an application's responsible process;
// the function also answers with them, or with -1, when it has nothing to say.
constexpr pid_t FIRST_RESPONSIBLE_PID = 2;

}  // namespace

std::optional<ResponsibleForPid> lookUpResponsibleForPid(const char* symbol) {
  void* const address = ::dlsym(RTLD_DEFAULT, symbol);
  if (address == nullptr) return std::nullopt;
  // dlsym hands out every symbol as an object pointer; copying the bits is the conversion
  // POSIX guarantees for function symbols without a cast the language leaves open.
  ResponsibilityFunction function = nullptr;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return ResponsibleForPid(function);
}

std::optional<std::string> resolveOwningBundle(
    pid_t pid, const std::optional<std::string>& rawBundle,
    const std::optional<ResponsibleForPid>& responsibleForPid, platform::Workspace& workspace) {
  if (!responsibleForPid) return rawBundle;
  // Asked even for pid -1: the function's own answer decides.
  const pid_t responsible = (*responsibleForPid)(pid);
  if (responsible < FIRST_RESPONSIBLE_PID || responsible == pid) return rawBundle;
  const std::optional<platform::RunningApplication> application =
      workspace.runningApplication(responsible);
  if (application && application->bundleIdentifier && !application->bundleIdentifier->empty()) {
    return application->bundleIdentifier;
  }
  return rawBundle;
}

}  // namespace huddle
