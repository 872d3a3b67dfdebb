// Packing as a stream: the window keeps the history and the lookahead that the parse needs while
// it slides, the files are those of the packer that held the whole input, and an input that does
// not have its stated length is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "expand/hzl_format.h"
#include "pack/bit_writer.h"
#include "pack/packer.h"
#include "pack/window.h"
#include "tests/pack/pack_inputs.h"
#include "tests/support/sha256.h"

namespace pack {
namespace {

using pack_testing::Bytes;

// A reader that hands out the input in pieces of changing, mostly odd sizes, never more than
// asked for, and counts what it has handed out.
struct PieceReader {
  const Bytes& input;
  std::size_t at = 0;
  std::size_t calls = 0;

  ReadFn Fn() {
    return [this](std::uint8_t* buffer, std::size_t size) {
      static constexpr std::size_t Pieces[] = {1, 7, 4097, 65536, 3, 100003, 12345};
      const std::size_t n =
          std::min({size, Pieces[calls++ % std::size(Pieces)], input.size() - at});
      std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
      at += n;
      return n;
    };
  }
};

TEST(Window, KeepsTheHistoryAndTheLookaheadWhileItSlides) {
  // The smallest window over an input ten times its size: it slides often, and after each Reach
  // every position from the oldest a match may use to the end of the lookahead holds its byte.
  const Bytes input = pack_testing::RandomBytes(10 * Window::MinCapacity, 11);
  PieceReader reader{input};
  Window window(input.size(), reader.Fn(), Window::MinCapacity);
  ASSERT_EQ(window.End(), Window::Begin() + static_cast<std::int64_t>(input.size()));
  const auto expected = [&](std::int64_t q) {
    return q < Window::Begin() ? expand::PreFill
                               : input[static_cast<std::size_t>(q - Window::Begin())];
  };
  std::int64_t p = 0;
  for (const int step : {0, 1, 4095, 4096, 60, 8191, 16384, 20000, 3, 12000}) {
    for (int round = 0; round < 4 && p < window.End(); ++round, p += step) {
      window.Reach(p);
      const std::int64_t last = std::min(p + Window::Lookahead, window.End());
      for (std::int64_t q = Window::Oldest(p); q < last; ++q) {
        ASSERT_EQ(*window.At(q), expected(q)) << "position " << q << " with the parser at " << p;
      }
    }
  }
  // The end: the rest of the input, then the zero padding that CommonLength may read.
  p = window.End() - 100;
  window.Reach(p);
  for (std::int64_t q = Window::Oldest(p); q < window.End(); ++q)
    ASSERT_EQ(*window.At(q), expected(q));
  for (int i = 0; i < Window::Padding; ++i) EXPECT_EQ(window.At(window.End())[i], 0) << i;
  EXPECT_EQ(reader.at, input.size());
}

TEST(StreamingPack, FilesAreTheSameAsWhenTheWholeInputWasHeld) {
  // Digests of the files that the packer made of these inputs while it held all of each in one
  // buffer. The binary input is four times the window's default capacity and the text a little
  // more than it, so the window slides inside both; the input comes in pieces of odd sizes.
  struct Case {
    int level;
    const char* binary;
    const char* text;
  };
  const Case cases[] = {
      {1, "4b9c79155f39209b73058a26a431e5d108bbfd09601ed34297b4713ad61b9ac9",
       "9b3e5cccd0c8a7e7b3304020d18f7464395cd45dea064a18e1ac605c3f9fcdbe"},
      {2, "6dc04e17f4a447b30be62ab61235755dfe1ac34004cf4a7b2faf49fe7c84c329",
       "1b9815c688603f65de299916b0257eb05ebbc71c9efb19bf99a0d41181b59408"},
      {3, "777ad74a841f9e95ba2ff0002b1d3db55b82c1061f93aa213972ff9489145d26",
       "ae3c0c7e8956f5ff604860babb4cc702d6f5b8536577c70cd46287d856681b7a"},
      {4, "1f03c72f4ed9010d6189910342dd31322886f29d3c3c12ed75c2c996f4c629bb",
       "d92d7f108bbd7dc4a349963de89b7fc47c9fc5a9e725b012d837c49d2cc3012b"},
      {5, "9daf060d20f1c40d0f926e6f0bcfe57eccd9f183b01e7c0a1ce2d5504bdddf3e",
       "56ac5198c097bc3418271ae5c78f15ffa2867db9e15a283484432445e19046d5"},
      {6, "5b7dcaa207780b332477f07050d51202b353eaa83a05f41d24a6be6a9eea1e9a",
       "85055cbe87c76303cf13590881d6015bb3422d32c837e8e326bb6ee6d0b0c028"},
      {7, "ea8982734a39b006cf3c5d77b6663b186c042ee2476600c5f08fee525c75b3bb",
       "1e48e8911faeae0445a06a0a81336ed53ff58606fb456ef20cfd04edeeafd57d"},
      {8, "93fdeaeb0586ce333235a0351d774b9a58ca97e907d46363fd20c08d731f2c44",
       "09e9720f7135306ce0c71b1d6f913ab66c6e66548debd89f4877793ffd2c151c"},
      {9, "93fdeaeb0586ce333235a0351d774b9a58ca97e907d46363fd20c08d731f2c44",
       "09e9720f7135306ce0c71b1d6f913ab66c6e66548debd89f4877793ffd2c151c"},
  };
  const Bytes binary = pack_testing::StructuredBinary(1 << 20);
  const Bytes text = pack_testing::LicenceText();
  ASSERT_GT(text.size(), Window::DefaultCapacity);
  for (const Case& c : cases) {
    for (const auto& [input, digest] : {std::pair{&binary, c.binary}, std::pair{&text, c.text}}) {
      PieceReader reader{*input};
      Bytes file;
      PackFile(
          input->size(), reader.Fn(),
          [&file](const std::uint8_t* data, std::size_t size) {
            file.insert(file.end(), data, data + size);
          },
          c.level);
      EXPECT_EQ(testing_support::Sha256Hex(file), digest)
          << input->size() << " bytes at level " << c.level;
    }
  }
}

// An input of unknown size (a pipe) packs into the same stream as the input of that stated size,
// whether its end falls inside a read, at the end of the window's first fill or of a later one, or
// comes only with a read of nothing after a full window; the header states 0 for the caller to
// write in place, and the size comes back.
TEST(StreamingPack, AnInputOfUnknownSizeGivesTheStreamOfItsSize) {
  const std::size_t fill = Window::DefaultCapacity - static_cast<std::size_t>(Window::Begin());
  const Bytes all = pack_testing::StructuredBinary(2 * Window::DefaultCapacity + 100);
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{100}, fill - 1, fill, fill + 1,
        fill + Window::DefaultCapacity / 2, all.size()}) {
    const Bytes input(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
    for (int level = MinLevel; level <= MaxLevel; ++level) {
      SCOPED_TRACE(std::to_string(size) + " bytes at level " + std::to_string(level));
      Bytes known, unknown;
      const auto into = [](Bytes& out) {
        return [&out](const std::uint8_t* data, std::size_t n) {
          out.insert(out.end(), data, data + n);
        };
      };
      EXPECT_EQ(PackFile(size, ReadFrom(input), into(known), level), size);
      PieceReader pieces{input};
      for (const ReadFn& read : {ReadFrom(input), pieces.Fn()}) {
        unknown.clear();
        EXPECT_EQ(PackFile(UnknownSize, read, into(unknown), level), size);
        ASSERT_EQ(unknown.size(), known.size());
        EXPECT_EQ(expand::HeaderFieldValue(unknown.data() + expand::HeaderFieldSize), 0u);
        EXPECT_TRUE(std::equal(unknown.begin() + expand::HeaderSize, unknown.end(),
                               known.begin() + expand::HeaderSize));
      }
    }
  }
}

TEST(StreamingPack, OutputComesOutWhileTheInputIsStillBeingRead) {
  const Bytes input = pack_testing::RandomBytes(4 << 20, 5);
  PieceReader reader{input};
  std::size_t readAtFirstPiece = 0, written = 0, largestPiece = 0;
  PackFile(
      input.size(), reader.Fn(),
      [&](const std::uint8_t*, std::size_t size) {
        if (written == 0) readAtFirstPiece = reader.at;
        written += size;
        largestPiece = std::max(largestPiece, size);
      },
      MinLevel);
  EXPECT_LE(readAtFirstPiece, 2 * Window::DefaultCapacity);
  EXPECT_LE(largestPiece, BitWriter::FlushSize + 8);
  EXPECT_GT(written, input.size()) << "random bytes grow a little";
}

TEST(StreamingPack, RefusesAnInputThatIsNotItsStatedLength) {
  const Bytes input = pack_testing::RandomBytes(300000, 9);
  struct Case {
    std::size_t stated;
    const char* message;
  };
  const Case cases[] = {
      {400000, "the input ended after 300000 of its 400000 bytes"},
      {300001, "the input ended after 300000 of its 300001 bytes"},
      {299999, "the input is longer than its stated 299999 bytes"},
      {1000, "the input is longer than its stated 1000 bytes"},
      {0, "the input is longer than its stated 0 bytes"},
  };
  for (const Case& c : cases) {
    for (int level : {MinLevel, 4, DefaultLevel}) {
      PieceReader reader{input};
      try {
        PackFile(
            c.stated, reader.Fn(), [](const std::uint8_t*, std::size_t) {}, level);
        ADD_FAILURE() << c.stated << " stated bytes at level " << level << " were packed";
      } catch (const EPackError& e) {
        EXPECT_EQ(e.Message(), c.message) << "level " << level;
      }
    }
  }
}

}  // namespace
}  // namespace pack
