// The log child's output as it comes: bytes framed into lines, decoded, and handed on.
#include "log-meeting-detector/stream_reader.h"

#include <utility>

namespace earshot {

void takeChunk(StreamReader& reader, std::string_view chunk) {
  for (const std::string& line : takeLines(reader.buffer, chunk)) {
    auto row = decodeRow(line);
    if (row && row->eventMessage) reader.deliver(std::move(*row->eventMessage));
  }
}

}  // namespace earshot
