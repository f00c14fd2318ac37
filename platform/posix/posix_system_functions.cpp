// Optional system functions looked up with dlsym in the process's global symbol namespace.
#include "platform/posix/posix_system_functions.h"

#include <dlfcn.h>
#include <sys/types.h>

#include <cstring>
#include <type_traits>

namespace platform {

static_assert(std::is_same_v<pid_t, Pid>, "platform::Pid must be the system's process id type");

namespace {

using RawPidFunction = pid_t (*)(pid_t);

class PosixSystemFunctions final : public SystemFunctions {
 public:
  std::optional<PidFunction> pidFunction(const std::string& name) override {
    void* const address = ::dlsym(RTLD_DEFAULT, name.c_str());
    if (address == nullptr) return std::nullopt;
    // dlsym hands out every symbol as an object pointer; copying the bits is the conversion
    // POSIX guarantees for function symbols without a cast the language leaves open.
    RawPidFunction function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return PidFunction(function);
  }
};

}  // namespace

std::unique_ptr<SystemFunctions> makePosixSystemFunctions() {
  return std::make_unique<PosixSystemFunctions>();
}

}  // namespace platform
