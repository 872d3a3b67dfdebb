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
  int search;      // hash-chain candidates or tree nodes per position
  int good;        // lazy: a match this long is taken at once
  int chainBytes;  // hash chains: the bytes that their positions share (see HashChainFinder)
  OptimalSettings optimal;
};

// Measured on binaries and text (see bench/README.md): a higher level is slower and makes a file
// no larger, though the top levels often give the same size. The greedy levels search chains of
// four alike bytes: for the same time they find longer matches than many more candidates of
// three bytes would (on PE DLLs 48 of them give 1.1-1.8% smaller files than 8 of three bytes,
// in 1.06-1.09 of the time).
constexpr LevelSettings Levels[MaxLevel + 1] = {
    {},
    {Parser::Greedy, 48, 0, 4, {}},
    {Parser::Greedy, 64, 0, 4, {}},
    {Parser::Lazy, 16, 16, 3, {}},
    {Parser::Lazy, 64, 32, 3, {}},
    {Parser::Lazy, 256, 60, 3, {}},
    {Parser::Optimal, 0, 0, 0, {16, 4096, 32}},
    {Parser::Optimal, 0, 0, 0, {32, 4096, 48}},
    {Parser::Optimal, 0, 0, 0, {64, 4096, 60}},
    {Parser::Optimal, 0, 0, 0, {256, 4096, 60}},
};

// Each block of the priced parse, with the match that may end it and the positions that match
// enters, is read within the window's lookahead.
static_assert([] {
  for (const LevelSettings& settings : Levels) {
    if (2 * settings.optimal.blockLength + 2 * expand::MaxMatch + Window::Padding >
        Window::Lookahead)
      return false;
  }
  return true;
}());

}  // namespace

void CheckPackSize(std::uint64_t size) {
  if (size > MaxPackInput) {
    throw EPackError("input of " + std::to_string(size) +
                     " bytes is too large: the format holds at most 2147483647");
  }
}

namespace {

void CheckArguments(std::uint64_t size, int level) {
  if (size != UnknownSize) CheckPackSize(size);
  if (level < MinLevel || level > MaxLevel) {
    throw EPackError("level " + std::to_string(level) + " is not between 1 and 9");
  }
}

}  // namespace

std::uint64_t PackStream(std::uint64_t size, const ReadFn& read, const WriteFn& write, int level,
                         std::vector<Item>* items, const ProgressFn& progress) {
  CheckArguments(size, level);
  Window window(size, read);
  LzhEncoder encoder(write);
  ItemSink sink(encoder, items, progress);
  const LevelSettings& settings = Levels[level];
  switch (settings.parser) {
    case Parser::Greedy:
      ParseGreedy(window, settings.search, settings.chainBytes, sink);
      break;
    case Parser::Lazy:
      ParseLazy(window, settings.search, settings.chainBytes, settings.good, sink);
      break;
    case Parser::Optimal:
      ParseOptimal(window, settings.optimal, sink);
      break;
  }
  encoder.Finish();
  return static_cast<std::uint64_t>(window.End() - Window::Begin());
}

std::uint64_t PackFile(std::uint64_t size, const ReadFn& read, const WriteFn& write, int level,
                       const ProgressFn& progress) {
  CheckArguments(size, level);  // before any of the output is written
  const auto header = expand::MakeHeader(size == UnknownSize ? 0 : static_cast<std::int32_t>(size));
  write(header.data(), header.size());
  return PackStream(size, read, write, level, nullptr, progress);
}

ReadFn ReadFrom(std::span<const std::uint8_t> input) {
  return [input, at = std::size_t{0}](std::uint8_t* buffer, std::size_t size) mutable {
    const std::size_t n = std::min(size, input.size() - at);
    std::copy_n(input.begin() + at, n, buffer);
    at += n;
    return n;
  };
}

namespace {

WriteFn VectorWriter(std::vector<std::uint8_t>& out) {
  return [&out](const std::uint8_t* data, std::size_t size) {
    out.insert(out.end(), data, data + size);
  };
}

}  // namespace

std::vector<std::uint8_t> PackStream(std::span<const std::uint8_t> input, int level,
                                     std::vector<Item>* items, const ProgressFn& progress) {
  std::vector<std::uint8_t> stream;
  PackStream(input.size(), ReadFrom(input), VectorWriter(stream), level, items, progress);
  return stream;
}

std::vector<std::uint8_t> PackFile(std::span<const std::uint8_t> input, int level,
                                   const ProgressFn& progress) {
  std::vector<std::uint8_t> file;
  PackFile(input.size(), ReadFrom(input), VectorWriter(file), level, progress);
  return file;
}

}  // namespace pack
