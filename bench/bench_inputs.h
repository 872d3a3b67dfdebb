// Inputs of the benchmarks: files every machine here has, and a generated one, so that no data
// has to be fetched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct BenchInput {
  std::string name;
  std::vector<std::uint8_t> data;
};

// /usr/bin/cmake, the concatenated licence texts of /usr/share/common-licenses (in C order), and
// 4 MiB of generated executable-like data. Inputs missing on this machine are left out.
const std::vector<BenchInput>& BenchInputs();

}  // namespace bench
