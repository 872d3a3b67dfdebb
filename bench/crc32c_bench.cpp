// The rows' digest: bytes per second of the way the pre-installer takes (the crc32 instruction
// where the processor has it) and of the table, over 1 MiB to 64 MiB held in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bundle/digest/crc32c.h"

namespace {

const std::vector<std::uint8_t>& Bytes(std::size_t size) {
  static std::vector<std::uint8_t> bytes;
  if (bytes.size() < size) {
    bytes.resize(size);
    std::uint32_t x = 1;
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  }
  return bytes;
}

template <std::uint32_t (*Crc)(const void*, std::size_t, std::uint32_t)>
void Digest(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t>& bytes = Bytes(size);
  for (auto _ : state) benchmark::DoNotOptimize(Crc(bytes.data(), size, 0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
  const bool table = Crc == bundle::digest::Crc32cByTable || !bundle::digest::HasCrc32Instruction();
  state.SetLabel(table ? "table" : "crc32 instruction");
}

BENCHMARK_TEMPLATE(Digest, bundle::digest::Crc32c)->RangeMultiplier(4)->Range(1 << 20, 64 << 20);
BENCHMARK_TEMPLATE(Digest, bundle::digest::Crc32cByTable)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
