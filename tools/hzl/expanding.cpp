// The decoder core driven with hzl's own reader and writer: large buffered reads of the input, a
// buffer of output handed to the sink when full, and no flush to the disk.
#include "tools/hzl/expanding.h"

#include <cstring>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_loop.h"
#include "expand/lzh_error.h"
#include "tools/hzl/file_error.h"
#include "tools/hzl/progress.h"

namespace hzl {
namespace {

constexpr std::size_t BufferSize = 1 << 16;

// The read procedure: delivers the input a byte at a time from a buffer refilled in large reads;
// done is 0 from the end of the input on, which is read only once (a terminal or a pipe is not
// asked again).
class StreamReader {
 public:
  explicit StreamReader(SystemFile& input) : input_(input), buffer_(BufferSize) {}

  void operator()(std::uint8_t* bytes, std::uint16_t count, std::uint16_t& done) {
    if (count == 1 && next_ < fill_) [[likely]] {
      *bytes = buffer_[next_++];
      done = 1;
      return;
    }
    std::uint16_t n = 0;
    while (n < count && (next_ < fill_ || Refill())) bytes[n++] = buffer_[next_++];
    done = n;
  }

  std::uint64_t Total() const { return total_; }

 private:
  bool Refill() {
    if (ended_) return false;
    next_ = 0;
    fill_ = input_.Read(buffer_.data(), buffer_.size());
    total_ += fill_;
    ended_ = fill_ == 0;
    return !ended_;
  }

  SystemFile& input_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0;
  std::size_t fill_ = 0;
  std::uint64_t total_ = 0;
  bool ended_ = false;
};

// The write procedure: collects the output and hands it to the sink a buffer at a time, telling
// the progress line how far the expansion is.
class StreamWriter {
 public:
  StreamWriter(const ByteSink& sink, ProgressLine& progress)
      : sink_(sink), progress_(progress), buffer_(BufferSize) {}

  void operator()(std::uint8_t* bytes, std::uint16_t count, std::uint16_t& done) {
    if (count == 1 && next_ < BufferSize) [[likely]] {
      buffer_[next_++] = *bytes;
      done = 1;
      return;
    }
    for (std::uint16_t k = 0; k < count; ++k) {
      if (next_ == BufferSize) Flush();
      buffer_[next_++] = bytes[k];
    }
    done = count;
  }

  // A match of n bytes (at most 60) at once; the buffer is handed on first when they do not fit.
  bool WriteRun(const std::uint8_t* bytes, unsigned n) {
    if (BufferSize - next_ < n) Flush();
    std::memcpy(buffer_.data() + next_, bytes, n);
    next_ += n;
    return true;
  }

  void Flush() {
    sink_(buffer_.data(), next_);
    total_ += next_;
    next_ = 0;
    progress_.Update(total_);
  }

  std::uint64_t Total() const { return total_; }

 private:
  const ByteSink& sink_;
  ProgressLine& progress_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0;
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
  StreamReader read(input);
  StreamWriter write(output, line);
  try {
    expand::LzhDecodeWith(length, read, write);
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
  return {expand::HeaderSize + read.Total(), write.Total()};
}

}  // namespace hzl
