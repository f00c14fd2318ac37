// The whole earshot-monitor program: set-up, the intake (the log child, or the sound server
// where the log tool is missing), and the exit status.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/executable_files.h"
#include "platform/microphone_users.h"
#include "platform/processes.h"
#include "platform/serial_queue.h"
#include "platform/streams.h"
#include "platform/workspace.h"

namespace earshot {

inline constexpr std::string_view LOG_TOOL = "/usr/bin/log";

// The log filter: the audio daemon's microphone lines and the privacy service's
// microphone-access lines.
inline constexpr std::string_view PREDICATE =
    R"((process == "coreaudiod" AND (eventMessage CONTAINS "MicrophoneDevice PerformStartIO" OR eventMessage CONTAINS "MicrophoneDevice PerformStopIO" OR eventMessage CONTAINS "preventuseridlesleep" OR eventMessage CONTAINS "BuiltInMicrophoneDevice client")) OR (subsystem == "com.apple.TCC" AND eventMessage CONTAINS "Handling access request to kTCCServiceMicrophone"))";

// The log tool's arguments after its path.
std::vector<std::string> logToolArguments();

// Exit statuses.
inline constexpr int EXIT_LOG_ENDED = 0;
inline constexpr int EXIT_LAUNCH_FAILED = 1;  // also: no sound server either

struct MonitorPlatform {
  platform::Accessibility& ax;
  platform::Workspace& workspace;
  platform::Processes& processes;
  platform::Clock& clock;
  // Starts the log tool and reads its output.
  platform::ChildProcesses& children;
  // Makes the serial state queue ("earshot.state"). run() owns it and destroys it (dropping
  // what is pending) before anything its items refer to.
  std::function<std::unique_ptr<platform::SerialQueue>()> makeStateQueue;
  // The log tool to run: "/usr/bin/log" in the program; a stand-in in tests.
  std::string logTool{LOG_TOOL};
  // Called once set-up reaches the point where SIGINT and SIGTERM must end the program with
  // status 0. The handlers end the whole process, so they belong to main.
  std::function<void()> installSignalHandlers;
  // Called on the main thread once the log child has ended and the detector can write no
  // more: ends the whole process at once with this status, without waiting for an item that
  // may still run on the state queue (a slow look-up). The program's ends it with _exit, so
  // it belongs to main. When it is empty or returns (tests), run() drops the pending work
  // and returns the status.
  std::function<void(int status)> exitNow;
  // The sound server's recording streams: the intake where the log tool is missing. Absent on
  // a system without a sound-server adapter: the log tool is then the only intake.
  platform::MicrophoneUsers* microphoneUsers = nullptr;
  // Tells whether the log tool is there to be started. Absent: it counts as there.
  platform::ExecutableFiles* executables = nullptr;
  // Blocks the main thread while the sound server is the intake. In the program it never
  // returns: SIGINT and SIGTERM end the process. A test plays its scenario here; when it
  // returns, run() stops the watch, drops the pending work and returns status 0.
  std::function<void()> waitWhileWatching;
};

// Runs the detector on the log tool until it ends (status 0), or on the sound server where the
// log tool is missing, until the program is stopped. Returns 1 at once when neither can be
// started. Event lines go to io.out, diagnostics to io.err.
int run(std::span<const std::string> args, const MonitorPlatform& platform, platform::Streams& io);

}  // namespace earshot
