// The process's reporter of forbidden calls.
#include "platform/fake/call_log.h"

namespace platform::fake {
namespace {

// Keeps the process-wide reporter in a function-local static, built on first use and so
// independent of static initialisation order; installing swaps it, and reporting skips an empty
// one.
ForbiddenCallReporter& installedReporter() {
  static ForbiddenCallReporter reporter;
  return reporter;
}

}  // namespace

ForbiddenCallReporter setForbiddenCallReporter(ForbiddenCallReporter reporter) {
  return std::exchange(installedReporter(), std::move(reporter));
}

void reportForbiddenCall(const std::string& description) {
  if (const ForbiddenCallReporter& reporter = installedReporter()) reporter(description);
}

}  // namespace platform::fake
