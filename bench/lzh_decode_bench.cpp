// Decoder speed in MiB/s of output: the decoder core with in-memory callbacks, on the reference
// streams and on any "!HZL" files named in LZH_BENCH_FILES (colon-separated), for example
// /usr/bin/cmake packed by hzl. The plain step-by-step decoder of the tests runs beside it as the
// baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "expand/lzh_decode_loop.h"
#include "tests/expand/reference_decoder.h"

namespace {

struct Stream {
  std::string name;
  std::vector<std::uint8_t> stream;  // the bit stream, behind the header
  std::int32_t count = 0;
};

bool Load(const std::string& path, Stream& s) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  const auto parts = expand::ParseCompressedFile(file);
  if (!parts) return false;
  s.stream.assign(parts->Stream.begin(), parts->Stream.end());
  s.count = parts->Length;
  s.name = path.substr(path.find_last_of('/') + 1);
  return s.count > 0;
}

std::vector<Stream> Streams() {
  std::vector<std::string> paths;
  for (const char* name : {"text_licenses.txt.hzl", "random_64k.bin.hzl", "zeros_1m.bin.hzl"}) {
    paths.push_back(std::string(LZH_BENCH_VECTORS) + "/" + name);
  }
  if (const char* extra = std::getenv("LZH_BENCH_FILES")) {
    std::string list = extra;
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start) paths.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  std::vector<Stream> streams;
  for (const std::string& path : paths) {
    Stream s;
    if (Load(path, s)) streams.push_back(std::move(s));
  }
  return streams;
}

// DecodeBuffer's own procedures, with the output obtained once outside the timed loop.
template <bool Plain>
void Decode(benchmark::State& state, const Stream& s) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(s.count));
  for (auto _ : state) {
    expand::MemoryReader read(s.stream);
    expand::MemoryWriter write(out.data());
    if constexpr (Plain) {
      benchmark::DoNotOptimize(expand::reference::Decode(s.count, read, write));
    } else {
      benchmark::DoNotOptimize(expand::LzhDecodeWith(s.count, read, write));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * s.count);
}

const bool registered = [] {
  static const std::vector<Stream> streams = Streams();
  for (const Stream& s : streams) {
    benchmark::RegisterBenchmark(("LzhDecode/" + s.name).c_str(), Decode<false>, s);
    benchmark::RegisterBenchmark(("PlainDecode/" + s.name).c_str(), Decode<true>, s);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
