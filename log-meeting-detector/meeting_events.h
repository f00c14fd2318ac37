// The meeting event lines on standard output and the diagnostic lines on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json_writer.h"
#include "platform/streams.h"

namespace meeting {

// Writes {"event":EVENT,"data":DATA} as one compact JSON line (solidus escaped, non-ASCII as
// it is) in a single write. The sink writes through at once, so the host reads the event as
// soon as it happens.
void emit(platform::OutputSink& out, const std::string& event, platform::JsonObject data);

// Writes the text and one line feed in a single write, with no prefix or time stamp: each
// caller's text carries its own tag.
void logErr(platform::OutputSink& err, std::string_view text);

// A meeting's "duration": the whole seconds between two wall times in milliseconds, rounded to
// the nearest with halves away from zero.
int64_t durationSeconds(double startMs, double nowMs);

}  // namespace meeting
