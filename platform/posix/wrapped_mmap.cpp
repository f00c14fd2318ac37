// Large anonymous mappings of a program linked with --wrap=mmap, advised for 2 MiB pages.
//
// vecscan's BLAS library maps a buffer per calling thread for packing its operands and fills it in
// 4 KiB pages; on a virtual machine each first touch of such a page costs over ten microseconds,
// some fifty milliseconds of CPU time for the buffers of eight workers. The program is linked with
// --wrap=mmap, so that the library's calls (linked in statically) reach this function first.
#include <sys/mman.h>

#include <cstddef>

extern "C" {

void* __real_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);

void* __wrap_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  constexpr size_t HUGE_PAGE = size_t{1} << 21;
  void* mapped = __real_mmap(address, length, protection, flags, fd, offset);
  const bool privateMemory =
      (flags & (MAP_ANONYMOUS | MAP_PRIVATE)) == (MAP_ANONYMOUS | MAP_PRIVATE);
  const bool writable = (protection & PROT_WRITE) != 0;
  // Only advice: where huge pages are off or scarce, the memory is plain pages.
  if (mapped != MAP_FAILED && privateMemory && writable && length >= HUGE_PAGE)
    ::madvise(mapped, length, MADV_HUGEPAGE);
  return mapped;
}

}  // extern "C"
