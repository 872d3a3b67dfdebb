// Fuzz target: the packer. The bytes after the first are packed at the level the first chooses
// (1-9) into a compressed file, which must expand again to exactly those bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "pack/packer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int level = pack::MinLevel + data[0] % (pack::MaxLevel - pack::MinLevel + 1);
  const auto input = std::span(data + 1, size - 1);
  const std::vector<std::uint8_t> file = pack::PackFile(input, level);
  const auto parts = expand::ParseCompressedFile(file);
  if (!parts || parts->Length != static_cast<std::int32_t>(input.size())) std::abort();
  const expand::DecodedBuffer out = expand::DecodeBuffer(parts->Stream, parts->Length);
  if (out.Damage || !std::equal(out.Bytes.begin(), out.Bytes.end(), input.begin(), input.end())) {
    std::abort();
  }
  return 0;
}
