// A piece of an input file to copy into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vecscan {

// Bytes [offset, offset + out.size()) of a file, to be copied into out.
struct BytePiece {
  int64_t offset;
  std::span<std::byte> out;
};

}  // namespace vecscan
