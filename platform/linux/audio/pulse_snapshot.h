// One read of a sound server's recording streams, sources and clients: three list requests on
// a connected context, gathered into a ServerSnapshot.
#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/linux/audio/pulse_handles.h"
#include "platform/linux/audio/pulse_streams.h"

namespace platform::pulse {

// libpulse answers on the thread that runs the context's main loop; the read is used on that
// thread only (or with the threaded loop's lock held). Destroying it cancels the requests still
// under way, so none calls back into it afterwards.
class SnapshotRead {
 public:
  // `finished` (optional) runs once, on the loop's thread, when every list is in or one has
  // failed: from inside libpulse's callback, so it must not destroy the read.
  explicit SnapshotRead(std::function<void()> finished = {}) : finished_(std::move(finished)) {}
  SnapshotRead(const SnapshotRead&) = delete;
  SnapshotRead& operator=(const SnapshotRead&) = delete;

  // Sends the three requests. False when one could not be sent: the context's error says why.
  bool start(pa_context* context);
  // Every list is in, or one has failed.
  bool finished() const { return started_ && pending_ == 0; }
  // One list failed (the context's error says why).
  bool failed() const { return failed_; }
  // The snapshot gathered, once finished without failure.
  ServerSnapshot take() { return std::move(snapshot_); }

 private:
  // Returns true for an item to keep; counts the end of a list (eol > 0) or its failure (< 0).
  bool item(int eol);

  static void onSourceOutput(pa_context*, const pa_source_output_info* info, int eol, void* data);
  static void onSource(pa_context*, const pa_source_info* info, int eol, void* data);
  static void onClient(pa_context*, const pa_client_info* info, int eol, void* data);

  ServerSnapshot snapshot_;
  int pending_ = 0;
  bool started_ = false;
  bool failed_ = false;
  std::function<void()> finished_;
  // Declared last, so released first: before anything they call back into.
  std::vector<Operation> operations_;
};

}  // namespace platform::pulse
