// Parsing the input into literals and matches, and coding them.
#include "pack/packer.h"

#include <algorithm>
#include <string>

#include "expand/hzl_format.h"
#include "pack/lzh_encoder.h"
#include "pack/parsers.h"
#include "pack/window.h"

namespace pack {
namespace {

enum class Parser { Greedy, Lazy, Optimal };

struct LevelSettings {
  Parser parser;
  int search;  // hash-chain candidates or tree nodes per position
  int good;    // lazy: a match this long is taken at once
  OptimalSettings optimal;
};

// Measured on binaries and text (see bench/README.md); each level is smaller than the one before.
constexpr LevelSettings Levels[MaxLevel + 1] = {
    {},
    {Parser::Greedy, 8, 0, {}},
    {Parser::Greedy, 32, 0, {}},
    {Parser::Lazy, 16, 16, {}},
    {Parser::Lazy, 64, 32, {}},
    {Parser::Lazy, 256, 60, {}},
    {Parser::Optimal, 0, 0, {16, 4096, 32}},
    {Parser::Optimal, 0, 0, {32, 4096, 48}},
    {Parser::Optimal, 0, 0, {64, 4096, 60}},
    {Parser::Optimal, 0, 0, {256, 4096, 60}},
};

}  // namespace

void CheckPackSize(std::uint64_t size) {
  if (size > MaxPackInput) {
    throw EPackError("input of " + std::to_string(size) +
                     " bytes is too large: the format holds at most 2147483647");
  }
}

std::vector<std::uint8_t> PackStream(std::span<const std::uint8_t> input, int level,
                                     std::vector<Item>* items, const ProgressFn& progress) {
  CheckPackSize(input.size());
  if (level < MinLevel || level > MaxLevel) {
    throw EPackError("level " + std::to_string(level) + " is not between 1 and 9");
  }
  const Window window(input);
  LzhEncoder encoder;
  encoder.Reserve(input.size() / 2 + 16);
  ItemSink sink(encoder, items, progress);
  const LevelSettings& settings = Levels[level];
  switch (settings.parser) {
    case Parser::Greedy:
      ParseGreedy(window, settings.search, sink);
      break;
    case Parser::Lazy:
      ParseLazy(window, settings.search, settings.good, sink);
      break;
    case Parser::Optimal:
      ParseOptimal(window, settings.optimal, sink);
      break;
  }
  return encoder.Finish();
}

std::vector<std::uint8_t> PackFile(std::span<const std::uint8_t> input, int level,
                                   const ProgressFn& progress) {
  const std::vector<std::uint8_t> stream = PackStream(input, level, nullptr, progress);
  return expand::MakeCompressedFile(static_cast<std::int32_t>(input.size()), stream);
}

}  // namespace pack
