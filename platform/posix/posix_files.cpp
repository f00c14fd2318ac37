// POSIX files, mappings and CPUs: mappings, reads of leading bytes, answer writes through a
// fresh temporary file, the table of mappings that a SIGBUS handler consults, memory advice and
// the CPU count.
#include "platform/files.h"

#include <fcntl.h>
#include <liburing.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

namespace platform {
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

// A regular file open for reading, and its size.
struct OpenedFile {
  int fd = -1;
  int64_t size = 0;
};

// Opens the file at path for reading when it is a regular file. The open does not wait: a FIFO
// would otherwise block until a writer comes, and a device could hold the job forever.
std::optional<OpenedFile> openRegular(const std::string& path) {
  const std::optional<int> opened = openFile(path, O_RDONLY | O_NONBLOCK);
  if (!opened) return std::nullopt;
  Descriptor fd(*opened);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // Reads of a regular file ignore the flag, but an io_uring read would give up on pages that
  // are not cached instead of waiting for them.
  if (::fcntl(fd.get(), F_SETFL, O_RDONLY) != 0) return std::nullopt;
  return OpenedFile{fd.release(), static_cast<int64_t>(status.st_size)};
}

}  // namespace

FileBytes::FileBytes(FileBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)),
      fd_(std::exchange(other.fd_, -1)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, {});
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingLength_ = std::exchange(other.mappingLength_, 0);
    fd_ = std::exchange(other.fd_, -1);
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
}

std::optional<FileBytes> FileBytes::open(const std::string& path) {
  const std::optional<OpenedFile> opened = openRegular(path);
  if (!opened) return std::nullopt;
  Descriptor fd(opened->fd);
  FileBytes file;
  const auto length = static_cast<size_t>(opened->size);
  if (length == 0) return file;  // nothing to map; an empty file is still a file
  void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (mapping == MAP_FAILED) return std::nullopt;
  file.mapping_ = mapping;
  file.mappingLength_ = length;
  file.bytes_ = {static_cast<const std::byte*>(mapping), length};
  file.fd_ = fd.release();
  // Passes over the whole file read through copyOut; the mapping serves scattered rows, for
  // which mapping the neighbouring pages too (the kernel's default) is wasted work.
  ::madvise(mapping, length, MADV_RANDOM);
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

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<InputFile> InputFile::open(const std::string& path) {
  const std::optional<OpenedFile> opened = openRegular(path);
  if (!opened) return std::nullopt;
  return InputFile(opened->fd, opened->size);
}

bool InputFile::readPrefix(std::span<std::byte> out) const {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

namespace {

// The temporary file of the answer being written, for removal from a signal handler or the
// thread that ends the process. The path is written before the state turns CREATING, and only
// a CREATED file is removed: a name that the exclusive creation found taken belongs to
// someone else.
enum PendingState : int { NONE, CREATING, CREATED };
constexpr size_t PENDING_PATH_BYTES = 4096 + 64;
char pendingPath[PENDING_PATH_BYTES];
std::atomic<int> pendingState{NONE};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

constexpr int NAME_ATTEMPTS = 100;
constexpr size_t NAME_LETTERS = 10;

// Letters for a unique name: from the kernel's random source, or, where it refuses, from the
// clock and the process id (the exclusive creation still rules out any clash).
std::array<char, NAME_LETTERS> uniqueLetters() {
  static constexpr std::string_view ALPHABET =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, NAME_LETTERS> random{};
  if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(random.size())) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                   static_cast<uint64_t>(::getpid()) ^ static_cast<uint64_t>(now.tv_sec);
    for (unsigned char& byte : random) {
      mix = mix * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::array<char, NAME_LETTERS> letters{};
  for (size_t i = 0; i < NAME_LETTERS; ++i)
    letters[i] = ALPHABET[random[i] % ALPHABET.size()];
  return letters;
}

// Creates a new file named path + "." + unique letters + ".tmp", recorded as pending. Never
// opens an existing file, link or FIFO: the name must not exist yet.
std::optional<int> createTemporary(const std::string& path) {
  const size_t length = path.size() + 1 + NAME_LETTERS + 4;
  if (holdsNul(path) || length >= PENDING_PATH_BYTES) return std::nullopt;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const std::array<char, NAME_LETTERS> letters = uniqueLetters();
    std::memcpy(pendingPath, path.data(), path.size());
    pendingPath[path.size()] = '.';
    std::memcpy(pendingPath + path.size() + 1, letters.data(), NAME_LETTERS);
    std::memcpy(pendingPath + path.size() + 1 + NAME_LETTERS, ".tmp", 5);
    pendingState.store(CREATING, std::memory_order_release);
    int fd = -1;
    do {
      fd = ::open(pendingPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    const int error = errno;
    pendingState.store(fd >= 0 ? CREATED : NONE, std::memory_order_release);
    if (fd >= 0) return fd;
    if (error != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Removes the pending temporary file, if any, and forgets it.
void dropTemporary() {
  if (pendingState.exchange(NONE) == CREATED) ::unlink(pendingPath);
}

bool writeAll(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

bool writeFileReplacing(const std::string& path,
                        const std::function<bool(const ByteSink&)>& produce) {
  const std::optional<int> created = createTemporary(path);
  if (!created) return false;
  // Removes the temporary file on every way out but a rename, an allocation failure thrown
  // through produce included.
  struct Removal {
    bool renamed = false;
    ~Removal() {
      if (!renamed) dropTemporary();
    }
  } removal;
  Descriptor fd(*created);
  const ByteSink sink = [&fd](std::span<const std::byte> bytes) {
    return writeAll(fd.get(), bytes);
  };
  const bool written = produce(sink) && fd.close();
  removal.renamed = written && ::rename(pendingPath, path.c_str()) == 0;
  if (removal.renamed) pendingState.store(NONE, std::memory_order_release);
  return removal.renamed;
}

void removePendingTemporary() noexcept {
  // The creating thread leaves CREATING within one open call.
  int state = pendingState.load(std::memory_order_acquire);
  while (state == CREATING) {
    ::sched_yield();
    state = pendingState.load(std::memory_order_acquire);
  }
  if (state == CREATED) ::unlink(pendingPath);
}

namespace {

// The guarded mappings, read by a SIGBUS handler: a slot is filled while BUSY and read only
// while ACTIVE.
enum SlotState : int { FREE, BUSY, ACTIVE };
struct GuardSlot {
  std::atomic<int> state{FREE};
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> length{0};
  std::atomic<const char*> message{nullptr};
};
constexpr int GUARD_SLOTS = 8;
GuardSlot guardSlots[GUARD_SLOTS];

}  // namespace

MappingGuard::MappingGuard(std::span<const std::byte> range, const char* message) {
  for (int i = 0; i < GUARD_SLOTS; ++i) {
    int expected = FREE;
    if (!guardSlots[i].state.compare_exchange_strong(expected, BUSY)) continue;
    guardSlots[i].start.store(reinterpret_cast<uintptr_t>(range.data()));
    guardSlots[i].length.store(range.size());
    guardSlots[i].message.store(message);
    guardSlots[i].state.store(ACTIVE, std::memory_order_release);
    slot_ = i;
    return;
  }
}

MappingGuard::~MappingGuard() {
  if (slot_ >= 0) guardSlots[slot_].state.store(FREE, std::memory_order_release);
}

const char* faultMessageFor(const void* address) noexcept {
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (const GuardSlot& slot : guardSlots) {
    if (slot.state.load(std::memory_order_acquire) != ACTIVE) continue;
    const uintptr_t start = slot.start.load();
    if (at >= start && at - start < slot.length.load()) return slot.message.load();
  }
  return nullptr;
}

void* mapAlignedMemory(size_t length, size_t alignment) {
  // Spare room, so that the part kept can start on an aligned address.
  void* mapped = ::mmap(nullptr, length + alignment, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = aligned + length;
  const uintptr_t mappedEnd = start + length + alignment;
  if (mappedEnd > end) ::munmap(reinterpret_cast<void*>(end), mappedEnd - end);
  return reinterpret_cast<void*>(aligned);
}

void unmapMemory(void* memory, size_t length) {
  ::munmap(memory, length);
}

void adviseHugePages(void* memory, size_t length) {
  ::madvise(memory, length, MADV_HUGEPAGE);
}

void populateForReading(const std::byte* first, const std::byte* last) {
#ifdef MADV_POPULATE_READ
  // Linux 5.14 and later: one call maps the pages that would otherwise trap in one by one.
  constexpr uintptr_t PAGE_BYTES = 4096;
  const auto start =
      (reinterpret_cast<uintptr_t>(first) + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
  const auto end = reinterpret_cast<uintptr_t>(last) / PAGE_BYTES * PAGE_BYTES;
  if (start < end) {
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ);
  }
#else
  (void)first;
  (void)last;
#endif
}

unsigned usableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

}  // namespace platform
