// Opening, mapping and reading files (vecscan's mapped vectors, its answer file's exclusive
// temporary), with the memory and CPU services its search asks of the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Bytes [offset, offset + out.size()) of a file, to be copied into out.
struct BytePiece {
  int64_t offset;
  std::span<std::byte> out;
};

// The bytes of an input file: a read-only mapping of a regular file. Owns the mapping;
// move-only.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::span<const std::byte> bytes() const { return bytes_; }

  // Copies out.size() bytes from byte `offset` of bytes() into out; the range must lie within
  // bytes(). A mapped file is read with pread: a pass over a whole file this way costs a copy,
  // while touching each page of the mapping costs a fault, several times more on a virtual
  // machine. Where a read fails, the bytes come from the mapping, as they would without it.
  void copyOut(int64_t offset, std::span<std::byte> out) const;

  // copyOut for every piece. Where the system allows it, the reads go to the kernel in
  // batches, through an io_uring ring of the calling thread: for scattered rows, a system call
  // per row costs more than the copy of the row.
  void copyPieces(std::span<const BytePiece> pieces) const;

  // Maps the regular file at path. Absent when it cannot be opened or mapped, or is not a
  // regular file (a directory, a FIFO, a device: a FIFO is opened without waiting for a
  // writer), or the path holds a NUL character.
  static std::optional<FileBytes> open(const std::string& path);

 private:
  void release();

  std::span<const std::byte> bytes_;
  void* mapping_ = nullptr;
  size_t mappingLength_ = 0;
  int fd_ = -1;  // the mapped file, kept open for copyOut
};

// A regular file open for reading, with its size when opened. Owns the descriptor; move-only.
class InputFile {
 public:
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Absent when the file cannot be opened or is not a regular file (as for FileBytes::open).
  static std::optional<InputFile> open(const std::string& path);

  int64_t size() const { return size_; }

  // Reads the first out.size() bytes of the file into out; false on a read error or when the
  // file has become shorter.
  bool readPrefix(std::span<std::byte> out) const;

 private:
  InputFile(int fd, int64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  int64_t size_ = 0;
};

// Takes the pieces of a file in turn; false when a piece could not be written.
using ByteSink = std::function<bool(std::span<const std::byte>)>;

// Writes a file under a temporary name beside `path`, then renames it to `path`, replacing any
// file there. The temporary file is created anew under a unique name (never a file or link
// that was there), so that runs writing the same path at once each publish a whole file of
// their own: the last rename wins. `produce` writes the contents piece by piece through a sink.
// False when the temporary file cannot be created, a write, the close or the rename fails, or
// produce returns false; the temporary file is then removed. One call at a time per process:
// the pending temporary file is recorded in one place, for removePendingTemporary.
bool writeFileReplacing(const std::string& path,
                        const std::function<bool(const ByteSink&)>& produce);

// Removes the temporary file of a writeFileReplacing in progress, if there is one. Only
// async-signal-safe calls: for a signal handler or a thread that ends the process at once.
void removePendingTemporary() noexcept;

// A mapped range whose reads may fault because its file was cut short while the job ran; the
// message is the one to end the process with. Registered for the life of the guard, in a
// table that a SIGBUS handler reads (faultMessageFor). Move-less: it lives where it is made.
class MappingGuard {
 public:
  MappingGuard(std::span<const std::byte> range, const char* message);
  MappingGuard(const MappingGuard&) = delete;
  MappingGuard& operator=(const MappingGuard&) = delete;
  ~MappingGuard();

 private:
  int slot_ = -1;  // -1 when the table was full: the range is not guarded
};

// The message of the guarded mapping that holds `address`, or null when none does.
// Async-signal-safe.
const char* faultMessageFor(const void* address) noexcept;

// Fresh zeroed read-write memory of `length` bytes, private to the process, whose start lies on
// a multiple of `alignment` (a power of two); null when the system refuses. Give it back with
// unmapMemory. Thread-safe.
void* mapAlignedMemory(size_t length, size_t alignment);

// Unmaps [memory, memory + length), a whole part of memory from mapAlignedMemory.
void unmapMemory(void* memory, size_t length);

// Advises the system to back [memory, memory + length) with 2 MiB pages. Only advice: where huge
// pages are off or scarce, the memory stays in plain pages.
void adviseHugePages(void* memory, size_t length);

// Maps in the pages of a read-only mapping that lie wholly within [first, last), in one call
// where the system offers one. Only advice: the pages left out fault in on their first read.
void populateForReading(const std::byte* first, const std::byte* last);

// The CPUs this process may run on (at least 1).
unsigned usableCpuCount();

}  // namespace platform
