// The log stream's bytes framed into lines, and each line decoded into a row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace earshot {

// The longest line kept. The log tool's lines are a few kilobytes; a longer one can only come
// from a broken or hostile writer, and is dropped whole rather than let memory grow without
// end.
inline constexpr size_t MAX_LINE_BYTES = 16 * 1024 * 1024;

// Bytes received after the last line feed, waiting for the rest of their line.
struct LineBuffer {
  size_t maxLineBytes = MAX_LINE_BYTES;
  std::string pending;
  size_t scanned = 0;       // bytes of `pending` already known to hold no line feed
  bool discarding = false;  // inside a line that grew too long, until its line feed
};

// Appends the chunk and takes every complete line off the front of the buffer, in order,
// without its line feed; empty lines and lines longer than the buffer's maximum are skipped.
// A carriage return before the line feed stays part of the line. Scans each byte once.
std::vector<std::string> takeLines(LineBuffer& buffer, std::string_view chunk);

// One line of the log tool's output.
struct Row {
  std::optional<std::string> eventMessage;
  std::optional<std::string> process;
  std::optional<std::string> subsystem;
  friend bool operator==(const Row&, const Row&) = default;
};

// The row of one line: a JSON object whose "eventMessage", "process" and "subsystem" are
// each absent, null or a string (other keys are ignored). Anything else is undecodable.
std::optional<Row> decodeRow(std::string_view line);

}  // namespace earshot
