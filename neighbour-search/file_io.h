// The file access of vecscan: read-only mappings of the input files, bounded reads, and the
// answer's write-then-rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "neighbour-search/byte_piece.h"

namespace vecscan {

// The bytes of an input file: a read-only mapping of a regular file, or, for a file that
// cannot be mapped (a pipe, a device), the bytes read from it. Owns the mapping; move-only.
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

  // Maps the file at path, or, when it cannot be mapped, reads up to `needed` bytes of it.
  // Absent when it cannot be opened or read (a directory, a missing file, a path holding a
  // NUL character).
  static std::optional<FileBytes> open(const std::string& path, int64_t needed);

 private:
  void release();

  std::span<const std::byte> bytes_;
  void* mapping_ = nullptr;
  size_t mappingLength_ = 0;
  int fd_ = -1;  // the mapped file, kept open for copyOut
  std::vector<std::byte> copy_;
};

// Reads the first out.size() bytes of the file at path into out and gives how many it read
// (fewer when the file is shorter). Absent when the file cannot be opened or read.
std::optional<int64_t> readPrefix(const std::string& path, std::span<std::byte> out);

// Takes the pieces of a file in turn; false when a piece could not be written.
using ByteSink = std::function<bool(std::span<const std::byte>)>;

// Creates or truncates the file at path, and has `produce` write its contents piece by piece
// through a sink. False when the file cannot be opened or closed, a write fails, or produce
// returns false.
bool writeFile(const std::string& path, const std::function<bool(const ByteSink&)>& produce);

// Renames from to to, replacing any file at to. False on failure.
bool renameFile(const std::string& from, const std::string& to);

// Removes the file; failures are ignored.
void removeFile(const std::string& path);

}  // namespace vecscan
