// Speed of the packer at each level (MiB/s of input) on the benchmark inputs; the size of the
// compressed file is reported as a counter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "expand/hzl_format.h"
#include "pack/packer.h"

namespace {

using bench::BenchInputs;

void Pack(benchmark::State& state, std::size_t input, int level) {
  const auto& data = BenchInputs()[input].data;
  std::size_t packed = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> stream = pack::PackStream(data, level);
    packed = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["packed_bytes"] = static_cast<double>(packed + expand::HeaderSize);
}

const bool registered = [] {
  for (std::size_t i = 0; i < BenchInputs().size(); ++i) {
    const std::string name = BenchInputs()[i].name;
    for (int level = pack::MinLevel; level <= pack::MaxLevel; ++level) {
      benchmark::RegisterBenchmark(("Pack/" + name + "/-" + std::to_string(level)).c_str(), Pack, i,
                                   level)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
