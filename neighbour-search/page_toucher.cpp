// Background touching of a read-only mapping.
#include "neighbour-search/page_toucher.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"

namespace vecscan {
namespace {

constexpr int64_t PIECE_BYTES = int64_t{1} << 21;
constexpr int64_t PAGE_BYTES = 4096;

// Reads one byte in every page of [first, first + count), through a volatile pointer so that
// the reads happen.
void touch(const std::byte* first, int64_t count) {
  const volatile std::byte* bytes = first;
  for (int64_t offset = 0; offset < count; offset += PAGE_BYTES)
    (void)bytes[offset];
  if (count > 0) (void)bytes[count - 1];
}

}  // namespace

PageToucher::PageToucher(std::span<const std::byte> bytes, unsigned threads)
    : bytes_(bytes),
      pieces_((static_cast<int64_t>(bytes.size()) + PIECE_BYTES - 1) / PIECE_BYTES),
      done_(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(pieces_))) {
  for (unsigned i = 0; i < threads && pieces_ > 0; ++i)
    threads_.emplace_back([this] { touchPieces(); });
}

PageToucher::~PageToucher() {
  {
    const std::lock_guard lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
  }
  stop_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

void PageToucher::touchPieces() {
  for (int64_t claimed = claimed_.fetch_add(1, std::memory_order_relaxed); claimed < pieces_;
       claimed = claimed_.fetch_add(1, std::memory_order_relaxed)) {
    if (stopping_.load(std::memory_order_relaxed)) break;
    const int64_t piece = pieces_ - 1 - claimed;
    const int64_t offset = piece * PIECE_BYTES;
    const int64_t count = std::min(PIECE_BYTES, static_cast<int64_t>(bytes_.size()) - offset);
    const std::byte* first = bytes_.data() + offset;
    // One call maps the piece's whole pages where the system offers it, sparing a trap per few
    // pages; the touching below maps whatever is left.
    platform::populateForReading(first, first + count);
    touch(first, count);
    done_[static_cast<size_t>(piece)].store(true, std::memory_order_release);
  }
  // Idle until stopped: when the process ends early (the host closing our input), thread
  // checkers report a thread that has ended without being joined as leaked.
  std::unique_lock lock(mutex_);
  stop_.wait(lock, [this] { return stopping_.load(std::memory_order_relaxed); });
}

bool PageToucher::touched(int64_t offset, int64_t count) const {
  if (count <= 0) return true;
  if (offset < 0 || offset + count > static_cast<int64_t>(bytes_.size())) return false;
  const int64_t last = (offset + count - 1) / PIECE_BYTES;
  for (int64_t piece = offset / PIECE_BYTES; piece <= last; ++piece) {
    if (!done_[static_cast<size_t>(piece)].load(std::memory_order_acquire)) return false;
  }
  return true;
}

}  // namespace vecscan
