// The whole earshot-monitor program: set-up, the intake (the log child, or the sound server
// where the log tool is missing), and the exit status.
#include "log-meeting-detector/monitor.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "log-meeting-detector/config.h"
#include "log-meeting-detector/detector.h"
#include "log-meeting-detector/interpret.h"
#include "log-meeting-detector/meeting_events.h"
#include "log-meeting-detector/sound_intake.h"
#include "log-meeting-detector/state_machine.h"
#include "log-meeting-detector/stream_reader.h"
#include "platform/child_process.h"

namespace earshot {
namespace {

constexpr double LIVENESS_INTERVAL_MS = 5000;

// Passes writes on to its target until it is closed, and drops them from then on. Closing
// waits for a write in progress, so that nothing reaches the target once close() returns.
class ClosableSink final : public platform::OutputSink {
 public:
  explicit ClosableSink(platform::OutputSink& target) : target_(target) {}

  void write(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    if (!closed_) target_.write(text);
  }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  platform::OutputSink& target_;
  std::mutex mutex_;
  bool closed_ = false;
};

// What the detector writes, on the state queue: it is cut off when the log child ends, so that
// an item still running then (a classification, say) cannot report a meeting afterwards.
struct DetectorOutput {
  explicit DetectorOutput(platform::Streams io) : out(io.out), err(io.err) {}
  platform::Streams streams() { return {out, err}; }
  void close() {
    out.close();
    err.close();
  }

  ClosableSink out;
  ClosableSink err;
};

int launchFailed(const MonitorPlatform& platform, platform::Streams io, const std::string& error) {
  meeting::logErr(io.err, "Failed to launch " + platform.logTool + ": " + error);
  return EXIT_LAUNCH_FAILED;
}

// Waits for the log child to end, then cuts the detector's output off and stops the reading of
// the child's pipe: lines still in the pipe are dropped with the program.
int streamUntilChildEnds(std::unique_ptr<platform::RunningChild> child,
                         DetectorOutput& detectorOutput) {
  child->wait();
  detectorOutput.close();
  child.reset();
  return EXIT_LOG_ENDED;
}

// Why the log tool cannot be started, when the sound server is there to take its place; absent
// when the log tool is the intake.
std::optional<std::string> logToolMissing(const MonitorPlatform& platform) {
  if (!platform.microphoneUsers || !platform.executables) return std::nullopt;
  return platform.executables->unusable(platform.logTool);
}

// Watches the sound server until the program is stopped; status 1 at once when no server
// answers, on one line that names both missing intakes.
int watchSoundServer(const MonitorPlatform& platform, platform::Streams& io, Detector& detector,
                     SoundIntake& intake, DetectorOutput& detectorOutput,
                     const std::string& logToolError) {
  if (const auto failure = startSoundIntake(detector, intake)) {
    meeting::logErr(io.err, "Failed to launch " + platform.logTool + ": " + logToolError +
                                "; no sound server either: " + *failure);
    return EXIT_LAUNCH_FAILED;
  }
  if (platform.waitWhileWatching) platform.waitWhileWatching();
  stopSoundIntake(intake);
  detectorOutput.close();
  return EXIT_LOG_ENDED;
}

}  // namespace

std::vector<std::string> logToolArguments() {
  return {
      "stream", "--style", "ndjson", "--info", "--debug", "--predicate", std::string(PREDICATE)};
}

int run(std::span<const std::string> args, const MonitorPlatform& platform, platform::Streams& io) {
  const CommandLine commandLine = parseCommandLine(args);
  Config config = loadConfig(commandLine.configText);

  // Declared before the queue so that they outlive it: the queue's items refer to them, and
  // the queue's destruction drops its pending items and waits for the running one.
  DetectorOutput detectorOutput(io);
  std::optional<Detector> detector;
  std::optional<SoundIntake> intake;
  const std::unique_ptr<platform::SerialQueue> stateQueue = platform.makeStateQueue();
  detector.emplace(std::move(config), commandLine.verbose,
                   Services{platform.ax, platform.workspace, platform.processes, platform.clock,
                            *stateQueue, detectorOutput.streams()});

  if (platform.installSignalHandlers) platform.installSignalHandlers();
  const platform::WorkItemId livenessTimer = stateQueue->scheduleRepeating(
      LIVENESS_INTERVAL_MS, LIVENESS_INTERVAL_MS, [&detector] { onLivenessTimer(*detector); });

  meeting::logErr(io.err, std::string("[earshot-monitor] started (AX trusted: ") +
                              (platform.ax.isProcessTrusted() ? "true" : "false") + ")");

  if (const auto missing = logToolMissing(platform)) {
    intake.emplace(*platform.microphoneUsers);
    const int status = watchSoundServer(platform, io, *detector, *intake, detectorOutput, *missing);
    if (status == EXIT_LOG_ENDED && platform.exitNow) platform.exitNow(status);
    stateQueue->cancel(livenessTimer);
    return status;
  }

  // Lives on the thread that reads the child's pipe; it only queues work for the detector.
  StreamReader reader{
      {}, [&queue = *stateQueue, &detector](std::string message) {
        queue.async([&detector, message = std::move(message)] { handle(*detector, message); });
      }};
  platform::ChildStart started = platform.children.startWithOutput(
      platform.logTool, logToolArguments(),
      [&reader](std::string_view chunk) { takeChunk(reader, chunk); });
  if (!started.child) return launchFailed(platform, io, started.error);

  const int status = streamUntilChildEnds(std::move(started.child), detectorOutput);
  if (platform.exitNow) platform.exitNow(status);
  stateQueue->cancel(livenessTimer);
  return status;
}

}  // namespace earshot
