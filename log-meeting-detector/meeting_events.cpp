// The meeting event lines on standard output and the diagnostic lines on standard error.
#include "log-meeting-detector/meeting_events.h"

#include <cmath>
#include <utility>

namespace meeting {

void emit(platform::OutputSink& out, const std::string& event, platform::JsonObject data) {
  const platform::Json line(platform::JsonObject{{"event", event}, {"data", std::move(data)}});
  std::string text = platform::writeJson(line);
  text += '\n';
  out.write(text);
}

void logErr(platform::OutputSink& err, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  err.write(line);
}

int64_t durationSeconds(double startMs, double nowMs) {
  // llround rounds halves away from zero; wall-clock differences are far inside its range.
  return static_cast<int64_t>(std::llround((nowMs - startMs) / 1000.0));
}

}  // namespace meeting
