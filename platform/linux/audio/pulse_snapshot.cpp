// The three list requests of one snapshot and the records their answers become.
#include "platform/linux/audio/pulse_snapshot.h"

#include <pulse/proplist.h>

#include <optional>
#include <string>

namespace platform::pulse {
namespace {

// Fills a ServerSnapshot from three libpulse list requests. start() sends them, and the main loop
// then hands each list to its own callback, one record per call and a last call that ends the
// list. The callbacks share the read through their data pointer and let item() decide whether a
// call carries a record or closes a list. When the third list closes, the finished callback runs.
static_assert(NO_INDEX == PA_INVALID_INDEX);

// Copies the text, because the property list belongs to libpulse and lasts only for the callback.
// A property set to an empty text stays distinct from a missing one.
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
      .applicationName = textProperty(properties, PA_PROP_APPLICATION_NAME),
  };
}

}  // namespace

bool SnapshotRead::start(pa_context* context) {
  started_ = true;
  operations_.emplace_back(pa_context_get_source_output_info_list(context, onSourceOutput, this));
  operations_.emplace_back(pa_context_get_source_info_list(context, onSource, this));
  operations_.emplace_back(pa_context_get_client_info_list(context, onClient, this));
  // Counting after sending is sound because the answers come from the main loop later, not from
  // inside the request calls.
  for (const Operation& operation : operations_) {
    if (!operation) return false;
    ++pending_;
  }
  return true;
}

bool SnapshotRead::item(int eol) {
  if (eol == 0) return true;
  if (eol < 0) failed_ = true;
  // A failed list counts as ended too, so the count goes 3, 2, 1, 0 whatever the outcomes.
  if (--pending_ == 0 && finished_) finished_();
  return false;
}

void SnapshotRead::onSourceOutput(pa_context*, const pa_source_output_info* info, int eol,
                                  void* data) {
  SnapshotRead& read = *static_cast<SnapshotRead*>(data);
  // At the end of a list info points to no record, so this check must come before info is read.
  if (!read.item(eol)) return;
  read.snapshot_.streams.push_back(RecordStream{
      .index = info->index,
      .source = info->source,
      .client = info->client,
      .corked = info->corked != 0,
      .properties = ownerOf(info->proplist),
  });
}

void SnapshotRead::onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  SnapshotRead& read = *static_cast<SnapshotRead*>(data);
  if (!read.item(eol)) return;
  read.snapshot_.sources.push_back(
      SourceRecord{.index = info->index, .isMonitor = info->monitor_of_sink != PA_INVALID_INDEX});
}

void SnapshotRead::onClient(pa_context*, const pa_client_info* info, int eol, void* data) {
  SnapshotRead& read = *static_cast<SnapshotRead*>(data);
  if (!read.item(eol)) return;
  read.snapshot_.clients.push_back(
      ClientRecord{.index = info->index, .properties = ownerOf(info->proplist)});
}

}  // namespace platform::pulse
