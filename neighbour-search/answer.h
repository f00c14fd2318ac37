// The answer file: "VSA1", the query records and the splice records, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "neighbour-search/refine.h"

namespace vecscan {

// The whole answer file. Absent when a count does not fit its 32-bit field.
std::optional<std::vector<std::byte>> encodeAnswer(std::span<const int64_t> queryRows,
                                                   std::span<const Lists> lists,
                                                   std::span<const Splice> splices);

}  // namespace vecscan
