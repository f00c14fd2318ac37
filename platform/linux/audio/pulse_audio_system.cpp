// The libpulse adapter: one short connection per snapshot of the server, bounded in time.
#include "platform/linux/audio/pulse_audio_system.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/linux/audio/pulse_streams.h"

namespace platform {
namespace {

using pulse::ClientRecord;
using pulse::OwnerProperties;
using pulse::ProcessObject;
using pulse::RecordStream;
using pulse::ServerSnapshot;
using pulse::SourceRecord;
using SteadyClock = std::chrono::steady_clock;

static_assert(pulse::NO_INDEX == PA_INVALID_INDEX);

struct MainloopFree {
  void operator()(pa_mainloop* mainloop) const { pa_mainloop_free(mainloop); }
};
struct ContextRelease {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
// An operation still running when we give up is cancelled, so its callback can never run.
struct OperationRelease {
  void operator()(pa_operation* operation) const {
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
};
using Mainloop = std::unique_ptr<pa_mainloop, MainloopFree>;
using Context = std::unique_ptr<pa_context, ContextRelease>;
using Operation = std::unique_ptr<pa_operation, OperationRelease>;

AudioStatus errorOf(pa_context* context) {
  const int error = pa_context_errno(context);
  return error != PA_OK ? error : PA_ERR_UNKNOWN;
}

std::optional<std::string> textProperty(const pa_proplist* properties, const char* key) {
  const char* const value = pa_proplist_gets(properties, key);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

OwnerProperties ownerOf(const pa_proplist* properties) {
  return OwnerProperties{
      .applicationId = textProperty(properties, PA_PROP_APPLICATION_ID),
      .processId = textProperty(properties, PA_PROP_APPLICATION_PROCESS_ID),
      .processBinary = textProperty(properties, PA_PROP_APPLICATION_PROCESS_BINARY),
  };
}

// Gathers the three lists of one snapshot; libpulse calls back on the thread that turns the
// loop, which is the one taking the snapshot.
struct Collector {
  ServerSnapshot snapshot;
  int pending = 0;
  bool failed = false;

  // Returns true for an item to keep; counts the end of a list (eol > 0) or its failure (< 0).
  bool item(int eol) {
    if (eol == 0) return true;
    if (eol < 0) failed = true;
    --pending;
    return false;
  }
};

void onSourceOutput(pa_context*, const pa_source_output_info* info, int eol, void* data) {
  Collector& collector = *static_cast<Collector*>(data);
  if (!collector.item(eol)) return;
  collector.snapshot.streams.push_back(RecordStream{
      .index = info->index,
      .source = info->source,
      .client = info->client,
      .corked = info->corked != 0,
      .properties = ownerOf(info->proplist),
  });
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  Collector& collector = *static_cast<Collector*>(data);
  if (!collector.item(eol)) return;
  collector.snapshot.sources.push_back(
      SourceRecord{.index = info->index, .isMonitor = info->monitor_of_sink != PA_INVALID_INDEX});
}

void onClient(pa_context*, const pa_client_info* info, int eol, void* data) {
  Collector& collector = *static_cast<Collector*>(data);
  if (!collector.item(eol)) return;
  collector.snapshot.clients.push_back(
      ClientRecord{.index = info->index, .properties = ownerOf(info->proplist)});
}

// One connection to the server, made for one snapshot; every wait ends by the deadline.
class Connection {
 public:
  explicit Connection(SteadyClock::time_point deadline) : deadline_(deadline) {}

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
    return turnUntil([this] { return pa_context_get_state(context_.get()) == PA_CONTEXT_READY; });
  }

  AudioStatus snapshot(ServerSnapshot& snapshot) {
    Collector collector;
    pa_context* const context = context_.get();
    // The operations are released before the collector they call back into.
    std::vector<Operation> operations;
    operations.emplace_back(
        pa_context_get_source_output_info_list(context, onSourceOutput, &collector));
    operations.emplace_back(pa_context_get_source_info_list(context, onSource, &collector));
    operations.emplace_back(pa_context_get_client_info_list(context, onClient, &collector));
    for (const Operation& operation : operations) {
      if (!operation) return errorOf(context);
      ++collector.pending;
    }
    const AudioStatus status = turnUntil([&collector] { return collector.pending == 0; });
    if (status != AUDIO_OK) return status;
    if (collector.failed) return errorOf(context);
    snapshot = std::move(collector.snapshot);
    return AUDIO_OK;
  }

 private:
  // Turns the loop until `done`, the connection's failure or the deadline.
  template <typename Done>
  AudioStatus turnUntil(Done done) {
    for (;;) {
      if (done()) return AUDIO_OK;
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) {
        return errorOf(context_.get());
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - SteadyClock::now());
      if (left.count() <= 0) return PA_ERR_TIMEOUT;
      const int timeoutUs =
          static_cast<int>(std::min<int64_t>(left.count(), std::numeric_limits<int>::max()));
      if (pa_mainloop_prepare(mainloop_.get(), timeoutUs) < 0 ||
          pa_mainloop_poll(mainloop_.get()) < 0 || pa_mainloop_dispatch(mainloop_.get()) < 0) {
        return PA_ERR_INTERNAL;
      }
    }
  }

  SteadyClock::time_point deadline_;
  // Declared first so that it is freed last, after the context that uses it.
  Mainloop mainloop_;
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
    constexpr size_t MOST = std::numeric_limits<uint32_t>::max() / sizeof(AudioObjectId);
    return {AUDIO_OK,
            static_cast<uint32_t>(std::min(objects_.size(), MOST) * sizeof(AudioObjectId))};
  }

  AudioRead<std::vector<AudioObjectId>> processObjectList(uint32_t capacity) override {
    const std::lock_guard lock(mutex_);
    if (const AudioStatus status = refreshLocked(); status != AUDIO_OK) return {status, {}};
    std::vector<AudioObjectId> ids;
    for (const ProcessObject& object : objects_) {
      if (ids.size() == capacity) break;
      ids.push_back(object.id);
    }
    return {AUDIO_OK, std::move(ids)};
  }

  AudioRead<uint32_t> isRunningInput(AudioObjectId id) override {
    const std::lock_guard lock(mutex_);
    const ProcessObject* const object = find(id);
    if (object == nullptr) return {PULSE_BAD_OBJECT, 0};
    return {AUDIO_OK, object->capturing ? 1U : 0U};
  }

  AudioRead<pid_t> processId(AudioObjectId id) override {
    const std::lock_guard lock(mutex_);
    const ProcessObject* const object = find(id);
    if (object == nullptr) return {PULSE_BAD_OBJECT, 0};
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
  AudioStatus refreshLocked() {
    objects_.clear();
    Connection connection(SteadyClock::now() + std::chrono::milliseconds(options_.timeoutMs));
    ServerSnapshot snapshot;
    AudioStatus status = connection.open(options_);
    if (status == AUDIO_OK) status = connection.snapshot(snapshot);
    if (status == AUDIO_OK) objects_ = pulse::processObjectsOf(snapshot);
    return status;
  }

  const ProcessObject* find(AudioObjectId id) const {
    const auto found = std::find_if(objects_.begin(), objects_.end(),
                                    [id](const ProcessObject& object) { return object.id == id; });
    return found != objects_.end() ? &*found : nullptr;
  }

  const PulseOptions options_;
  std::mutex mutex_;
  std::vector<ProcessObject> objects_;  // of the latest list read
};

}  // namespace

std::unique_ptr<AudioSystem> makePulseAudioSystem(const PulseOptions& options) {
  auto audio = std::make_unique<PulseAudioSystem>(options);
  if (audio->refresh() != AUDIO_OK) return nullptr;
  return audio;
}

}  // namespace platform
