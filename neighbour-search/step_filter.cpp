// The step filter in three versions: plain, AVX2 and AVX-512, the widest the CPU runs chosen
// at load time.
#include "neighbour-search/step_filter.h"

#include <immintrin.h>

namespace vecscan {
namespace {

uint32_t passingRowsPlain(const float* e, const int32_t* groups, const StepFilter& filter) {
  uint32_t bits = 0;
  for (int64_t i = 0; i < STEP_ROWS; ++i) {
    const bool pass = !(e[i] >= filter.limit0) ||
                      (groups[2 * i] == filter.firstGroup && !(e[i] >= filter.limit1)) ||
                      (groups[2 * i + 1] == filter.secondGroup && !(e[i] >= filter.limit2));
    bits |= static_cast<uint32_t>(pass) << i;
  }
  return bits;
}

// _CMP_NGE_UQ is !(a >= b), true for NaN, as in the plain version.
__attribute__((target("avx512f"))) uint32_t passingRowsAvx512(const float* e, const int32_t* groups,
                                                              const StepFilter& filter) {
  const __m512 distances = _mm512_loadu_ps(e);
  const __m512i low = _mm512_loadu_si512(groups);
  const __m512i high = _mm512_loadu_si512(groups + STEP_ROWS);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i firsts = _mm512_permutex2var_epi32(low, even, high);
  const __m512i seconds = _mm512_permutex2var_epi32(low, odd, high);
  const __mmask16 below0 =
      _mm512_cmp_ps_mask(distances, _mm512_set1_ps(filter.limit0), _CMP_NGE_UQ);
  const __mmask16 below1 =
      _mm512_cmp_ps_mask(distances, _mm512_set1_ps(filter.limit1), _CMP_NGE_UQ);
  const __mmask16 below2 =
      _mm512_cmp_ps_mask(distances, _mm512_set1_ps(filter.limit2), _CMP_NGE_UQ);
  const __mmask16 sameFirst = _mm512_cmpeq_epi32_mask(firsts, _mm512_set1_epi32(filter.firstGroup));
  const __mmask16 sameSecond =
      _mm512_cmpeq_epi32_mask(seconds, _mm512_set1_epi32(filter.secondGroup));
  return static_cast<uint32_t>(below0 | (sameFirst & below1) | (sameSecond & below2));
}

// Eight rows of the step: their first and second group ids, gathered from the interleaved pairs.
__attribute__((target("avx2"))) void splitGroups(const int32_t* groups, __m256i& firsts,
                                                 __m256i& seconds) {
  const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i a = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(groups)), order);
  const __m256i b = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(groups + 8)), order);
  firsts = _mm256_permute2x128_si256(a, b, 0x20);
  seconds = _mm256_permute2x128_si256(a, b, 0x31);
}

__attribute__((target("avx2"))) uint32_t passingRowsAvx2(const float* e, const int32_t* groups,
                                                         const StepFilter& filter) {
  uint32_t bits = 0;
  for (int half = 0; half < 2; ++half) {
    const __m256 distances = _mm256_loadu_ps(e + 8 * half);
    __m256i firsts;
    __m256i seconds;
    splitGroups(groups + 16 * half, firsts, seconds);
    const __m256 below0 = _mm256_cmp_ps(distances, _mm256_set1_ps(filter.limit0), _CMP_NGE_UQ);
    const __m256 below1 = _mm256_cmp_ps(distances, _mm256_set1_ps(filter.limit1), _CMP_NGE_UQ);
    const __m256 below2 = _mm256_cmp_ps(distances, _mm256_set1_ps(filter.limit2), _CMP_NGE_UQ);
    const __m256 sameFirst =
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(firsts, _mm256_set1_epi32(filter.firstGroup)));
    const __m256 sameSecond =
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(seconds, _mm256_set1_epi32(filter.secondGroup)));
    const __m256 pass = _mm256_or_ps(
        below0, _mm256_or_ps(_mm256_and_ps(sameFirst, below1), _mm256_and_ps(sameSecond, below2)));
    bits |= static_cast<uint32_t>(_mm256_movemask_ps(pass)) << (8 * half);
  }
  return bits;
}

}  // namespace

std::vector<PassingRows> passingRowsVersions() {
  __builtin_cpu_init();  // this may run among the static initialisers
  std::vector<PassingRows> versions = {passingRowsPlain};
  if (__builtin_cpu_supports("avx2")) versions.push_back(passingRowsAvx2);
  if (__builtin_cpu_supports("avx512f")) versions.push_back(passingRowsAvx512);
  return versions;
}

const PassingRows passingRows = passingRowsVersions().back();

}  // namespace vecscan
