// Fuzz target: the packer. The bytes after the first two are packed at the level the first chooses
// (1-9) into a compressed file, which must expand again to exactly those bytes. The second byte
// splits them into two files packed one after the other, as hzl pack -c writes them: decoded as hzl
// decodes, in pieces of the size that byte also chooses, the first stream must end exactly where
// the second file begins, and that file must expand to the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "pack/packer.h"

namespace {

// The stream of `file`, a compressed file of `input`, expanded in pieces of `piece` bytes: the
// bytes behind its end.
std::vector<std::uint8_t> ExpectExpandsTo(std::span<const std::uint8_t> file,
                                          std::span<const std::uint8_t> input, std::size_t piece) {
  const auto parts = expand::ParseCompressedFile(file);
  if (!parts || parts->Length != static_cast<std::int32_t>(input.size())) std::abort();
  const expand::DecodedBuffer out =
      expand::DecodeBufferInPieces(parts->Stream, parts->Length, piece);
  if (out.Damage || !std::equal(out.Bytes.begin(), out.Bytes.end(), input.begin(), input.end())) {
    std::abort();
  }
  return out.Rest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int level = pack::MinLevel + data[0] % (pack::MaxLevel - pack::MinLevel + 1);
  const auto input = std::span(data + 2, size - 2);
  const std::vector<std::uint8_t> file = pack::PackFile(input, level);
  const auto parts = expand::ParseCompressedFile(file);
  if (!parts || parts->Length != static_cast<std::int32_t>(input.size())) std::abort();
  const expand::DecodedBuffer out = expand::DecodeBuffer(parts->Stream, parts->Length);
  if (out.Damage || !std::equal(out.Bytes.begin(), out.Bytes.end(), input.begin(), input.end())) {
    std::abort();
  }

  const std::size_t split = std::min<std::size_t>(input.size(), data[1] * input.size() / 255);
  const std::size_t piece = 1 + data[1] % 16;
  const auto first = input.first(split);
  const auto second = input.subspan(split);
  std::vector<std::uint8_t> both = pack::PackFile(first, level);
  const std::vector<std::uint8_t> next = pack::PackFile(second, level);
  both.insert(both.end(), next.begin(), next.end());
  if (ExpectExpandsTo(both, first, piece) != next) std::abort();
  if (!ExpectExpandsTo(next, second, piece).empty()) std::abort();
  return 0;
}
