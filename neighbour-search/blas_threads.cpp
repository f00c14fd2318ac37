// The BLAS library kept to the calling thread, from before it starts to the first product.
#include "neighbour-search/blas_threads.h"

#include <cblas.h>

#include <cstdlib>
#include <mutex>

// OpenBLAS's pthreads build starts its own threads when it loads, and they spin (yielding)
// for a while before they sleep, taking cores from our workers. Lowering the thread count
// does not stop them; this routine of the library does (it starts them again if ever needed).
// Weak: a build of the library without it simply keeps its threads.
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));

namespace vecscan {
namespace {

// The library reads its thread count from the environment when it starts, before main, and
// would start a thread per CPU that vecscan never uses. This runs before the library's
// start-up: a constructor of priority 101 comes before those of default priority in a
// statically linked program. It is linked in with useSingleThreadedBlas, which the search calls.
[[gnu::constructor(101)]] void askBlasForOneThread() {
  ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
}

}  // namespace

void useSingleThreadedBlas() {
  // Once only: a second call costs milliseconds, the library starting its threads again.
  static std::once_flag once;
  std::call_once(once, [] {
    openblas_set_num_threads(1);
    if (blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
  });
}

}  // namespace vecscan
