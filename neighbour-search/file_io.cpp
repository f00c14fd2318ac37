// POSIX file access for vecscan: mappings, bounded reads, whole-file writes and renames.
#include "neighbour-search/file_io.h"

#include <fcntl.h>
#include <liburing.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vecscan {
namespace {

// Owns one open file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor over to the caller.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports whether the close succeeded (a write may fail only here).
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool holdsNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

std::optional<int> openFile(const std::string& path, int flags, mode_t mode = 0) {
  if (holdsNul(path)) return std::nullopt;  // the system would see a shorter path
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  return fd;
}

// Reads up to `needed` bytes; absent on a read error (a directory reports EISDIR).
std::optional<std::vector<std::byte>> readUpTo(int fd, int64_t needed) {
  std::vector<std::byte> bytes;
  constexpr size_t STEP = size_t{1} << 20;
  while (static_cast<int64_t>(bytes.size()) < needed) {
    const size_t want = std::min<size_t>(STEP, static_cast<size_t>(needed) - bytes.size());
    const size_t start = bytes.size();
    bytes.resize(start + want);
    const ssize_t got = ::read(fd, bytes.data() + start, want);
    if (got < 0 && errno == EINTR) {
      bytes.resize(start);
      continue;
    }
    if (got < 0) return std::nullopt;
    bytes.resize(start + static_cast<size_t>(got));
    if (got == 0) break;
  }
  if (needed == 0) {
    // Even an empty read must prove the file readable: a directory opens but cannot be read.
    std::byte probe{};
    if (::read(fd, &probe, 0) < 0) return std::nullopt;
  }
  return bytes;
}

}  // namespace

FileBytes::FileBytes(FileBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)),
      fd_(std::exchange(other.fd_, -1)),
      copy_(std::move(other.copy_)) {
  if (mapping_ == nullptr) bytes_ = copy_;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, {});
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingLength_ = std::exchange(other.mappingLength_, 0);
    fd_ = std::exchange(other.fd_, -1);
    copy_ = std::move(other.copy_);
    if (mapping_ == nullptr) bytes_ = copy_;
  }
  return *this;
}

FileBytes::~FileBytes() {
  release();
}

void FileBytes::release() {
  if (mapping_ != nullptr) ::munmap(mapping_, mappingLength_);
  mapping_ = nullptr;
  mappingLength_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  bytes_ = {};
  copy_.clear();
}

std::optional<FileBytes> FileBytes::open(const std::string& path, int64_t needed) {
  const std::optional<int> opened = openFile(path, O_RDONLY);
  if (!opened) return std::nullopt;
  Descriptor fd(*opened);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::nullopt;
  FileBytes file;
  if (S_ISREG(status.st_mode)) {
    const auto length = static_cast<size_t>(status.st_size);
    if (length == 0) return file;  // nothing to map; an empty file is still a file
    void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapping != MAP_FAILED) {
      file.mapping_ = mapping;
      file.mappingLength_ = length;
      file.bytes_ = {static_cast<const std::byte*>(mapping), length};
      file.fd_ = fd.release();
      // Passes over the whole file read through copyOut; the mapping serves scattered rows,
      // for which mapping the neighbouring pages too (the kernel's default) is wasted work.
      ::madvise(mapping, length, MADV_RANDOM);
      return file;
    }
  }
  // Not mappable: read what the job needs, and no more, so an endless device cannot hang us.
  std::optional<std::vector<std::byte>> bytes = readUpTo(fd.get(), needed);
  if (!bytes) return std::nullopt;
  file.copy_ = std::move(*bytes);
  file.bytes_ = file.copy_;
  return file;
}

void FileBytes::copyOut(int64_t offset, std::span<std::byte> out) const {
  size_t done = 0;
  while (fd_ >= 0 && done < out.size()) {
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  if (done < out.size()) {
    std::memcpy(out.data() + done, bytes_.data() + offset + static_cast<int64_t>(done),
                out.size() - done);
  }
}

namespace {

constexpr unsigned RING_ENTRIES = 64;

// The io_uring ring of one thread, set up on first use. Unusable where the system refuses one
// (it may be off, or filtered out in a container), and from the first submission that fails:
// reads then take a system call each.
class ReadRing {
 public:
  ReadRing() : usable_(io_uring_queue_init(RING_ENTRIES, &ring_, 0) == 0), created_(usable_) {}
  ReadRing(const ReadRing&) = delete;
  ReadRing& operator=(const ReadRing&) = delete;
  ~ReadRing() {
    if (created_) io_uring_queue_exit(&ring_);
  }

  bool usable() const { return usable_; }
  io_uring* get() { return &ring_; }
  void giveUp() { usable_ = false; }

 private:
  io_uring ring_{};
  bool usable_;
  bool created_;
};

ReadRing& threadRing() {
  thread_local ReadRing ring;
  return ring;
}

// Submits the prepared reads; returns how many the kernel took.
size_t submitAll(io_uring* ring, size_t count) {
  size_t submitted = 0;
  while (submitted < count) {
    const int taken = io_uring_submit(ring);
    if (taken == -EINTR) continue;
    if (taken <= 0) break;
    submitted += static_cast<size_t>(taken);
  }
  return submitted;
}

// Waits for `count` completions; done[i] tells whether read i copied all its bytes. Reads of a
// file always complete, so this returns only once the kernel is done with every buffer.
void reapAll(io_uring* ring, size_t count, std::span<const BytePiece> batch, std::span<bool> done) {
  for (size_t reaped = 0; reaped < count;) {
    io_uring_cqe* completion = nullptr;
    if (io_uring_wait_cqe(ring, &completion) < 0) continue;
    const auto i = static_cast<size_t>(io_uring_cqe_get_data64(completion));
    done[i] = completion->res >= 0 && static_cast<size_t>(completion->res) == batch[i].out.size();
    io_uring_cqe_seen(ring, completion);
    ++reaped;
  }
}

}  // namespace

void FileBytes::copyPieces(std::span<const BytePiece> pieces) const {
  ReadRing& ring = threadRing();
  while (!pieces.empty()) {
    const std::span<const BytePiece> batch =
        pieces.first(std::min<size_t>(pieces.size(), RING_ENTRIES));
    pieces = pieces.subspan(batch.size());
    std::array<bool, RING_ENTRIES> done{};
    if (fd_ >= 0 && ring.usable()) {
      for (size_t i = 0; i < batch.size(); ++i) {
        io_uring_sqe* read = io_uring_get_sqe(ring.get());  // there is room: the ring is empty
        io_uring_prep_read(read, fd_, batch[i].out.data(),
                           static_cast<unsigned>(batch[i].out.size()),
                           static_cast<uint64_t>(batch[i].offset));
        io_uring_sqe_set_data64(read, i);
      }
      const size_t submitted = submitAll(ring.get(), batch.size());
      // Reads left in the ring must never be submitted later: this thread stops using it.
      if (submitted < batch.size()) ring.giveUp();
      reapAll(ring.get(), submitted, batch, done);
    }
    // Reads that failed, came short or were never submitted take the plain way.
    for (size_t i = 0; i < batch.size(); ++i) {
      if (!done[i]) copyOut(batch[i].offset, batch[i].out);
    }
  }
}

std::optional<int64_t> readPrefix(const std::string& path, std::span<std::byte> out) {
  const std::optional<int> opened = openFile(path, O_RDONLY);
  if (!opened) return std::nullopt;
  const Descriptor fd(*opened);
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::read(fd.get(), out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (out.empty()) {
    // Even an empty read must prove the file readable: a directory opens but cannot be read.
    std::byte probe{};
    if (::read(fd.get(), &probe, 0) < 0) return std::nullopt;
  }
  return static_cast<int64_t>(done);
}

bool writeFile(const std::string& path, const std::function<bool(const ByteSink&)>& produce) {
  const std::optional<int> opened = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened) return false;
  Descriptor fd(*opened);
  const ByteSink writeAll = [&fd](std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
  };
  return produce(writeAll) && fd.close();
}

bool renameFile(const std::string& from, const std::string& to) {
  if (holdsNul(from) || holdsNul(to)) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string& path) {
  if (!holdsNul(path)) ::unlink(path.c_str());
}

}  // namespace vecscan
