// The rows' digest on its own, for a system without Google Benchmark (the Windows build under
// Wine): GB/s of the way the pre-installer takes over 1 MiB to 64 MiB, the best of 9 rounds each.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bundle/digest/crc32c.h"

int main() {
  std::vector<std::uint8_t> bytes(std::size_t{64} << 20);
  std::uint32_t x = 1;
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  std::printf("way: %s\n", bundle::digest::HasCrc32Instruction() ? "crc32 instruction" : "table");
  for (std::size_t size = std::size_t{1} << 20; size <= bytes.size(); size *= 4) {
    double best = 0;
    std::uint32_t crc = 0;
    for (int round = 0; round < 9; ++round) {
      const auto start = std::chrono::steady_clock::now();
      crc ^= bundle::digest::Crc32c(bytes.data(), size, 0);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (took.count() > 0 && size / took.count() > best) best = size / took.count();
    }
    std::printf("%3zu MiB: %5.2f GB/s (%08x)\n", size >> 20, best / 1e9,
                static_cast<unsigned>(crc));
  }
  return 0;
}
