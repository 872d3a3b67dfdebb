// Test inputs for the packer.
#include "tests/pack/pack_inputs.h"

#include <algorithm>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"

namespace pack_testing {

Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::uint32_t x = seed | 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

Bytes LicenceText() {
  const Bytes file = testing_support::ReadFileBytes(testing_support::TestDataDir() +
                                                    "/vectors/text_licenses.txt.hzl");
  const auto parts = expand::ParseCompressedFile(file);
  return parts ? expand::DecodeBuffer(parts->Stream, parts->Length).Bytes : Bytes{};
}

Bytes StructuredBinary(std::size_t size) {
  Bytes out;
  out.reserve(size + 4096);
  std::uint32_t x = 12345;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  static const char* const names[] = {"GetProcAddress", "LoadLibraryA",
                                      "kernel32.dll",   "std::vector<unsigned char>",
                                      "operator new",   "\x55\x8b\xec"};
  while (out.size() < size) {
    switch (next() % 5) {
      case 0:  // a table of increasing 32-bit offsets
        for (std::uint32_t v = next() % 65536, n = 0; n < 64; ++n, v += 4 + next() % 8)
          for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        break;
      case 1: {  // a record repeated with a changed byte here and there
        const Bytes record = RandomBytes(16 + next() % 48, next());
        for (int n = 0; n < 20; ++n) {
          Bytes copy = record;
          copy[next() % copy.size()] ^= static_cast<std::uint8_t>(next());
          out.insert(out.end(), copy.begin(), copy.end());
        }
        break;
      }
      case 2: {
        const std::string s = names[next() % 6];
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
        break;
      }
      case 3:
        out.insert(out.end(), next() % 300, 0);
        break;
      default: {
        const Bytes noise = RandomBytes(next() % 200, next());
        out.insert(out.end(), noise.begin(), noise.end());
      }
    }
  }
  out.resize(size);
  return out;
}

std::vector<NamedInput> RoundTripInputs(bool small) {
  const std::size_t scale = small ? 1 : 8;
  std::vector<NamedInput> inputs;
  inputs.push_back({"empty", {}});
  inputs.push_back({"one byte", {'A'}});
  inputs.push_back({"two bytes", {' ', ' '}});
  inputs.push_back({"zeros far longer than a match", Bytes(5000 * scale, 0)});
  inputs.push_back({"spaces like the pre-filled window", Bytes(997, ' ')});
  Bytes runs;
  for (int n = 0; n < 40; ++n)
    runs.insert(runs.end(), 61 + 37 * n, static_cast<std::uint8_t>('a' + n % 3));
  inputs.push_back({"runs of 61 bytes and more", runs});
  inputs.push_back({"incompressible", RandomBytes(12000 * scale, 7)});
  Bytes text = LicenceText();
  if (small) text.resize(40000);
  inputs.push_back({"text", text});
  inputs.push_back({"binary", StructuredBinary(small ? 30000 : 1500000)});
  // The same 4096 random bytes twice: the second copy lies exactly at the farthest distance.
  Bytes twice = RandomBytes(4096, 99);
  twice.insert(twice.end(), twice.begin(), twice.end());
  inputs.push_back({"repeat at the farthest distance", twice});
  // 4097 random bytes twice, just over twice the window: each byte of the second copy repeats
  // one a byte too far back, and nothing nearer matches, so any level that looks one byte past
  // the window finds a copy the decoder cannot make.
  Bytes beyond = RandomBytes(4097, 98);
  beyond.insert(beyond.end(), beyond.begin(), beyond.end());
  inputs.push_back({"repeat just beyond the farthest distance", beyond});
  return inputs;
}

}  // namespace pack_testing
