// Where tests that need a real desktop may run, and waiting on other processes in real time.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace platform::test_support {

// True inside the private desktop of scripts/with-desktop, the only place where tests may start
// applications and post input: it sets both DISPLAY and SUITE_PRIVATE_DESKTOP.
bool insidePrivateDesktop();

// The private desktop's folder, where tests may write (inside it only).
std::filesystem::path privateDesktopFolder();

// Polls `check` every 50 ms until it holds or `limit` has passed; true when it held. A real
// wait: other processes answer in their own time.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit);

// A real sleep, for tests that wait on other processes.
void sleepFor(std::chrono::milliseconds duration);

}  // namespace platform::test_support
