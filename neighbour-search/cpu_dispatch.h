// Picks, once, the widest version of a routine that this CPU runs. Chosen by ordinary static
// initialisers rather than load-time resolvers, which run before sanitiser runtimes are ready.
#pragma once

namespace vecscan {

template <typename Routine>
Routine widestSupported(Routine plain, Routine avx2, Routine avx512) {
  __builtin_cpu_init();  // this may run among the static initialisers
  if (__builtin_cpu_supports("avx512f")) return avx512;
  if (__builtin_cpu_supports("avx2")) return avx2;
  return plain;
}

}  // namespace vecscan
