// The reader thread: the log pipe's bytes framed into lines, decoded, and handed on.
#include "log-meeting-detector/stream_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "log-meeting-detector/intake.h"

namespace earshot {
namespace {

constexpr size_t READ_CHUNK = 64 * 1024;

}  // namespace

StreamReader::StreamReader(UniqueFd source, Pipe stop, MessageSink deliver)
    : source_(std::move(source)),
      stop_(std::move(stop)),
      deliver_(std::move(deliver)),
      thread_([this] { readStream(source_.get(), stop_.readEnd.get(), deliver_); }) {}

StreamReader::~StreamReader() {
  stop_.writeEnd.reset();  // the read end hangs up: the loop ends
  thread_.join();
}

void readStream(int source, int stop, const MessageSink& deliver) {
  LineBuffer buffer;
  std::vector<char> chunk(READ_CHUNK);
  for (;;) {
    pollfd fds[2] = {{source, POLLIN, 0}, {stop, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t count = ::read(source, chunk.data(), chunk.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return;  // the end of the stream, or a pipe that can no longer be read
    for (const std::string& line :
         takeLines(buffer, std::string_view(chunk.data(), static_cast<size_t>(count)))) {
      // A fresh decoder per line; undecodable lines (banners, odd types) are dropped.
      auto row = decodeRow(line);
      if (row && row->eventMessage) deliver(std::move(*row->eventMessage));
    }
  }
}

}  // namespace earshot
