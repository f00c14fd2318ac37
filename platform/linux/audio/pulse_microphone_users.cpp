// The libpulse watch of the microphone's users: a threaded loop, a subscription, and a fresh
// snapshot after every event.
#include "platform/linux/audio/pulse_microphone_users.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/app_identity.h"
#include "platform/linux/audio/pulse_handles.h"
#include "platform/linux/audio/pulse_snapshot.h"
#include "platform/linux/audio/pulse_streams.h"

namespace platform {
namespace {

using pulse::Context;
using pulse::SnapshotRead;

struct ThreadedMainloopFree {
  void operator()(pa_threaded_mainloop* loop) const { pa_threaded_mainloop_free(loop); }
};
using ThreadedMainloop = std::unique_ptr<pa_threaded_mainloop, ThreadedMainloopFree>;

// Holds the loop's lock: libpulse runs every callback with it held, so while we hold it no
// callback runs.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

 private:
  pa_threaded_mainloop* loop_;
};

// libpulse's words for an error; a context that ended without one was terminated.
std::string reasonOf(int error) {
  return pa_strerror(error != PA_OK ? error : PA_ERR_CONNECTIONTERMINATED);
}

constexpr pa_subscription_mask_t WATCHED = static_cast<pa_subscription_mask_t>(
    PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_CLIENT);

// One watch, from watch() to its end: a loop thread and one connection. Everything but the
// constructor, start() and the destructor runs on the loop thread, with the loop's lock held.
class Session {
 public:
  Session(PulseOptions options, MicrophoneWatch watcher)
      : options_(std::move(options)), watcher_(std::move(watcher)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Must not run on the loop thread.
  ~Session() {
    if (loop_ && running_) {
      {
        const LoopLock lock(loop_.get());
        release();
      }
      pa_threaded_mainloop_stop(loop_.get());
    } else {
      release();
    }
  }

  // Connects, subscribes and delivers the first users. The reason when that fails or does not
  // finish within the time-out.
  std::optional<std::string> start() {
    loop_.reset(pa_threaded_mainloop_new());
    if (!loop_) return reasonOf(PA_ERR_INTERNAL);
    api_ = pa_threaded_mainloop_get_api(loop_.get());
    context_.reset(pa_context_new(api_, options_.clientName.c_str()));
    if (!context_) return reasonOf(PA_ERR_INTERNAL);
    pa_context_set_state_callback(context_.get(), onState, this);
    pa_context_set_subscribe_callback(context_.get(), onEvent, this);
    readFinished_ = api_->defer_new(api_, onReadFinished, this);
    api_->defer_enable(readFinished_, 0);
    // Never start a server: when none runs, there is nothing to watch.
    if (pa_context_connect(context_.get(), options_.server ? options_.server->c_str() : nullptr,
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return reasonOf(pa_context_errno(context_.get()));
    }
    deadline_ = pa_context_rttime_new(context_.get(), deadlineFromNow(), onDeadline, this);
    if (deadline_ == nullptr) return reasonOf(PA_ERR_INTERNAL);
    if (pa_threaded_mainloop_start(loop_.get()) < 0) return reasonOf(PA_ERR_INTERNAL);
    running_ = true;
    const LoopLock lock(loop_.get());
    while (phase_ == Phase::connecting)
      pa_threaded_mainloop_wait(loop_.get());
    return failure_;
  }

  // No callback runs after it returns. On the loop thread (from inside a callback) it only
  // marks the watch ended; the destructor closes the connection.
  void end() {
    if (!running_) return;
    if (isLoopThread()) {
      phase_ = Phase::ended;
      return;
    }
    const LoopLock lock(loop_.get());
    phase_ = Phase::ended;
  }

  bool isLoopThread() const { return running_ && pa_threaded_mainloop_in_thread(loop_.get()); }

 private:
  enum class Phase { connecting, watching, ended };

  pa_usec_t deadlineFromNow() const {
    return pa_rtclock_now() +
           static_cast<pa_usec_t>(std::max(options_.timeoutMs, 0)) * PA_USEC_PER_MSEC;
  }

  // The read's requests first: they call back into it; then the events and the connection.
  void release() {
    phase_ = Phase::ended;
    read_.reset();
    if (deadline_ != nullptr) api_->time_free(deadline_);
    deadline_ = nullptr;
    if (readFinished_ != nullptr) api_->defer_free(readFinished_);
    readFinished_ = nullptr;
    context_.reset();
  }

  static void onState(pa_context* context, void* data) {
    Session& session = *static_cast<Session*>(data);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY:
        session.subscribe();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        session.fail(reasonOf(pa_context_errno(context)));
        break;
      default:
        break;
    }
  }

  static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
    Session& session = *static_cast<Session*>(data);
    if (session.phase_ != Phase::ended) session.startRead();
  }

  static void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    Session& session = *static_cast<Session*>(data);
    if (session.phase_ == Phase::ended) return;
    session.fail(reasonOf(PA_ERR_TIMEOUT));
    // A server that stalls keeps the connection open: close it, so nothing more comes of it.
    pa_context_disconnect(session.context_.get());
  }

  static void onReadFinished(pa_mainloop_api* api, pa_defer_event* event, void* data) {
    api->defer_enable(event, 0);
    static_cast<Session*>(data)->finishRead();
  }

  void subscribe() {
    if (phase_ == Phase::ended) return;
    // The answer needs no wait: the server handles requests in order, so the first read
    // already sees every stream whose events would come after it.
    const pulse::Operation subscribing(
        pa_context_subscribe(context_.get(), WATCHED, nullptr, nullptr));
    if (!subscribing) {
      fail(reasonOf(pa_context_errno(context_.get())));
      return;
    }
    startRead();
  }

  // Reads the lists afresh; during a read, asks for one more after it.
  void startRead() {
    if (read_ && !read_->finished()) {
      rereadWanted_ = true;
      return;
    }
    // The read is finished, so replacing it cancels nothing that could call back.
    read_ = std::make_unique<SnapshotRead>([this] { api_->defer_enable(readFinished_, 1); });
    pa_context_rttime_restart(context_.get(), deadline_, deadlineFromNow());
    if (!read_->start(context_.get())) fail(reasonOf(pa_context_errno(context_.get())));
  }

  // Runs on a deferred turn of the loop, outside libpulse's list callbacks, so that the next
  // read may replace this one.
  void finishRead() {
    if (phase_ == Phase::ended || !read_ || !read_->finished()) return;
    if (read_->failed()) {
      fail(reasonOf(pa_context_errno(context_.get())));
      return;
    }
    const pulse::ServerSnapshot snapshot = read_->take();
    if (rereadWanted_) {
      rereadWanted_ = false;
      startRead();
    } else {
      pa_context_rttime_restart(context_.get(), deadline_, PA_USEC_INVALID);
    }
    // /proc is read now, while the streams' processes are most likely still there.
    deliver(pulse::microphoneUsersOf(
        snapshot, [](pid_t pid) { return linux_desktop::readProcessFacts(pid); }));
  }

  void deliver(std::vector<MicrophoneUser> users) {
    if (phase_ == Phase::watching && users == delivered_) return;
    const bool first = phase_ == Phase::connecting;
    phase_ = Phase::watching;
    delivered_ = users;
    if (watcher_.users) watcher_.users(std::move(users));
    // watch() returns once the first users are delivered.
    if (first) pa_threaded_mainloop_signal(loop_.get(), 0);
  }

  // Before the first users, watch() fails with the reason; after, the watch is lost.
  void fail(const std::string& reason) {
    const Phase phase = std::exchange(phase_, Phase::ended);
    if (phase == Phase::connecting) {
      failure_ = reason;
      pa_threaded_mainloop_signal(loop_.get(), 0);
    } else if (phase == Phase::watching && watcher_.lost) {
      watcher_.lost(reason);
    }
  }

  const PulseOptions options_;
  const MicrophoneWatch watcher_;
  ThreadedMainloop loop_;
  bool running_ = false;  // the loop thread runs
  pa_mainloop_api* api_ = nullptr;
  Context context_;
  // Bounds connecting and each read; disabled between reads.
  pa_time_event* deadline_ = nullptr;
  // Enabled when a read's lists are all in.
  pa_defer_event* readFinished_ = nullptr;
  std::unique_ptr<SnapshotRead> read_;
  bool rereadWanted_ = false;
  std::vector<MicrophoneUser> delivered_;
  Phase phase_ = Phase::connecting;
  std::optional<std::string> failure_;
};

class PulseMicrophoneUsers final : public MicrophoneUsers {
 public:
  explicit PulseMicrophoneUsers(PulseOptions options) : options_(std::move(options)) {}
  ~PulseMicrophoneUsers() override {
    stop();
    std::vector<std::unique_ptr<Session>> retired;
    {
      const std::lock_guard lock(mutex_);
      retired = std::move(retired_);
    }
  }

  std::optional<std::string> watch(MicrophoneWatch watcher) override {
    stop();
    auto session = std::make_unique<Session>(options_, std::move(watcher));
    // Not under the lock: the first users are delivered meanwhile, and their callback may call
    // stop().
    if (std::optional<std::string> failure = session->start()) {
      finish(std::move(session));
      return failure;
    }
    const std::lock_guard lock(mutex_);
    session_ = std::move(session);
    return std::nullopt;
  }

  void stop() override {
    std::unique_ptr<Session> session;
    {
      const std::lock_guard lock(mutex_);
      session = std::move(session_);
    }
    finish(std::move(session));
  }

 private:
  // Ends the session and frees it, with every watch retired before that this thread can free.
  // A session cannot stop its own loop thread: one ended from inside its callback is retired
  // instead. Sessions are ended and freed outside the lock, since that waits for their callbacks.
  void finish(std::unique_ptr<Session> session) {
    if (session) session->end();
    std::vector<std::unique_ptr<Session>> freed;
    {
      const std::lock_guard lock(mutex_);
      if (session && session->isLoopThread()) retired_.push_back(std::move(session));
      for (std::unique_ptr<Session>& retired : retired_) {
        if (!retired->isLoopThread()) freed.push_back(std::move(retired));
      }
      std::erase(retired_, nullptr);
    }
  }

  const PulseOptions options_;
  // Guards the two below: a callback may call stop() on the loop thread.
  std::mutex mutex_;
  std::unique_ptr<Session> session_;
  std::vector<std::unique_ptr<Session>> retired_;
};

}  // namespace

std::unique_ptr<MicrophoneUsers> makePulseMicrophoneUsers(const PulseOptions& options) {
  return std::make_unique<PulseMicrophoneUsers>(options);
}

}  // namespace platform
