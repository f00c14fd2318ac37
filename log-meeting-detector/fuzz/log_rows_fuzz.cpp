// Fuzz target: the log stream's bytes framed into lines, decoded into rows and interpreted by
// the detector on virtual time. Framing must not depend on how the bytes arrive; decoding must
// agree with a plain JSON reader; the detector must keep its state consistent and write only
// well-formed events, each start followed by at most one end.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log-meeting-detector/detector.h"
#include "log-meeting-detector/intake.h"
#include "log-meeting-detector/interpret.h"
#include "log-meeting-detector/state_machine.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/virtual_clock.h"
#include "platform/fake/virtual_serial_queue.h"
#include "platform/streams.h"

namespace {

using earshot::Row;
using nlohmann::json;

// Input: one byte for the longest line kept, CHUNK_SIZES bytes for the sizes of the reads,
// then the stream.
constexpr size_t CHUNK_SIZES = 8;
constexpr size_t HEADER = 1 + CHUNK_SIZES;
// Beyond this the input is not worth the time: framing is linear, and the detector's work per
// message is bounded.
constexpr size_t MAX_STREAM = 1 << 16;

void check(bool holds) {
  if (!holds) std::abort();
}

// Framing by its definition: the complete lines, without empty and over-long ones.
std::vector<std::string> referenceLines(std::string_view stream, size_t maxLine) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t feed = stream.find('\n'); feed != std::string_view::npos;
       feed = stream.find('\n', start)) {
    const size_t length = feed - start;
    if (length > 0 && length <= maxLine) lines.emplace_back(stream.substr(start, length));
    start = feed + 1;
  }
  return lines;
}

std::vector<std::string> framedInChunks(std::string_view stream, size_t maxLine,
                                        const std::array<size_t, CHUNK_SIZES>& sizes) {
  earshot::LineBuffer buffer;
  buffer.maxLineBytes = maxLine;
  std::vector<std::string> lines;
  for (size_t at = 0, turn = 0; at < stream.size(); ++turn) {
    const size_t length = std::min(sizes[turn % CHUNK_SIZES], stream.size() - at);
    for (std::string& line : earshot::takeLines(buffer, stream.substr(at, length)))
      lines.push_back(std::move(line));
    at += length;
    // What waits for its line feed never holds more than one line's worth.
    check(buffer.pending.size() <= maxLine);
  }
  return lines;
}

// The row as a document reader sees it.
std::optional<Row> referenceRow(std::string_view line) {
  const json document = json::parse(line.begin(), line.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  Row row;
  const std::array<std::pair<const char*, std::optional<std::string>*>, 3> fields{
      {{"eventMessage", &row.eventMessage},
       {"process", &row.process},
       {"subsystem", &row.subsystem}}};
  for (const auto& [key, field] : fields) {
    const auto found = document.find(key);
    if (found == document.end() || found->is_null()) continue;
    if (!found->is_string()) return std::nullopt;
    *field = found->get<std::string>();
  }
  return row;
}

// The detector on fakes: no application runs and no process is alive, so only identities
// from privacy-service messages can make a meeting.
struct Bench {
  Bench()
      : detector(earshot::defaultConfig(), true,
                 earshot::Services{desktop, desktop, processes, clock, queue, {out, err}}) {
    queue.scheduleRepeating(5000, 5000, [this] { earshot::onLivenessTimer(detector); });
  }

  platform::fake::VirtualClock clock;
  platform::fake::VirtualSerialQueue queue{clock};
  platform::fake::FakeDesktop desktop{&clock};
  platform::fake::FakeProcesses processes;
  platform::StringSink out;
  platform::StringSink err;
  earshot::Detector detector;
};

void checkState(const earshot::Detector& detector) {
  using earshot::Phase;
  check(detector.micRef >= 0);
  const bool inMeeting = detector.phase == Phase::active || detector.phase == Phase::pendingStop;
  check(inMeeting == detector.current.has_value());
  check(inMeeting == detector.activeOwnerPID.has_value());
  check(detector.pidInfo.size() <= earshot::PID_INFO_BOUND);
}

bool isString(const json& data, const char* key) {
  const auto found = data.find(key);
  return found != data.end() && found->is_string();
}

// Every line is one event object; starts and ends alternate, a start first.
void checkEvents(const std::string& text) {
  bool started = false;
  for (const std::string& line : referenceLines(text, text.size())) {
    const json event = json::parse(line, nullptr, false);
    check(event.is_object() && event.size() == 2 && event.contains("event"));
    const json& data = event["data"];
    check(data.is_object() && isString(data, "app") && isString(data, "bundleId"));
    if (event["event"] == "meetingStarted") {
      check(!started && data.size() == 3 && isString(data, "platform"));
      check(data["platform"] == data["app"]);
    } else {
      check(event["event"] == "meetingEnded" && started && data.size() == 3);
      check(data["duration"].is_number_integer() && data["duration"].get<int64_t>() >= 0);
    }
    started = !started;
  }
  check(text.empty() || text.back() == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER || size - HEADER > MAX_STREAM) return 0;
  // 1 to 255 bytes, so that over-long lines are common; 0 for the program's own limit.
  const size_t maxLine = data[0] == 0 ? earshot::MAX_LINE_BYTES : data[0];
  std::array<size_t, CHUNK_SIZES> sizes{};
  for (size_t i = 0; i < CHUNK_SIZES; ++i)
    sizes[i] = 1 + data[1 + i] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data) + HEADER, size - HEADER);

  const std::vector<std::string> lines = referenceLines(stream, maxLine);
  check(framedInChunks(stream, maxLine, sizes) == lines);
  earshot::LineBuffer whole;
  whole.maxLineBytes = maxLine;
  check(earshot::takeLines(whole, stream) == lines);

  Bench bench;
  for (const std::string& line : lines) {
    const std::optional<Row> row = earshot::decodeRow(line);
    check(row == referenceRow(line));
    if (!row || !row->eventMessage) continue;
    earshot::handle(bench.detector, *row->eventMessage);
    checkState(bench.detector);
    // Time passes between messages: none, part of a cooldown, or past a cooldown or grace.
    bench.queue.advanceMs(static_cast<double>(row->eventMessage->size() % 4) * 3000);
    checkState(bench.detector);
  }
  bench.queue.advanceMs(60000);
  checkState(bench.detector);
  checkEvents(bench.out.text());
  return 0;
}
