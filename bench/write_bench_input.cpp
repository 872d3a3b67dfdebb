// write_bench_input NAME OUT: writes the benchmark input NAME (cmake, licences or generated, as
// pack_benchmark names them) to the file OUT, so that hzl and stat can measure it.
#include <cstdio>
#include <fstream>

#include "bench/bench_inputs.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: write_bench_input NAME OUT\n", stderr);
    return 2;
  }
  for (const bench::BenchInput& input : bench::BenchInputs()) {
    if (input.name != argv[1]) continue;
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data.data()),
              static_cast<std::streamsize>(input.data.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "%s: no such benchmark input\n", argv[1]);
  return 1;
}
