// Reading rows of the vectors file: in place from the mapping, or copied into a buffer.
#include <cstddef>

#include "neighbour-search/kernel.h"

namespace vecscan {

// In place when there is no copyVectors, or when vectorsTouched is set and accepts the range. It
// takes bytes: with D = 100, rows 2 to 4 are offset 800, count 1200.
bool readsInPlace(const SearchInput& input, int64_t first, int64_t count) {
  constexpr auto VALUE_BYTES = static_cast<int64_t>(sizeof(float));
  return !input.copyVectors ||
         (input.vectorsTouched &&
          input.vectorsTouched(first * input.D * VALUE_BYTES, count * input.D * VALUE_BYTES));
}

// Read through the returned pointer: `buffer` is left unwritten when the rows are in place, and
// otherwise must hold count * D floats.
const float* rowsAt(const SearchInput& input, int64_t first, int64_t count,
                    std::span<float> buffer) {
  if (readsInPlace(input, first, count)) return input.vectors.data() + first * input.D;
  const auto values = static_cast<size_t>(count * input.D);
  input.copyVectors(first * input.D * static_cast<int64_t>(sizeof(float)),
                    std::as_writable_bytes(buffer.first(values)));
  return buffer.data();
}

const float* rowsAt(const SearchInput& input, int64_t first, int64_t count,
                    LargeVector<float>& buffer) {
  const auto values = static_cast<size_t>(count * input.D);
  // Never shrinks, so smaller reads reuse the memory; growing can invalidate pointers returned
  // earlier from this buffer.
  if (!readsInPlace(input, first, count) && buffer.size() < values) buffer.resize(values);
  return rowsAt(input, first, count, std::span(buffer));
}

}  // namespace vecscan
