// The libpulse adapter: one short connection per snapshot of the server, bounded in time.
#include "platform/linux/audio/pulse_audio_system.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/linux/audio/pulse_handles.h"
#include "platform/linux/audio/pulse_snapshot.h"
#include "platform/linux/audio/pulse_streams.h"

namespace platform {
namespace {

using pulse::Context;
using pulse::ProcessObject;
using pulse::ServerSnapshot;
using pulse::SnapshotRead;
using SteadyClock = std::chrono::steady_clock;

// A failed call may leave no error code in the context. Returning PA_OK for it would make the
// failure look like a success, so an unknown error takes its place.
AudioStatus errorOf(pa_context* context) {
  const int error = pa_context_errno(context);
  return error != PA_OK ? error : PA_ERR_UNKNOWN;
}

// One connection to the server, made for one snapshot; every wait ends by the deadline.
class Connection {
 public:
  // The deadline is a point in time shared by open() and snapshot(), not a time-out for each: with
  // 1000 ms in all, a connection that takes 300 ms leaves 700 ms for the lists.
  explicit Connection(SteadyClock::time_point deadline) : deadline_(deadline) {}

  // Must succeed before snapshot() is called, which uses the context made here.
  AudioStatus open(const PulseOptions& options) {
    mainloop_.reset(pa_mainloop_new());
    if (!mainloop_) return PA_ERR_INTERNAL;
    context_.reset(
        pa_context_new(pa_mainloop_get_api(mainloop_.get()), options.clientName.c_str()));
    if (!context_) return PA_ERR_INTERNAL;
    // Never start a server: when none runs, the audio system is simply not there.
    if (pa_context_connect(context_.get(), options.server ? options.server->c_str() : nullptr,
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return errorOf(context_.get());
    }
    // Connecting only begins above; the context becomes ready while the loop is turned.
    return turnUntil([this] { return pa_context_get_state(context_.get()) == PA_CONTEXT_READY; });
  }

  AudioStatus snapshot(ServerSnapshot& snapshot) {
    SnapshotRead read;
    if (!read.start(context_.get())) return errorOf(context_.get());
    // The answers arrive only while the loop turns, so the read and its context must both stay
    // alive until this returns.
    const AudioStatus status = turnUntil([&read] { return read.finished(); });
    if (status != AUDIO_OK) return status;
    // Finished is not the same as successful: a read can end with an error, so this is checked
    // before its result is taken.
    if (read.failed()) return errorOf(context_.get());
    snapshot = read.take();
    return AUDIO_OK;
  }

 private:
  // Turns the loop until `done`, the connection's failure or the deadline.
  template <typename Done>
  AudioStatus turnUntil(Done done) {
    for (;;) {
      // Tested before the connection and the clock, so work that completed in the last turn counts
      // even if the deadline has passed meanwhile.
      if (done()) return AUDIO_OK;
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) {
        return errorOf(context_.get());
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - SteadyClock::now());
      // The cast to microseconds drops fractions, so less than one microsecond left also counts as
      // a time-out.
      if (left.count() <= 0) return PA_ERR_TIMEOUT;
      // The loop takes its time-out as an int of microseconds, at most about 35 minutes where int
      // has 32 bits. A longer wait is clamped, and the next turn computes the rest.
      const int timeoutUs =
          static_cast<int>(std::min<int64_t>(left.count(), std::numeric_limits<int>::max()));
      // One turn of the loop: prepare sets the longest wait, poll sleeps until there is something
      // to do or that wait is over, and dispatch runs the callbacks. The three must run in this
      // order.
      if (pa_mainloop_prepare(mainloop_.get(), timeoutUs) < 0 ||
          pa_mainloop_poll(mainloop_.get()) < 0 || pa_mainloop_dispatch(mainloop_.get()) < 0) {
        return PA_ERR_INTERNAL;
      }
    }
  }

  SteadyClock::time_point deadline_;
  // Declared first so that it is freed last, after the context that uses it.
  pulse::Mainloop mainloop_;
  Context context_;
};

class PulseAudioSystem final : public AudioSystem {
 public:
  explicit PulseAudioSystem(PulseOptions options) : options_(std::move(options)) {}

  // Takes a fresh snapshot; the objects of a failed one are forgotten.
  AudioStatus refresh() {
    const std::lock_guard lock(mutex_);
    return refreshLocked();
  }

  AudioRead<uint32_t> processObjectListSize() override {
    const std::lock_guard lock(mutex_);
    if (const AudioStatus status = refreshLocked(); status != AUDIO_OK) return {status, 0};
    // The largest count whose size in bytes still fits the result; without the limit the product
    // could be cut when narrowed to 32 bits.
    constexpr size_t MOST = std::numeric_limits<uint32_t>::max() / sizeof(AudioObjectId);
    return {AUDIO_OK,
            static_cast<uint32_t>(std::min(objects_.size(), MOST) * sizeof(AudioObjectId))};
  }

  AudioRead<std::vector<AudioObjectId>> processObjectList(uint32_t capacity) override {
    const std::lock_guard lock(mutex_);
    // This takes a snapshot of its own, so the list may be longer or shorter than the size
    // reported just before.
    if (const AudioStatus status = refreshLocked(); status != AUDIO_OK) return {status, {}};
    std::vector<AudioObjectId> ids;
    for (const ProcessObject& object : objects_) {
      // `capacity` counts ids, not bytes, and 0 gives an empty list. Only the answer is cut:
      // `objects_` keeps every object, so the property reads also know those left out.
      if (ids.size() == capacity) break;
      ids.push_back(object.id);
    }
    return {AUDIO_OK, std::move(ids)};
  }

  AudioRead<uint32_t> isRunningInput(AudioObjectId id) override {
    const std::lock_guard lock(mutex_);
    // The pointer leads into `objects_`, which the next refresh clears, so it may be used only
    // while the lock is held.
    const ProcessObject* const object = find(id);
    if (object == nullptr) return {PULSE_BAD_OBJECT, 0};
    return {AUDIO_OK, object->capturing ? 1U : 0U};
  }

  AudioRead<pid_t> processId(AudioObjectId id) override {
    const std::lock_guard lock(mutex_);
    const ProcessObject* const object = find(id);
    if (object == nullptr) return {PULSE_BAD_OBJECT, 0};
    // An object without a process id is known but has no value to give, so its status differs from
    // that of an unknown id.
    if (!object->pid) return {PULSE_NO_VALUE, 0};
    return {AUDIO_OK, *object->pid};
  }

  AudioRead<std::optional<std::string>> bundleId(AudioObjectId id) override {
    const std::lock_guard lock(mutex_);
    const ProcessObject* const object = find(id);
    if (object == nullptr) return {PULSE_BAD_OBJECT, std::nullopt};
    // /proc is read now, for this poll, not when the list was taken.
    return {AUDIO_OK, pulse::bundleIdentifierOf(
                          *object, [](pid_t pid) { return linux_desktop::readProcessFacts(pid); })};
  }

 private:
  // The caller must hold `mutex_`, which is not recursive, so it cannot be locked again here. The
  // list is cleared first and filled only after both steps succeed, so a failure leaves it empty.
  // The connection is local and closes on return.
  AudioStatus refreshLocked() {
    objects_.clear();
    Connection connection(SteadyClock::now() + std::chrono::milliseconds(options_.timeoutMs));
    ServerSnapshot snapshot;
    AudioStatus status = connection.open(options_);
    if (status == AUDIO_OK) status = connection.snapshot(snapshot);
    if (status == AUDIO_OK) objects_ = pulse::processObjectsOf(snapshot);
    return status;
  }

  // The caller must hold `mutex_`. Returns null for an id that the latest list did not hold.
  const ProcessObject* find(AudioObjectId id) const {
    const auto found = std::find_if(objects_.begin(), objects_.end(),
                                    [id](const ProcessObject& object) { return object.id == id; });
    return found != objects_.end() ? &*found : nullptr;
  }

  const PulseOptions options_;
  // Guards `objects_`. It stays held during a whole refresh, so a property read from another
  // thread may wait until that refresh ends.
  std::mutex mutex_;
  std::vector<ProcessObject> objects_;  // of the latest list read
};

}  // namespace

std::unique_ptr<AudioSystem> makePulseAudioSystem(const PulseOptions& options) {
  auto audio = std::make_unique<PulseAudioSystem>(options);
  // This first refresh tests whether a server answers; whatever the error, the caller gets null
  // and not the status. Its connection is already closed again, so later list reads connect anew.
  if (audio->refresh() != AUDIO_OK) return nullptr;
  return audio;
}

}  // namespace platform
