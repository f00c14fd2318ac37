// Picks, once, the widest version of a routine that this CPU runs. Chosen by ordinary static
// initialisers rather than load-time resolvers, which run before sanitiser runtimes are ready.
#pragma once

#include <vector>

namespace vecscan {

template <typename Routine>
Routine widestSupported(Routine plain, Routine avx2, Routine avx512) {
  __builtin_cpu_init();  // this may run among the static initialisers
  if (__builtin_cpu_supports("avx512f")) return avx512;
  if (__builtin_cpu_supports("avx2")) return avx2;
  return plain;
}

// The versions this CPU runs, plain first, widest last, each once (a routine with no version of
// its own for a width passes the narrower one again): tests check that they agree.
template <typename Routine>
std::vector<Routine> supportedVersions(Routine plain, Routine avx2, Routine avx512) {
  __builtin_cpu_init();
  std::vector<Routine> versions = {plain};
  if (__builtin_cpu_supports("avx2") && avx2 != versions.back()) versions.push_back(avx2);
  if (__builtin_cpu_supports("avx512f") && avx512 != versions.back()) versions.push_back(avx512);
  return versions;
}

}  // namespace vecscan
