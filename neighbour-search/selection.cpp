// Quickselect over ordered pairs with partitions that do not branch on the values: the scan cuts
// each shortlist several times per query and lane, and the branches of std::nth_element on
// random keys mispredict about half the time.
#include "neighbour-search/selection.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

#include "neighbour-search/cpu_dispatch.h"

namespace vecscan {
namespace {

constexpr ptrdiff_t SMALL_RANGE = 16;  // ranges this short are sorted
constexpr int MOST_ROUNDS = 32;        // a range that shrinks this slowly goes to nth_element
constexpr ptrdiff_t SIDE_CAPACITY = 1024;

// Moves the pairs of [first, last) below `pivot` to the front, keeping the others behind them;
// returns how many are below.
using Partition = ptrdiff_t (*)(OrderedPair* first, OrderedPair* last, OrderedPair pivot);

ptrdiff_t partitionPlain(OrderedPair* first, OrderedPair* last, OrderedPair pivot) {
  OrderedPair* store = first;
  for (OrderedPair* it = first; it != last; ++it) {
    const OrderedPair value = *it;
    const OrderedPair displaced = *store;
    const bool below = value < pivot;
    *it = below ? displaced : value;
    *store = below ? value : displaced;
    store += below ? 1 : 0;
  }
  return store - first;
}

// Packs the pairs below the pivot at the front, behind the reading position, and the others
// into a side buffer that is copied back after them. Each group of eight is packed in a register
// and stored whole (a compress straight to memory is slow on some processors): the store reaches
// at most the end of the group just read, and the side buffer has room for a whole spare group.
[[gnu::target("avx512f")]] ptrdiff_t partitionAvx512(OrderedPair* first, OrderedPair* last,
                                                     OrderedPair pivot) {
  if (last - first > SIDE_CAPACITY) return partitionPlain(first, last, pivot);
  std::array<OrderedPair, SIDE_CAPACITY + 8> side;
  const __m512i pivots = _mm512_set1_epi64(static_cast<long long>(pivot));
  ptrdiff_t below = 0;
  ptrdiff_t aside = 0;
  OrderedPair* it = first;
  for (; last - it >= 8; it += 8) {
    const __m512i values = _mm512_loadu_si512(it);
    const __mmask8 mask = _mm512_cmplt_epu64_mask(values, pivots);
    _mm512_storeu_si512(first + below, _mm512_maskz_compress_epi64(mask, values));
    _mm512_storeu_si512(side.data() + aside,
                        _mm512_maskz_compress_epi64(static_cast<__mmask8>(~mask), values));
    const int count = __builtin_popcount(mask);
    below += count;
    aside += 8 - count;
  }
  for (; it != last; ++it) {
    if (*it < pivot) {
      first[below++] = *it;
    } else {
      side[static_cast<size_t>(aside++)] = *it;
    }
  }
  std::copy_n(side.data(), aside, first + below);
  return below;
}

OrderedPair medianOfThree(OrderedPair a, OrderedPair b, OrderedPair c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

template <Partition partition>
void selectWith(std::span<OrderedPair> pairs, size_t n) {
  OrderedPair* first = pairs.data();
  OrderedPair* last = first + pairs.size();
  OrderedPair* const nth = first + n - 1;
  for (int round = 0; last - first > SMALL_RANGE; ++round) {
    if (round == MOST_ROUNDS) {
      std::nth_element(first, nth, last);
      return;
    }
    const OrderedPair pivot = medianOfThree(first[0], first[(last - first) / 2], last[-1]);
    // [first, split) lies below the pivot; [split, last) holds the pivot and the rest.
    OrderedPair* const split = first + partition(first, last, pivot);
    if (nth < split) {
      last = split;
    } else if (split != first) {
      first = split;
    } else {
      // The pivot is the smallest of the range: it goes first, and the range starts after it.
      std::iter_swap(first, std::find(first, last, pivot));
      if (nth == first) return;
      ++first;
    }
  }
  std::sort(first, last);
}

}  // namespace

std::vector<SelectSmallest> selectSmallestVersions() {
  return supportedVersions<SelectSmallest>(selectWith<partitionPlain>, selectWith<partitionPlain>,
                                           selectWith<partitionAvx512>);
}

const SelectSmallest selectSmallest = widestSupported<SelectSmallest>(
    selectWith<partitionPlain>, selectWith<partitionPlain>, selectWith<partitionAvx512>);

}  // namespace vecscan
