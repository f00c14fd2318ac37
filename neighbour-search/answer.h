// The answer file: "VSA1", the query records and the splice records, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "neighbour-search/refine.h"
#include "platform/files.h"

namespace vecscan {

// Encodes the whole answer file into `sink`, in pieces of a few tens of kibibytes: a buffer of
// the whole file would cost a fresh page of memory per 4 KiB. False when a count does not fit
// its 32-bit field (then nothing is written) or the sink fails.
bool encodeAnswer(std::span<const int64_t> queryRows, std::span<const Lists> lists,
                  std::span<const Splice> splices, const platform::ByteSink& sink);

}  // namespace vecscan
