// The vecscan program: one job from standard input, the search, the answer file, "done".
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "neighbour-search/kernel.h"
#include "platform/streams.h"

namespace vecscan {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_BAD_JOB = 2;
inline constexpr int EXIT_FILES = 3;

// The message that ends a run whose memory ran out, with EXIT_FILES. Allocations fail on any
// thread, deep in the search, so the program's new-handler ends the process at once with it
// (main.cpp): neither the heap nor the search's large tables throw.
inline constexpr std::string_view OUT_OF_MEMORY = "out of memory";

// Writes the message and a line feed to standard error; gives the exit status to end with.
int fail(platform::Streams& io, std::string_view message, int status = EXIT_BAD_JOB);

// The whole program after the job line has been read. jobLine is absent when standard input
// ended before any line. startStdinWatcher is called once the line decodes as a job (the
// program's watcher ends the process when standard input closes). Returns the exit status.
int run(std::optional<std::string_view> jobLine, platform::Streams& io,
        const std::function<void()>& startStdinWatcher, const SearchOptions& options = {});

}  // namespace vecscan
