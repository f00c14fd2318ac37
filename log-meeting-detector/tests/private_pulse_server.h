// A PulseAudio server of a test's own, in a temporary folder, so that a test can kill it and
// start it again, or have one where scripts/with-pulse provides none.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log-meeting-detector/tests/test_support.h"
#include "platform/testing/child.h"
#include "platform/testing/run_program.h"

namespace earshot::testing {

inline constexpr const char* PULSEAUDIO_PATH = "/usr/bin/pulseaudio";

// A null source, "private_source", is the default source. Clients reach the server with
// clientEnv().
class PrivatePulseServer {
 public:
  PrivatePulseServer() {
    std::filesystem::create_directories(dir_.path() + "/runtime");
    writeFile(dir_.path() + "/server.pa",
              "load-module module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 "
              "socket=" +
                  socket() +
                  "\n"
                  "load-module module-null-source source_name=private_source\n"
                  "set-default-source private_source\n");
  }
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;
  ~PrivatePulseServer() { kill(); }

  std::string socket() const { return dir_.path() + "/native"; }
  std::vector<std::string> clientEnv() const {
    return {"PULSE_SERVER=unix:" + socket(), "PULSE_COOKIE=" + dir_.path() + "/cookie"};
  }

  // Starts the server and waits up to `limit` until it answers; false when it does not.
  bool start(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    using platform::test_support::Child;
    server_ = Child::start(
        {PULSEAUDIO_PATH, "--daemonize=no", "--system=no", "-n",
         "--file=" + dir_.path() + "/server.pa", "--exit-idle-time=-1", "--disallow-exit",
         "--use-pid-file=no", "--log-target=stderr"},
        platform::test_support::ChildOutput::discard,
        {"HOME=" + dir_.path(), "XDG_RUNTIME_DIR=" + dir_.path() + "/runtime",
         "PULSE_RUNTIME_PATH=" + dir_.path() + "/runtime/pulse",
         "PULSE_STATE_PATH=" + dir_.path() + "/state", "PULSE_COOKIE=" + dir_.path() + "/cookie",
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_.path() + "/no-bus"});
    if (!server_) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto info = platform::test_support::runProgram({.path = "/usr/bin/pactl",
                                                            .args = {"info"},
                                                            .extraEnv = clientEnv(),
                                                            .timeoutSeconds = 10});
      if (info.exitStatus == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Kills the server at once, as a crash would.
  void kill() {
    if (!server_) return;
    server_->signal(SIGKILL);
    server_->stop();
    server_.reset();
  }

 private:
  TempDir dir_;
  std::unique_ptr<platform::test_support::Child> server_;
};

}  // namespace earshot::testing
