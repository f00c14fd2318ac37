// The start-up sequence of vecscan, its checks, and the writing of the answer.
#include "neighbour-search/vecscan.h"

#include <cstring>
#include <string>

#include "neighbour-search/answer.h"
#include "neighbour-search/job.h"
#include "neighbour-search/lists_file.h"
#include "neighbour-search/search.h"
#include "platform/files.h"

namespace vecscan {
namespace {

constexpr std::string_view BAD_JOB = "bad job";
constexpr std::string_view VECTORS_SHORT = "vectors file too short";
constexpr std::string_view GROUPS_SHORT = "groups file too short";
constexpr std::string_view LISTS_SHORT = "lists file too short";
constexpr std::string_view LISTS_COUNT = "lists file has a count above its list length";
constexpr std::string_view CANNOT_WRITE = "can't write the answer";

// The input files of a job, open for the whole search.
struct LoadedFiles {
  platform::FileBytes vectors;
  LargeVector<int32_t> groups;
  std::optional<platform::FileBytes> lists;
};

// The files the job names, in the order vectors, groups, lists, each checked for size before
// anything is allocated for the job: a short job line may name sizes far beyond memory. On
// failure the status is stored in failure.
std::optional<LoadedFiles> loadFiles(const Job& job, platform::Streams& io, int& failure) {
  LoadedFiles files;
  const int64_t vectorBytes = job.rows * job.dims * 4;
  std::optional<platform::FileBytes> vectors = platform::FileBytes::open(job.vectors);
  if (!vectors || static_cast<int64_t>(vectors->bytes().size()) < vectorBytes) {
    failure = fail(io, VECTORS_SHORT, EXIT_FILES);
    return std::nullopt;
  }
  files.vectors = std::move(*vectors);
  const int64_t groupBytes = job.rows * 8;
  const std::optional<platform::InputFile> groups = platform::InputFile::open(job.groups);
  if (!groups || groups->size() < groupBytes) {
    failure = fail(io, GROUPS_SHORT, EXIT_FILES);
    return std::nullopt;
  }
  if (job.reverseUpTo >= 1) {
    const int64_t listBytes = job.reverseUpTo * listsRecordBytes(job.k);
    // A lists file that is not named or cannot be read counts as empty.
    if (job.lists) files.lists = platform::FileBytes::open(*job.lists);
    const int64_t held = files.lists ? static_cast<int64_t>(files.lists->bytes().size()) : 0;
    if (held < listBytes) {
      failure = fail(io, LISTS_SHORT, EXIT_FILES);
      return std::nullopt;
    }
  }
  files.groups.resize(static_cast<size_t>(2 * job.rows));
  if (!groups->readPrefix(std::as_writable_bytes(std::span(files.groups)))) {
    failure = fail(io, GROUPS_SHORT, EXIT_FILES);
    return std::nullopt;
  }
  return files;
}

SearchInput inputOf(const Job& job, const LoadedFiles& files) {
  SearchInput input;
  input.D = job.dims;
  input.N = job.rows;
  input.K = {job.k[0], job.k[1], job.k[2]};
  input.reverseUpTo = job.reverseUpTo;
  input.recordBytes = listsRecordBytes(job.k);
  input.vectors = {reinterpret_cast<const float*>(files.vectors.bytes().data()),
                   static_cast<size_t>(job.rows * job.dims)};
  input.groups = files.groups;
  if (!wideRows(job.dims)) {
    input.copyVectors = [&files](int64_t offset, std::span<std::byte> out) {
      files.vectors.copyOut(offset, out);
    };
    input.copyVectorPieces = [&files](std::span<const platform::BytePiece> pieces) {
      files.vectors.copyPieces(pieces);
    };
  }
  if (files.lists) {
    input.listData = files.lists->bytes();
    input.copyListData = [&files](int64_t offset, std::span<std::byte> out) {
      files.lists->copyOut(offset, out);
    };
  }
  return input;
}

// Writes the answer beside out under a temporary name of this run's own, then renames it to
// out. A failed rename fails the job too: the host must not take an old file at out for this
// run's answer. Whatever fails, no temporary file is left behind.
bool writeAnswer(const std::string& out, std::span<const int64_t> queryRows,
                 const SearchResult& result) {
  return platform::writeFileReplacing(out, [&](const platform::ByteSink& sink) {
    return encodeAnswer(queryRows, result.lists, result.splices, sink);
  });
}

int runJob(const Job& job, platform::Streams& io, const SearchOptions& options) {
  int failure = EXIT_DONE;
  const std::optional<LoadedFiles> files = loadFiles(job, io, failure);
  if (!files) return failure;
  // A file cut short while the job runs makes a read of its mapping fault; the program's
  // SIGBUS handler then ends the run with the file's message.
  const platform::MappingGuard vectorsGuard(files->vectors.bytes(), VECTORS_SHORT.data());
  const platform::MappingGuard listsGuard(
      files->lists ? files->lists->bytes() : std::span<const std::byte>{}, LISTS_SHORT.data());
  const std::vector<int64_t> queryRows = queryRowsOf(job);
  const SearchInput input = inputOf(job, *files);
  WorkerPool workers(options.threads);
  const std::optional<OldRowTables> tables = readOldRowTables(input, workers);
  if (!tables) return fail(io, LISTS_COUNT, EXIT_FILES);
  const ProgressReport progress = [&io](int64_t finished, int64_t total) {
    io.out.write("progress " + std::to_string(finished) + " " + std::to_string(total) + "\n");
  };
  const SearchResult result = search(input, *tables, queryRows, options, workers, progress);
  if (!writeAnswer(job.out, queryRows, result)) return fail(io, CANNOT_WRITE, EXIT_FILES);
  io.out.write("done\n");
  return EXIT_DONE;
}

}  // namespace

int fail(platform::Streams& io, std::string_view message, int status) {
  io.err.write(std::string(message) + "\n");
  return status;
}

int run(std::optional<std::string_view> jobLine, platform::Streams& io,
        const std::function<void()>& startStdinWatcher, const SearchOptions& options) {
  if (!jobLine) return fail(io, BAD_JOB);
  const std::optional<Job> job = decodeJob(*jobLine);
  if (!job) return fail(io, BAD_JOB);
  startStdinWatcher();
  if (!jobWithinLimits(*job)) return fail(io, BAD_JOB);
  return runJob(*job, io, options);
}

}  // namespace vecscan
