// The step filter of the block scan: which of 16 rows may enter one of a query's shortlists or,
// for old rows, be recorded as candidates for their stored lists.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vecscan {

// The rows a scan step looks at together: a row needs the scalar path only when it may enter
// one of the shortlists, and vector instructions test that for all of them at once.
inline constexpr int64_t STEP_ROWS = 16;

// The query's side of a step: the limits of its three shortlists (NaN: no limit), its groups and
// its squared norm.
struct StepFilter {
  float limit0, limit1, limit2;
  int32_t firstGroup, secondGroup;
  float queryNorm;
};

// The approximate distance of a row from the query, from their dot product and squared norms.
// Every version of the step filter computes it in this order, so all give the same bits.
inline float approximateDistance(float score, float rowNorm, float queryNorm) {
  return (rowNorm + queryNorm) - (score + score);
}

// The stored thresholds of a run of old rows: worst[l] points at the entry of the run's first
// row in list l's table of worst distances; tolerance is the query's.
struct OldRowRun {
  std::array<const float*, 3> worst;
  float tolerance;
};

// For each of `steps` consecutive steps (step s: rows 16s ..< 16s + 16 of the arguments, and of
// old's tables), first turns the step's dot products e[i] with the query into approximate
// distances in place (approximateDistance, with row i's squared norm norms[i]), then sets in
// masks[s] bit i when row i of the step may enter a shortlist: !(e[i] >= limit0), or it shares
// the first (second) group and !(e[i] >= limit1) (!(e[i] >= limit2)). groups: 2 ids per row,
// first and second of each. With `old`, bit STEP_ROWS + i is set when row i may be recorded for
// a stored list l: e[i] < worst[l][i] + tolerance or e[i] not finite, for list 1 (2) only when it
// shares the first (second) group; apart, so that rows that only the shortlists take are not
// tested again for the stored lists. Doing both in one go keeps the distances in registers for
// the tests, and a run of steps in one call keeps the query's side in registers across them.
using PassingSteps = void (*)(float* e, const float* norms, const int32_t* groups, int64_t steps,
                              const StepFilter& filter, const OldRowRun* old, uint32_t* masks);

// The versions this CPU can run, plain first, widest last; all give the same bits.
std::vector<PassingSteps> passingStepsVersions();

// The widest version this CPU can run.
extern const PassingSteps passingSteps;

}  // namespace vecscan
