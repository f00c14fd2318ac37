// Background touching of a read-only mapping, so that later passes read it without faults.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace vecscan {

// Touches every page of `bytes` on its own threads, in pieces of 2 MiB from the last piece to
// the first, and tells which pieces are done. On a virtual machine the first touch of each
// page of a mapping traps to the hypervisor, whose page-table lock serialises such traps, so
// a few threads touching the file in the background cost far less than the search's workers
// faulting on every page at once. Until a piece is done its bytes are best read with a copy.
class PageToucher {
 public:
  PageToucher(std::span<const std::byte> bytes, unsigned threads);
  PageToucher(const PageToucher&) = delete;
  PageToucher& operator=(const PageToucher&) = delete;
  ~PageToucher();  // stops at the next piece and joins the threads

  // True when bytes [offset, offset + count) lie within the bytes, in pieces already touched.
  bool touched(int64_t offset, int64_t count) const;

 private:
  void touchPieces();

  std::span<const std::byte> bytes_;
  int64_t pieces_ = 0;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<int64_t> claimed_{0};  // pieces handed out, counted from the last
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable stop_;  // signalled with stopping_ set under mutex_
  std::vector<std::thread> threads_;
};

}  // namespace vecscan
