// The step filter in three versions: plain, AVX2 and AVX-512, the widest the CPU runs chosen
// at load time. The comparisons are those of the scalar scan, NaN included: _CMP_NGE_UQ is
// !(a >= b), true for NaN; _CMP_LT_OQ is a < b, false for NaN.
#include "neighbour-search/step_filter.h"

#include <immintrin.h>

#include <cmath>

#include "neighbour-search/cpu_dispatch.h"

namespace vecscan {
namespace {

// One step of passingSteps, whose first row lies `offset` rows into old's tables.
uint32_t passingRowsPlain(float* e, const float* norms, const int32_t* groups,
                          const StepFilter& filter, const OldRowRun* old, int64_t offset) {
  // The low sixteen bits collect the shortlist answers and the high sixteen the stored-list
  // answers. A row 3 that passes both tests sets bits 3 and 19, giving 0x00080008.
  uint32_t bits = 0;
  for (int64_t i = 0; i < STEP_ROWS; ++i) {
    // The dot product is overwritten here, so the tests below read the distance, and a second call
    // on the same e would treat distances as dot products.
    e[i] = approximateDistance(e[i], norms[i], filter.queryNorm);
    const bool sameFirst = groups[2 * i] == filter.firstGroup;
    const bool sameSecond = groups[2 * i + 1] == filter.secondGroup;
    // The negated comparison lets a row through when either side is NaN: with limit0 NaN, e >=
    // limit0 is false and every row passes. Writing e < limit instead would turn each of those
    // rows away.
    const bool pass = !(e[i] >= filter.limit0) || (sameFirst && !(e[i] >= filter.limit1)) ||
                      (sameSecond && !(e[i] >= filter.limit2));
    bits |= static_cast<uint32_t>(pass) << i;
    if (old != nullptr) {
      // The caller has already moved e, norms and groups to this step, but old still points at the
      // start of the run, so offset is added to its tables alone.
      const auto below = [&](size_t list) {
        return e[i] < old->worst[list][offset + i] + old->tolerance;
      };
      // A NaN or +infinity would fail every below test, so non-finite distances are recorded
      // explicitly, whatever the row's groups.
      const bool recorded =
          !std::isfinite(e[i]) || below(0) || (sameFirst && below(1)) || (sameSecond && below(2));
      bits |= static_cast<uint32_t>(recorded) << (STEP_ROWS + i);
    }
  }
  return bits;
}

// This is the reference for the vector versions: a change to a comparison or to the order of an
// addition here has to be made in both of them, or the masks stop agreeing.
void passingStepsPlain(float* e, const float* norms, const int32_t* groups, int64_t steps,
                       const StepFilter& filter, const OldRowRun* old, uint32_t* masks) {
  for (int64_t s = 0; s < steps; ++s) {
    const int64_t offset = s * STEP_ROWS;
    // groups advances twice as fast as e and norms because it holds two ids per row: step 3 starts
    // at row 48 and at id 96.
    masks[s] =
        passingRowsPlain(e + offset, norms + offset, groups + 2 * offset, filter, old, offset);
  }
}

// !(e >= limit) and e < worst + tolerance, for sixteen rows. (Lambdas would not inherit the
// target of the function around them.)
__attribute__((target("avx512f"))) __mmask16 notAtLeast16(__m512 distances, __m512 limit) {
  return _mm512_cmp_ps_mask(distances, limit, _CMP_NGE_UQ);
}

// Reads sixteen consecutive entries of one list's table without needing alignment, so a run may
// start at any old row.
__attribute__((target("avx512f"))) __mmask16 below16(__m512 distances, const float* worst,
                                                     __m512 tolerance) {
  // The sum is formed in single precision, as in the plain version, so a distance right at the
  // threshold falls on the same side in both.
  const __m512 threshold = _mm512_add_ps(_mm512_loadu_ps(worst), tolerance);
  return _mm512_cmp_ps_mask(distances, threshold, _CMP_LT_OQ);
}

// approximateDistance for sixteen rows.
__attribute__((target("avx512f"))) __m512 distances16(const float* scores, const float* norms,
                                                      __m512 queryNorm) {
  const __m512 score = _mm512_loadu_ps(scores);
  // The order of approximateDistance is kept: the norms are added first, then the doubled score is
  // subtracted. Regrouping would round differently and could change bits in the masks.
  return _mm512_sub_ps(_mm512_add_ps(_mm512_loadu_ps(norms), queryNorm),
                       _mm512_add_ps(score, score));
}

__attribute__((target("avx512f"))) void passingStepsAvx512(float* e, const float* norms,
                                                           const int32_t* groups, int64_t steps,
                                                           const StepFilter& filter,
                                                           const OldRowRun* old, uint32_t* masks) {
  // The query's side copied: the stores of the distances could otherwise write it, as far as the
  // compiler knows, and it would be loaded and broadcast again at every step.
  const StepFilter query = filter;
  const __m512 queryNorm = _mm512_set1_ps(query.queryNorm);
  const __m512 limit0 = _mm512_set1_ps(query.limit0);
  const __m512 limit1 = _mm512_set1_ps(query.limit1);
  const __m512 limit2 = _mm512_set1_ps(query.limit2);
  // Indices 0 to 15 pick from the first register of ids and 16 to 31 from the second. Even
  // positions hold first groups: index 16 picks element 0 of the second register, the first group
  // of row 8.
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i firstGroup = _mm512_set1_epi32(query.firstGroup);
  const __m512i secondGroup = _mm512_set1_epi32(query.secondGroup);
  // Without old the pointers are null; they are offset and read only inside the branch that tests
  // old again.
  const std::array<const float*, 3> worst =
      old != nullptr ? old->worst : std::array<const float*, 3>{};
  const __m512 tolerance = _mm512_set1_ps(old != nullptr ? old->tolerance : 0.0f);
  for (int64_t s = 0; s < steps; ++s) {
    const int64_t offset = s * STEP_ROWS;
    const __m512 distances = distances16(e + offset, norms + offset, queryNorm);
    _mm512_storeu_ps(e + offset, distances);
    const __m512i low = _mm512_loadu_si512(groups + 2 * offset);
    // The 32 ids of a step fill two registers; this one starts 16 ids in, at row 8.
    const __m512i high = _mm512_loadu_si512(groups + 2 * offset + STEP_ROWS);
    // The permutation gathers the sixteen first groups in row order, so bit i of the mask belongs
    // to row i, like the bits of the distance tests it is combined with.
    const __mmask16 sameFirst =
        _mm512_cmpeq_epi32_mask(_mm512_permutex2var_epi32(low, even, high), firstGroup);
    const __mmask16 sameSecond =
        _mm512_cmpeq_epi32_mask(_mm512_permutex2var_epi32(low, odd, high), secondGroup);
    const __mmask16 pass = notAtLeast16(distances, limit0) |
                           (sameFirst & notAtLeast16(distances, limit1)) |
                           (sameSecond & notAtLeast16(distances, limit2));
    // Stays 0 when there are no old rows, which leaves the upper half of the step's mask empty, as
    // in the other versions.
    __mmask16 recorded = 0;
    if (old != nullptr) {
      // e - e is 0 for a finite e and NaN otherwise.
      const __mmask16 notFinite = _mm512_cmp_ps_mask(_mm512_sub_ps(distances, distances),
                                                     _mm512_setzero_ps(), _CMP_UNORD_Q);
      recorded = notFinite | below16(distances, worst[0] + offset, tolerance) |
                 (sameFirst & below16(distances, worst[1] + offset, tolerance)) |
                 (sameSecond & below16(distances, worst[2] + offset, tolerance));
    }
    // Both masks are widened to 32 bits before the shift, and the shift binds tighter than the or:
    // pass fills bits 0 to 15 and recorded bits 16 to 31.
    masks[s] = uint32_t{pass} | uint32_t{recorded} << STEP_ROWS;
  }
}

// approximateDistance for eight rows.
__attribute__((target("avx2"))) __m256 distances8(const float* scores, const float* norms,
                                                  float queryNorm) {
  const __m256 score = _mm256_loadu_ps(scores);
  return _mm256_sub_ps(_mm256_add_ps(_mm256_loadu_ps(norms), _mm256_set1_ps(queryNorm)),
                       _mm256_add_ps(score, score));
}

// The first and second group ids of eight rows, from their interleaved pairs.
__attribute__((target("avx2"))) void splitGroups(const int32_t* groups, __m256i& firsts,
                                                 __m256i& seconds) {
  // Within each register of four rows, this moves the first groups to the lower half and the
  // second groups to the upper half.
  const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i a = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(groups)), order);
  const __m256i b = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(groups + 8)), order);
  // 0x20 joins the lower halves of a and b, which are the first groups of rows 0 to 3 and 4 to 7;
  // 0x31 joins the upper halves, the second groups. Row order is kept, so lane i still matches
  // distance i.
  firsts = _mm256_permute2x128_si256(a, b, 0x20);
  seconds = _mm256_permute2x128_si256(a, b, 0x31);
}

// The result has all bits of a lane set or clear, so it can be combined with the group comparisons
// by bitwise operations and reduced to one bit per lane at the end.
__attribute__((target("avx2"))) __m256 notAtLeast8(__m256 distances, float limit) {
  return _mm256_cmp_ps(distances, _mm256_set1_ps(limit), _CMP_NGE_UQ);
}

__attribute__((target("avx2"))) __m256 below8(__m256 distances, const float* worst,
                                              __m256 tolerance) {
  const __m256 threshold = _mm256_add_ps(_mm256_loadu_ps(worst), tolerance);
  return _mm256_cmp_ps(distances, threshold, _CMP_LT_OQ);
}

// One step of passingSteps, whose first row lies `offset` rows into old's tables.
__attribute__((target("avx2"))) uint32_t passingRowsAvx2(float* e, const float* norms,
                                                         const int32_t* groups,
                                                         const StepFilter& filter,
                                                         const OldRowRun* old, int64_t offset) {
  uint32_t bits = 0;
  // AVX2 registers hold eight floats, so a step takes two rounds: rows 0 to 7, then rows 8 to 15.
  for (int64_t half = 0; half < 2; ++half) {
    const __m256 distances = distances8(e + 8 * half, norms + 8 * half, filter.queryNorm);
    _mm256_storeu_ps(e + 8 * half, distances);
    __m256i firsts;
    __m256i seconds;
    // Eight rows take 16 ids, hence the stride of 16 here against 8 for the distances.
    splitGroups(groups + 16 * half, firsts, seconds);
    // The cast only reinterprets the integer comparison's bits as floats, for the bitwise
    // operations below; no value is converted.
    const __m256 sameFirst =
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(firsts, _mm256_set1_epi32(filter.firstGroup)));
    const __m256 sameSecond =
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(seconds, _mm256_set1_epi32(filter.secondGroup)));
    const __m256 pass = _mm256_or_ps(
        notAtLeast8(distances, filter.limit0),
        _mm256_or_ps(_mm256_and_ps(sameFirst, notAtLeast8(distances, filter.limit1)),
                     _mm256_and_ps(sameSecond, notAtLeast8(distances, filter.limit2))));
    // The move mask takes one bit per lane; the second half is shifted by 8, so its lane 2 lands
    // on bit 10, the bit of row 10.
    bits |= static_cast<uint32_t>(_mm256_movemask_ps(pass)) << (8 * half);
    if (old != nullptr) {
      const __m256 tolerance = _mm256_set1_ps(old->tolerance);
      // Infinity minus infinity is NaN, as is NaN minus NaN, and NaN is unordered with zero; a
      // finite distance gives 0 and is left out.
      const __m256 notFinite =
          _mm256_cmp_ps(_mm256_sub_ps(distances, distances), _mm256_setzero_ps(), _CMP_UNORD_Q);
      // The position in old's tables needs both the step's offset and the half's, while e and
      // norms need only the half's.
      const int64_t at = offset + 8 * half;
      const __m256 recorded = _mm256_or_ps(
          _mm256_or_ps(notFinite, below8(distances, old->worst[0] + at, tolerance)),
          _mm256_or_ps(
              _mm256_and_ps(sameFirst, below8(distances, old->worst[1] + at, tolerance)),
              _mm256_and_ps(sameSecond, below8(distances, old->worst[2] + at, tolerance))));
      // The shift is 16 for the first half and 24 for the second, above all the shortlist bits.
      bits |= static_cast<uint32_t>(_mm256_movemask_ps(recorded)) << (STEP_ROWS + 8 * half);
    }
  }
  return bits;
}

__attribute__((target("avx2"))) void passingStepsAvx2(float* e, const float* norms,
                                                      const int32_t* groups, int64_t steps,
                                                      const StepFilter& filter,
                                                      const OldRowRun* old, uint32_t* masks) {
  const StepFilter query = filter;  // copied, as in the AVX-512 version
  for (int64_t s = 0; s < steps; ++s) {
    const int64_t offset = s * STEP_ROWS;
    masks[s] = passingRowsAvx2(e + offset, norms + offset, groups + 2 * offset, query, old, offset);
  }
}

}  // namespace

// The arguments go from plain to widest, the order that the returned list promises; keep it the
// same as in the definition below.
std::vector<PassingSteps> passingStepsVersions() {
  return supportedVersions<PassingSteps>(passingStepsPlain, passingStepsAvx2, passingStepsAvx512);
}

// The choice is made while the program loads, so initialisers of globals in other source files
// must not call through this pointer: it may not be set yet.
const PassingSteps passingSteps =
    widestSupported<PassingSteps>(passingStepsPlain, passingStepsAvx2, passingStepsAvx512);

}  // namespace vecscan
