// The benchmark inputs, read or generated once.
#include "bench/bench_inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace bench {
namespace {

// Collects the benchmark inputs on the first request and keeps them for the rest of the process.
// Two come from files of the machine and are dropped when they come back empty, so a file that
// cannot be opened needs no error path; the third is computed and is there on every machine.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> Licences() {
  const std::filesystem::path folder = "/usr/share/common-licenses";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return {};
  std::vector<std::string> names;  // byte order of the names, as LC_ALL=C sorts them
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting keeps the concatenation the same from run
  // to run.
  std::sort(names.begin(), names.end());
  std::vector<std::uint8_t> all;
  for (const auto& name : names) {
    const auto part = ReadFile(folder / name);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Code-like bytes: a small instruction alphabet with varying operands, tables of increasing
// offsets and repeated strings.
std::vector<std::uint8_t> Generated(std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  // A fixed nonzero seed makes the bytes repeatable; from zero, the shifts and xors below would
  // yield zero forever.
  std::uint32_t x = 2463534242u;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  static const std::uint8_t opcodes[] = {0x48, 0x89, 0x8b, 0xe8, 0x0f,
                                         0x85, 0x74, 0xc3, 0x41, 0xff};
  while (out.size() < size) {
    const std::uint32_t r = next();
    if (r % 16 == 0) {
      // 32 little-endian values, 128 bytes, each 8 to 31 above the one before; v starts below
      // 2^24, so it cannot wrap.
      for (std::uint32_t v = r >> 8, n = 0; n < 32; ++n, v += 8 + next() % 24) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
      }
    } else if (r % 16 == 1) {
      static const char text[] = "std::basic_string<char>::_M_construct";
      // sizeof counts the terminating zero, so each copy adds 38 bytes.
      out.insert(out.end(), text, text + sizeof text);
    } else {
      out.push_back(opcodes[r % 10]);
      out.push_back(opcodes[(r >> 4) % 10]);
      if (r & 0x100) out.push_back(static_cast<std::uint8_t>(r >> 16));
    }
  }
  // The last item may overshoot, by up to 127 bytes after a table, and is cut here.
  out.resize(size);
  return out;
}

}  // namespace

const std::vector<BenchInput>& BenchInputs() {
  static const std::vector<BenchInput> inputs = [] {
    std::vector<BenchInput> list;
    auto cmake = ReadFile("/usr/bin/cmake");
    if (!cmake.empty()) list.push_back({"cmake", std::move(cmake)});
    auto licences = Licences();
    if (!licences.empty()) list.push_back({"licences", std::move(licences)});
    list.push_back({"generated", Generated(4 << 20)});
    return list;
  }();
  return inputs;
}

}  // namespace bench
