// vecscan's one policy for the BLAS library's threads: none of its own.
#pragma once

namespace vecscan {

// The matrix products are split among our own workers, each running the BLAS library
// single-threaded: its own threads would otherwise spin beside ours. The library is asked for
// one thread before it starts (see blas_threads.cpp); this stops any threads it has all the
// same. Thread-safe; only the first call does anything.
void useSingleThreadedBlas();

}  // namespace vecscan
