// Parsing the input into literals and matches, and coding them.
#include "pack/packer.h"

#include <algorithm>
#include <string>

#include "expand/file_expansion.h"
#include "pack/hash_chain.h"
#include "pack/lzh_encoder.h"
#include "pack/window.h"

namespace pack {
namespace {

using expand::MaxMatch;
using expand::MinMatch;

// Greedy parsing: at every position the longest match the finder sees, else a literal.
void ParseGreedy(const Window& window, int maxChain, LzhEncoder& encoder,
                 std::vector<Item>* items) {
  HashChainFinder finder(window);
  const std::uint8_t* const data = window.Data();
  const std::int64_t end = window.End();
  std::int64_t p = Window::Begin();
  while (p < end) {
    const int maxLength = static_cast<int>(std::min<std::int64_t>(MaxMatch, end - p));
    const Match m = finder.Find(p, maxLength, maxChain);
    if (m.length >= MinMatch) {
      encoder.Match(m.length, m.distance);
      if (items) items->push_back({p - Window::Begin(), m.length, m.distance});
      for (const std::int64_t stop = p + m.length; p < stop; ++p) finder.Insert(p);
    } else {
      encoder.Literal(data[p]);
      if (items) items->push_back({p - Window::Begin(), 0, 0});
      finder.Insert(p);
      ++p;
    }
  }
}

}  // namespace

void CheckPackSize(std::uint64_t size) {
  if (size > MaxPackInput) {
    throw EPackError("input of " + std::to_string(size) +
                     " bytes is too large: the format holds at most 2147483647");
  }
}

std::vector<std::uint8_t> PackStream(std::span<const std::uint8_t> input, int level,
                                     std::vector<Item>* items) {
  CheckPackSize(input.size());
  if (level < MinLevel || level > MaxLevel) {
    throw EPackError("level " + std::to_string(level) + " is not between 1 and 9");
  }
  const Window window(input);
  LzhEncoder encoder;
  encoder.Reserve(input.size() / 2 + 16);
  ParseGreedy(window, 64, encoder, items);
  return encoder.Finish();
}

std::vector<std::uint8_t> PackFile(std::span<const std::uint8_t> input, int level) {
  std::vector<std::uint8_t> stream = PackStream(input, level);
  std::vector<std::uint8_t> file;
  file.reserve(8 + stream.size());
  for (int i = 0; i < 4; ++i)
    file.push_back(static_cast<std::uint8_t>(expand::CompressedMagic >> (8 * i)));
  const auto length = static_cast<std::uint32_t>(input.size());
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

}  // namespace pack
