// The decoder core driven with hzl's own reader and writer: large buffered reads of the input, a
// buffer of output handed to the sink when full, and no flush to the disk.
#include "tools/hzl/expanding.h"

#include <cstring>
#include <utility>
#include <vector>

#include "expand/byte_copy.h"
#include "expand/hzl_format.h"
#include "expand/lzh_decode_loop.h"
#include "expand/lzh_error.h"
#include "tools/hzl/file_error.h"
#include "tools/hzl/progress.h"

namespace hzl {
namespace {

constexpr std::size_t BufferSize = 1 << 16;

// The input, refilled in large reads; the end of the input is read only once (a terminal or a pipe
// is not asked again).
class InputBuffer {
 public:
  explicit InputBuffer(SystemFile& input) : input_(input), buffer_(BufferSize) {}

  // The next piece of the input; empty from the end on.
  std::pair<const std::uint8_t*, const std::uint8_t*> Next() {
    if (ended_) return {nullptr, nullptr};
    const std::size_t fill = input_.Read(buffer_.data(), buffer_.size());
    total_ += fill;
    ended_ = fill == 0;
    return {buffer_.data(), buffer_.data() + fill};
  }

  std::uint64_t Total() const { return total_; }

 private:
  SystemFile& input_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t total_ = 0;
  bool ended_ = false;
};

// The output, collected a buffer at a time and handed to the sink when full, telling the progress
// line how far the expansion is.
class OutputBuffer {
 public:
  OutputBuffer(const ByteSink& sink, ProgressLine& progress)
      : sink_(sink), progress_(progress), buffer_(BufferSize) {}

  std::uint8_t* Begin() { return buffer_.data(); }
  std::uint8_t* End() { return buffer_.data() + buffer_.size(); }

  // Hands on the bytes from Begin() to `filled`; the buffer is empty again.
  void Flush(const std::uint8_t* filled) {
    const auto n = static_cast<std::size_t>(filled - buffer_.data());
    sink_(buffer_.data(), n);
    total_ += n;
    progress_.Update(total_);
  }

  std::uint64_t Total() const { return total_; }

 private:
  const ByteSink& sink_;
  ProgressLine& progress_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t total_ = 0;
};

// The write procedure, which like the reader holds only its position in the buffer.
class StreamWriter {
 public:
  explicit StreamWriter(OutputBuffer& output)
      : output_(output), next_(output.Begin()), end_(output.End()) {}

  void operator()(std::uint8_t* bytes, std::uint16_t count, std::uint16_t& done) {
    if (count == 1 && next_ < end_) [[likely]] {
      *next_++ = *bytes;
      done = 1;
      return;
    }
    for (std::uint16_t k = 0; k < count; ++k) {
      if (next_ == end_) Flush();
      *next_++ = bytes[k];
    }
    done = count;
  }

  // A match of n bytes (at most 60) at once; the buffer is handed on first when they do not fit.
  bool WriteRun(const std::uint8_t* bytes, unsigned n) {
    if (static_cast<std::size_t>(end_ - next_) < n) Flush();
    expand::CopyShortRun(next_, bytes, n);
    next_ += n;
    return true;
  }

  void Flush() {
    output_.Flush(next_);
    next_ = output_.Begin();
  }

 private:
  OutputBuffer& output_;
  std::uint8_t* next_;
  std::uint8_t* end_;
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
  OutputBuffer out(output, line);
  StreamWriter write(out);
  try {
    expand::LzhDecodePieces(length, in, write);
  } catch (const expand::ElzhStreamDamaged& e) {
    const std::string stated = std::to_string(length);
    throw FileError(
        input.Name(),
        e.Kind() == expand::StreamDamage::CutShort
            ? "damaged: the stream ends before its stated length of " + stated + " bytes"
            : "damaged: the last match runs past its stated length of " + stated + " bytes");
  } catch (const expand::ElzhException& e) {
    // The decoder's own texts stay inside the product; these are its two other failures.
    throw FileError(input.Name(), e.Message() == expand::kNoTableMemory
                                      ? "out of memory"
                                      : "cannot release the decoder's memory");
  }
  write.Flush();
  return {expand::HeaderSize + in.Total(), out.Total()};
}

}  // namespace hzl
