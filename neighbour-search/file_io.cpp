// POSIX file access for vecscan: mappings, bounded reads, whole-file writes and renames.
#include "neighbour-search/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool writeWholeFile(const std::string& path, std::span<const std::byte> bytes) {
  const std::optional<int> opened = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened) return false;
  Descriptor fd(*opened);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return fd.close();
}

bool renameFile(const std::string& from, const std::string& to) {
  if (holdsNul(from) || holdsNul(to)) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string& path) {
  if (!holdsNul(path)) ::unlink(path.c_str());
}

}  // namespace vecscan
