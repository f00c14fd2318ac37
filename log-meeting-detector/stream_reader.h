// The log child's output as it comes: bytes framed into lines, decoded, and handed on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "log-meeting-detector/intake.h"

namespace earshot {

// Called with the event message of each decoded row, in stream order.
using MessageSink = std::function<void(std::string message)>;

// The reading side of the log stream. It lives on the thread that reads the child's pipe: it
// owns the line buffer and never touches the detector's state; it only hands messages on, so
// a slow consumer never holds up the reading of the pipe.
struct StreamReader {
  LineBuffer buffer;
  MessageSink deliver;
};

// Takes one chunk of the stream: every line it completes is decoded with a fresh decoder, and
// the event message of each row that has one is delivered. Undecodable lines (banners, odd
// types) are dropped; bytes after the last line feed wait for the next chunk.
void takeChunk(StreamReader& reader, std::string_view chunk);

}  // namespace earshot
