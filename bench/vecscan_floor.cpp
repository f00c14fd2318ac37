// The compute floor of a vecscan job: the bare matrix product of all query rows against all
// rows, timed without reading the files. Usage: vecscan_floor VECTORS ROWS DIMS QUERIES_FILE
// (QUERIES_FILE: little-endian signed 64-bit query rows). Prints the product's seconds.
#include <cblas.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vecscan_floor VECTORS ROWS DIMS QUERIES_FILE\n");
    return 1;
  }
  const int64_t rows = std::atoll(argv[2]);
  const int64_t dims = std::atoll(argv[3]);
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  const size_t bytes = static_cast<size_t>(rows * dims) * sizeof(float);
  void* mapping = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (mapping == MAP_FAILED) return 1;
  const auto* vectors = static_cast<const float*>(mapping);
  std::ifstream queryFile(argv[4], std::ios::binary);
  std::vector<int64_t> queries;
  int64_t row = 0;
  while (queryFile.read(reinterpret_cast<char*>(&row), sizeof(row)))
    queries.push_back(row);
  const auto count = static_cast<int64_t>(queries.size());
  std::vector<float> a(static_cast<size_t>(count * dims));
  for (int64_t j = 0; j < count; ++j) {
    for (int64_t d = 0; d < dims; ++d)
      a[j * dims + d] = vectors[queries[j] * dims + d];
  }
  std::vector<float> c(static_cast<size_t>(count * rows));
  const auto start = std::chrono::steady_clock::now();
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(count),
              static_cast<int>(rows), static_cast<int>(dims), 1.0f, a.data(),
              static_cast<int>(dims), vectors, static_cast<int>(dims), 0.0f, c.data(),
              static_cast<int>(rows));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f\n", seconds);
  ::munmap(mapping, bytes);
  ::close(fd);
  return 0;
}
