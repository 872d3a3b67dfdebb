// The decoder core driven with hzl's own input and output: large buffered reads of the input
// handed to the decoder a piece at a time, the output expanded straight into a buffer that is
// also its history and handed to the sink when full, and no flush to the disk. Between streams
// the decoder gives back the bytes it read ahead, and the next header is read from them.
#include "tools/hzl/expanding.h"

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_loop.h"
#include "expand/lzh_error.h"
#include "expand/window_output.h"
#include "tools/files/file_error.h"
#include "tools/hzl/progress.h"

namespace hzl {

constexpr std::size_t InputPieceSize = 1 << 16;

// The input, refilled in large reads. What a decode gives back is kept where it lies: the few
// whole bytes it had fetched ahead (at most seven, the front), then the rest of the piece it
// stopped in (the view, in the read buffer), so that streams one after another cost no copies of
// the buffer however short they are. Once a read has found the end, the input is not read again (a
// terminal or a pipe is not asked twice).
class PackedInput::Buffer {
 public:
  explicit Buffer(SystemFile& input) : input_(input), buffer_(InputPieceSize) {}

  // The next piece of the input: the front, the view, then a new read; empty at the end.
  std::pair<const std::uint8_t*, const std::uint8_t*> Next() {
    if (frontSize_ != 0) {
      const std::size_t n = std::exchange(frontSize_, 0);
      return {front_.data(), front_.data() + n};
    }
    if (viewNext_ != viewEnd_) {
      return {std::exchange(viewNext_, viewEnd_), viewEnd_};
    }
    if (ended_) return {nullptr, nullptr};
    const std::size_t fill = input_.Read(buffer_.data(), buffer_.size());
    total_ += fill;
    ended_ = fill == 0;
    return {buffer_.data(), buffer_.data() + fill};
  }

  // The bytes behind a stream's end, which come first again. A decode that asked for nothing (an
  // empty stream) leaves the front and the view as they were. (A decode starts behind a header of
  // eight bytes, which takes the whole front, so none stops in it; were one to, the view would
  // still be unread.)
  void GiveBack(const expand::PiecesLeft& left) {
    if (left.Ended) ended_ = true;
    if (left.Next == nullptr && !left.Ended) return;
    const auto* const frontBegin = front_.data();
    const bool inFront = std::less_equal<>()(frontBegin, left.Next) &&
                         std::less_equal<>()(left.End, frontBegin + front_.size());
    std::array<std::uint8_t, FrontSize> back{};
    std::size_t n = 0;
    for (unsigned i = 0; i < left.HeldCount; ++i) back[n++] = left.Held[i];
    if (inFront) {
      for (const std::uint8_t* b = left.Next; b != left.End; ++b) back[n++] = *b;
    } else {
      viewNext_ = left.Next;
      viewEnd_ = left.End;
    }
    front_ = back;
    frontSize_ = n;
  }

  // Up to `size` bytes into `bytes`, fewer only at the end of the input.
  std::size_t Take(std::uint8_t* bytes, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      const auto [next, end] = Next();
      const std::size_t n = std::min(size - got, static_cast<std::size_t>(end - next));
      if (n == 0) break;
      std::memcpy(bytes + got, next, n);
      got += n;
      // What was not taken of the piece stays unread.
      Unread(next + n, end);
    }
    return got;
  }

  // Reads the input to its end; the bytes that were left.
  std::uint64_t Skip() {
    std::uint64_t skipped = 0;
    for (;;) {
      const auto [next, end] = Next();
      if (next == end) return skipped;
      skipped += static_cast<std::uint64_t>(end - next);
    }
  }

  // Bytes read from the input, less those not yet handed out.
  std::uint64_t Consumed() const {
    return total_ - frontSize_ - static_cast<std::uint64_t>(viewEnd_ - viewNext_);
  }

 private:
  static constexpr std::size_t FrontSize = 8;

  // Puts the rest of a piece just handed out back in front of what follows it.
  void Unread(const std::uint8_t* next, const std::uint8_t* end) {
    if (next == end) return;
    if (std::less_equal<>()(front_.data(), next) &&
        std::less_equal<>()(end, front_.data() + front_.size())) {
      std::memmove(front_.data(), next, static_cast<std::size_t>(end - next));
      frontSize_ = static_cast<std::size_t>(end - next);
    } else {
      viewNext_ = next;
      viewEnd_ = end;
    }
  }

  SystemFile& input_;
  std::vector<std::uint8_t> buffer_;
  std::array<std::uint8_t, FrontSize> front_{};  // its first frontSize_ bytes come first
  std::size_t frontSize_ = 0;
  const std::uint8_t* viewNext_ = nullptr;  // then these, in buffer_
  const std::uint8_t* viewEnd_ = nullptr;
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
    const expand::PiecesLeft left = expand::LzhDecodePieces(*length, *buffer_, items);
    if (left.Damage) {
      const std::string stated = std::to_string(*length);
      const std::string name = StreamName(number);
      throw FileError(
          input_.Name(),
          *left.Damage == expand::StreamDamage::CutShort
              ? "damaged: " + name + " ends before its stated length of " + stated + " bytes"
              : "damaged: the last match" + (number == 1 ? "" : " of " + name) +
                    " runs past its stated length of " + stated + " bytes");
    }
    buffer_->GiveBack(left);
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
