// Where tests that need a real desktop may run, and waiting on other processes.
#include "platform/testing/desktop.h"

#include <cstdlib>
#include <thread>

namespace platform::test_support {

bool insidePrivateDesktop() {
  const char* display = std::getenv("DISPLAY");
  const char* marker = std::getenv("SUITE_PRIVATE_DESKTOP");
  // A variable set to the empty string counts as unset, so `DISPLAY=` alone gives false.
  return display != nullptr && *display != '\0' && marker != nullptr && *marker != '\0';
}

std::filesystem::path privateDesktopFolder() {
  const char* marker = std::getenv("SUITE_PRIVATE_DESKTOP");
  // Empty path when the variable is unset; DISPLAY plays no part here.
  return marker != nullptr ? std::filesystem::path(marker) : std::filesystem::path();
}

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The check comes before the deadline test, so a zero limit still checks once. With 120 ms and a
  // quick check, it runs at about 0, 50, 100 and 150 ms, then gives up.
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    sleepFor(std::chrono::milliseconds(50));
  }
  return true;
}

void sleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace platform::test_support
