// Selection of the smallest ordered pairs: the cut of the scan's shortlists, and the length-th
// distance of a pool that bounds its contenders.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "neighbour-search/ordered_pair.h"

namespace vecscan {

// Reorders `pairs` as std::nth_element does: pairs[n - 1] becomes the n-th smallest, the pairs
// before it are no larger and those after it no smaller (1 ≤ n ≤ pairs.size()).
using SelectSmallest = void (*)(std::span<OrderedPair> pairs, size_t n);

// The versions this CPU can run, plain first, widest last; all leave the same pairs in front.
std::vector<SelectSmallest> selectSmallestVersions();

// The widest version this CPU can run.
extern const SelectSmallest selectSmallest;

}  // namespace vecscan
