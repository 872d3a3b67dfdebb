// The decoder core driven with hzl's own input and output: large buffered reads of the input
// handed to the decoder a piece at a time, the output expanded straight into a buffer that is
// also its history and handed to the sink when full, and no flush to the disk. Between streams
// the decoder gives back the bytes it read ahead, and the next header is read from them.
#include "tools/hzl/expanding.h"

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_loop.h"
#include "expand/lzh_error.h"
#include "expand/window_output.h"
#include "tools/hzl/file_error.h"
#include "tools/hzl/progress.h"

namespace hzl {

constexpr std::size_t InputPieceSize = 1 << 16;

// The input, refilled in large reads, with room in front for the bytes a decode gives back. Once
// a read has found the end, the input is not read again (a terminal or a pipe is not asked twice).
class PackedInput::Buffer {
 public:
  explicit Buffer(SystemFile& input) : input_(input), buffer_(InputPieceSize) {}

  // The next piece of the input; empty at the end.
  std::pair<const std::uint8_t*, const std::uint8_t*> Next() {
    if (!given_.empty()) {
      held_.swap(given_);
      given_.clear();
      return {held_.data(), held_.data() + held_.size()};
    }
    if (ended_) return {nullptr, nullptr};
    const std::size_t fill = input_.Read(buffer_.data(), buffer_.size());
    total_ += fill;
    ended_ = fill == 0;
    return {buffer_.data(), buffer_.data() + fill};
  }

  // The bytes behind a stream's end, which come first again, before any that the decode did not
  // ask for (an empty stream asks for none).
  void GiveBack(const expand::PiecesLeft& left) {
    std::vector<std::uint8_t> back(left.Held.begin(), left.Held.begin() + left.HeldCount);
    back.insert(back.end(), left.Next, left.End);
    back.insert(back.end(), given_.begin(), given_.end());
    given_.swap(back);
    if (left.Ended) ended_ = true;
  }

  // Up to `size` bytes into `bytes`, fewer only at the end of the input.
  std::size_t Take(std::uint8_t* bytes, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      if (given_.empty()) {
        if (ended_) break;
        const std::size_t n = input_.Read(bytes + got, size - got);
        total_ += n;
        ended_ = n == 0;
        got += n;
        continue;
      }
      const std::size_t n = std::min(size - got, given_.size());
      std::memcpy(bytes + got, given_.data(), n);
      given_.erase(given_.begin(), given_.begin() + static_cast<std::ptrdiff_t>(n));
      got += n;
    }
    return got;
  }

  // Reads the input to its end; the bytes that were left.
  std::uint64_t Skip() {
    std::uint64_t skipped = given_.size();
    given_.clear();
    while (!ended_) {
      const std::size_t n = input_.Read(buffer_.data(), buffer_.size());
      total_ += n;
      skipped += n;
      ended_ = n == 0;
    }
    return skipped;
  }

  // Bytes read from the input, less those given back and not yet taken again.
  std::uint64_t Consumed() const { return total_ - given_.size(); }

 private:
  SystemFile& input_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> given_;  // handed out first, then the input again
  std::vector<std::uint8_t> held_;   // the piece of given-back bytes being decoded
  std::uint64_t total_ = 0;
  bool ended_ = false;
};

namespace {

// Where the expanded pieces go: the sink, and the progress line told how far the expansion is.
class OutputPieces {
 public:
  OutputPieces(const ByteSink& sink, ProgressLine& progress) : sink_(sink), progress_(progress) {}

  void operator()(const std::uint8_t* bytes, std::size_t n) {
    sink_(bytes, n);
    total_ += n;
    progress_.Update(total_);
  }

  std::uint64_t Total() const { return total_; }

 private:
  const ByteSink& sink_;
  ProgressLine& progress_;
  std::uint64_t total_ = 0;
};

// How messages name stream `number`: "the stream" alone for the first.
std::string StreamName(int number) {
  return number == 1 ? "the stream" : "stream " + std::to_string(number);
}

// The stated length of a header, or the damage of one that no packer writes.
std::int32_t StatedLength(const std::string& file, const std::uint8_t* header, int number) {
  const std::uint32_t stated = expand::HeaderFieldValue(header + expand::HeaderFieldSize);
  if (stated > static_cast<std::uint32_t>(INT32_MAX)) {
    throw StatedLengthError(
        file, "damaged: " + StreamName(number) + " states a length of " + std::to_string(stated) +
                  " bytes, more than the format holds (" + std::to_string(INT32_MAX) + ")");
  }
  return static_cast<std::int32_t>(stated);
}

bool BeginsLikeSignature(const std::uint8_t* bytes, std::size_t n) {
  std::uint8_t signature[expand::HeaderFieldSize];
  for (std::size_t i = 0; i < sizeof signature; ++i) {
    signature[i] = static_cast<std::uint8_t>(expand::CompressedMagic >> (8 * i));
  }
  return std::memcmp(bytes, signature, std::min(n, sizeof signature)) == 0;
}

}  // namespace

PackedInput::PackedInput(SystemFile& input)
    : input_(input), buffer_(std::make_unique<Buffer>(input)) {}

PackedInput::~PackedInput() = default;

std::int32_t PackedInput::ReadFirstHeader() {
  std::uint8_t header[expand::HeaderSize];
  const std::size_t got = buffer_->Take(header, sizeof header);
  if (got < expand::HeaderFieldSize || !BeginsLikeSignature(header, got)) {
    throw FileError(input_.Name(), "not in hzl format");
  }
  if (got < sizeof header) throw FileError(input_.Name(), "damaged: the header is cut short");
  first_ = StatedLength(input_.Name(), header, 1);
  return first_;
}

ExpandSizes PackedInput::ExpandAll(const ByteSink& output, const char* verb, bool progress,
                                   const StreamSeen& seen) {
  ExpandSizes sizes;
  std::optional<std::int32_t> length = first_;
  std::uint64_t streamStart = 0;
  while (length) {
    const int number = ++sizes.streams;
    ProgressLine line(verb, input_.Name(), static_cast<std::uint64_t>(*length), progress);
    OutputPieces out(output, line);
    expand::WindowOutput<OutputPieces> items(out);
    try {
      buffer_->GiveBack(expand::LzhDecodePieces(*length, *buffer_, items));
    } catch (const expand::ElzhStreamDamaged& e) {
      const std::string stated = std::to_string(*length);
      const std::string name = StreamName(number);
      throw FileError(
          input_.Name(),
          e.Kind() == expand::StreamDamage::CutShort
              ? "damaged: " + name + " ends before its stated length of " + stated + " bytes"
              : "damaged: the last match" + (number == 1 ? "" : " of " + name) +
                    " runs past its stated length of " + stated + " bytes");
    }
    items.Finish();
    sizes.output += out.Total();
    sizes.stated += static_cast<std::uint64_t>(*length);
    const std::uint64_t streamEnd = buffer_->Consumed();
    if (seen) seen(number, *length, streamEnd - streamStart);
    streamStart = streamEnd;

    // What follows: nothing, another header, or trailing bytes.
    length.reset();
    std::uint8_t header[expand::HeaderSize];
    const std::size_t got = buffer_->Take(header, sizeof header);
    if (got == 0) break;
    if (got == sizeof header && BeginsLikeSignature(header, got)) {
      length = StatedLength(input_.Name(), header, number + 1);
    } else if (got >= expand::HeaderFieldSize && BeginsLikeSignature(header, got)) {
      throw FileError(input_.Name(),
                      "damaged: the header of " + StreamName(number + 1) + " is cut short");
    } else {
      sizes.trailing = got + buffer_->Skip();
    }
  }
  sizes.packed = buffer_->Consumed();
  return sizes;
}

std::string TrailingWarning(std::uint64_t trailing) {
  return std::to_string(trailing) + (trailing == 1 ? " trailing byte" : " trailing bytes") +
         " after the last stream ignored";
}

void CheckSingleStream(SystemFile& input) {
  PackedInput packed(input);
  packed.ReadFirstHeader();
  const ExpandSizes sizes =
      packed.ExpandAll([](const std::uint8_t*, std::size_t) {}, "checking", false);
  if (sizes.streams > 1) {
    throw FileError(input.Name(), "holds " + std::to_string(sizes.streams) +
                                      " streams one after another; it must be a single one");
  }
  if (sizes.trailing > 0) {
    throw FileError(input.Name(), "has " + std::to_string(sizes.trailing) +
                                      (sizes.trailing == 1 ? " byte" : " bytes") +
                                      " behind its stream; it must end where its stream does");
  }
}

}  // namespace hzl
