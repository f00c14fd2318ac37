// The norms of rows as the scan uses them.
#pragma once

#include <cstdint>

namespace vecscan {

// The squared norm of a row of `dims` values through filterNorm: every norm the scan reads
// comes from here. Computed in double precision by the widest instruction set the CPU runs.
float normOf(const float* values, int64_t dims);

}  // namespace vecscan
