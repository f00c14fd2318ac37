// Shared test bench of the detector: fakes, virtual time, captured output, message texts.
#include "log-meeting-detector/tests/test_support.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace earshot::testing {

// A line feed ends a line and does not open another: "a\n\nb\n" gives "a", "" and "b", a last line
// without one is kept, and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t feed = text.find('\n', start);
    if (feed == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

// The detector is the last member of the struct, so the clock, queue, fakes and sinks passed here
// are already constructed and are destroyed after it. One desktop fills the first two services.
DetectorBench::DetectorBench(Config config, bool verbose)
    : detector(std::move(config), verbose,
               Services{desktop, desktop, processes, clock, queue, platform::Streams{out, err}}) {}

std::string clientMessage(platform::Pid pid) {
  return "HALS_IOContext::StartIOProxy: BuiltInMicrophoneDevice client 12 (pid " +
         std::to_string(pid) + ") starting";
}

// Names context 301, as stopMessage() and assertionMessage() do, so the three texts can describe
// one audio context.
std::string startMessage() {
  return "  HALC_ProxyIOContext: BuiltInMicrophoneDevice PerformStartIO: context 301";
}

std::string stopMessage() {
  return "  HALC_ProxyIOContext: BuiltInMicrophoneDevice PerformStopIO: context 301";
}

std::string assertionMessage(std::string_view ownerPid, std::string_view kind) {
  return "Created PreventUserIdleSystemSleep \"com.apple.audio.context301." + std::string(kind) +
         ".preventuseridlesleep\" age:00:00:00 id:0x0 [System: PrevIdle] on behalf of " +
         std::string(ownerPid);
}

std::string privacyMessage(std::string_view identifier, std::string_view pid,
                           std::string_view binaryPath) {
  // The identifier and pid go in as given, unchecked, so a test can pass text that is no number.
  std::string message =
      "Handling access request to kTCCServiceMicrophone, from Sub:{com.apple.coreaudiod}, "
      "Resp:{TCCDProcess: identifier=" +
      std::string(identifier) + ", pid=" + std::string(pid) + ", auid=501, euid=501";
  // An empty path leaves out the whole field, not just its value.
  if (!binaryPath.empty()) message += ", binary_path=" + std::string(binaryPath);
  message += "}, ReqResult(Auth Right: Allowed (System Set))";
  return message;
}

// The count is a running total that the queue never resets, so posts made before the call also
// satisfy it. Gives false if the total is still short when the time is up.
bool ForwardingQueue::Posts::waitFor(int wanted, double seconds) {
  std::unique_lock lock(mutex);
  return posted.wait_for(lock, std::chrono::duration<double>(seconds),
                         [&] { return count >= wanted; });
}

// Cancels every id ever handed out, including those of items already run or cancelled, since ids
// are not removed from the set. The target queue outlives this one and would otherwise still hold
// the pending items.
ForwardingQueue::~ForwardingQueue() {
  const std::lock_guard lock(mutex_);
  for (const platform::WorkItemId id : ids_)
    target_.cancel(id);
}

void ForwardingQueue::async(platform::Task task) {
  // A plain item is a delayed one with no delay: this way it has an id to drop it by.
  remember(target_.asyncAfter(0, std::move(task)));
  {
    // The count rises only after the item is in the target queue, so a test woken by waitFor()
    // finds it there. The lock is released before the notification, so the woken thread need not
    // wait for it.
    const std::lock_guard lock(posts_.mutex);
    ++posts_.count;
  }
  posts_.posted.notify_all();
}

platform::WorkItemId ForwardingQueue::asyncAfter(double delayMs, platform::Task task) {
  return remember(target_.asyncAfter(delayMs, std::move(task)));
}

platform::WorkItemId ForwardingQueue::scheduleRepeating(double firstDelayMs, double intervalMs,
                                                        platform::Task task) {
  return remember(target_.scheduleRepeating(firstDelayMs, intervalMs, std::move(task)));
}

void ForwardingQueue::cancel(platform::WorkItemId id) {
  target_.cancel(id);
}

// Posting threads share the set, hence the lock. The item is already queued when its id is stored,
// so posting must have ended before this queue is destroyed.
platform::WorkItemId ForwardingQueue::remember(platform::WorkItemId id) {
  const std::lock_guard lock(mutex_);
  ids_.insert(id);
  return id;
}

void writeFile(const std::string& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A file that cannot be opened reads as an empty text, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeScript(const std::string& path, std::string_view body) {
  // Written to a new file and renamed into place: an executable that is being replaced while
  // a child runs it would otherwise be busy.
  const std::string temporary = path + ".new";
  // The new file gets its mode before the rename, so the path never names a script that cannot be
  // executed yet. Being in the same directory keeps the rename within one file system.
  writeFile(temporary, body);
  ::chmod(temporary.c_str(), 0755);
  std::filesystem::rename(temporary, path);
}

std::string standInLogToolScript() {
  // The arguments are saved before the first line is played, so a test that has seen output can
  // read them. An empty IFS and -r keep leading spaces and backslashes, and the -n test plays a
  // last line that has no line feed.
  return R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$@" > "$dir/args"
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    "#wait "*)
      marker=${line#"#wait "}
      while [ ! -e "$dir/$marker" ]; do sleep 0.01; done ;;
    "#stderr "*)
      printf '%s\n' "${line#"#stderr "}" >&2 ;;
    "#partial "*)
      printf '%s' "${line#"#partial "}" ;;
    *)
      printf '%s\n' "$line" ;;
  esac
done < "$dir/stream"
)";
}

}  // namespace earshot::testing
