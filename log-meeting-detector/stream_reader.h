// The reader thread: the log pipe's bytes framed into lines, decoded, and handed on.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "log-meeting-detector/log_child.h"

namespace earshot {

// Called on the reader thread with the event message of each decoded row, in stream order.
using MessageSink = std::function<void(std::string message)>;

// Reads the pipe on its own thread until the stream ends or the reader is stopped. It owns
// the line buffer and never touches the detector's state; it only hands messages on, so a
// slow consumer never holds up the reading of the pipe.
class StreamReader {
 public:
  // Starts reading `source`; `stop` is the read end of a pipe whose write end the reader
  // closes to stop it.
  StreamReader(UniqueFd source, Pipe stop, MessageSink deliver);
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;
  // Stops reading at once (what is still in the pipe or the line buffer is dropped) and
  // joins the thread.
  ~StreamReader();

 private:
  UniqueFd source_;
  Pipe stop_;
  MessageSink deliver_;
  std::thread thread_;  // last: started once every other member is ready
};

// The reader thread's loop, exposed for tests: reads `source` until its end or until `stop`
// becomes readable (or hangs up), delivering each decoded event message.
void readStream(int source, int stop, const MessageSink& deliver);

}  // namespace earshot
