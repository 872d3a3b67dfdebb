// The decoder core driven with hzl's own input and output: large buffered reads of the input
// handed to the decoder a piece at a time, the output expanded straight into a buffer that is
// also its history and handed to the sink when full, and no flush to the disk.
#include "tools/hzl/expanding.h"

#include <utility>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_loop.h"
#include "expand/lzh_error.h"
#include "expand/window_output.h"
#include "tools/hzl/file_error.h"
#include "tools/hzl/progress.h"

namespace hzl {
namespace {

constexpr std::size_t InputPieceSize = 1 << 16;

// The input, refilled in large reads. The decoder asks for no piece after the first empty one, so
// the end of the input is read only once (a terminal or a pipe is not asked again).
class InputBuffer {
 public:
  explicit InputBuffer(SystemFile& input) : input_(input), buffer_(InputPieceSize) {}

  // The next piece of the input; empty at the end.
  std::pair<const std::uint8_t*, const std::uint8_t*> Next() {
    const std::size_t fill = input_.Read(buffer_.data(), buffer_.size());
    total_ += fill;
    return {buffer_.data(), buffer_.data() + fill};
  }

  std::uint64_t Total() const { return total_; }

 private:
  SystemFile& input_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t total_ = 0;
};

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

}  // namespace

std::int32_t ReadHeader(SystemFile& input) {
  using expand::HeaderFieldSize;
  using expand::HeaderFieldValue;
  std::uint8_t header[expand::HeaderSize];
  std::size_t got = 0;
  while (got < sizeof header) {
    const std::size_t n = input.Read(header + got, sizeof header - got);
    if (n == 0) break;
    got += n;
  }
  if (got < HeaderFieldSize || HeaderFieldValue(header) != expand::CompressedMagic) {
    throw FileError(input.Name(), "not in hzl format");
  }
  if (got < sizeof header) throw FileError(input.Name(), "damaged: the header is cut short");
  return static_cast<std::int32_t>(HeaderFieldValue(header + HeaderFieldSize));
}

ExpandSizes ExpandInto(SystemFile& input, std::int32_t length, const ByteSink& output,
                       const char* verb, bool progress) {
  ProgressLine line(verb, input.Name(), length > 0 ? static_cast<std::uint64_t>(length) : 0,
                    progress);
  InputBuffer in(input);
  OutputPieces out(output, line);
  expand::WindowOutput<OutputPieces> items(out);
  try {
    expand::LzhDecodePieces(length, in, items);
  } catch (const expand::ElzhStreamDamaged& e) {
    const std::string stated = std::to_string(length);
    throw FileError(
        input.Name(),
        e.Kind() == expand::StreamDamage::CutShort
            ? "damaged: the stream ends before its stated length of " + stated + " bytes"
            : "damaged: the last match runs past its stated length of " + stated + " bytes");
  }
  items.Finish();
  return {expand::HeaderSize + in.Total(), out.Total()};
}

}  // namespace hzl
