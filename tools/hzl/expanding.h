// hzl's expansion: the streams of a compressed file one after another, each with its own header,
// as gzip reads the members of a file, decoded into a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/files/file_error.h"
#include "tools/files/system_file.h"
#include "tools/hzl/output_file.h"

namespace hzl {

struct ExpandSizes {
  std::uint64_t packed = 0;  // bytes read, headers and trailing bytes included
  std::uint64_t output = 0;
  std::uint64_t stated = 0;    // the stated lengths of the streams, added up
  std::uint64_t trailing = 0;  // bytes behind the last stream that are no header
  int streams = 0;
};

// Told of each stream once it is decoded: its number from 1, its stated length and its packed
// size, header included.
using StreamSeen = std::function<void(int number, std::int32_t stated, std::uint64_t packed)>;

// The compressed file behind `input`, read once from its start. A stream ends at the byte that
// holds its last bit, and the next begins behind it. Where the bytes behind a stream are not a
// header, they are trailing bytes: counted, never decoded. Fewer than four bytes that begin like
// the signature are trailing bytes too; a whole signature followed by fewer than four length
// bytes is a damaged header.
//
// Failures raise FileError naming the input: "not in hzl format" for a file that does not begin
// with a header; "damaged: ..." for a header cut short, a stated length with its top bit set
// (which no packer writes), a stream that ends before its stated length, and one whose last
// match runs past it.
class PackedInput {
 public:
  explicit PackedInput(SystemFile& input);
  ~PackedInput();
  PackedInput(const PackedInput&) = delete;
  PackedInput& operator=(const PackedInput&) = delete;

  // Reads the first header, before anything is written: a file that is not compressed, or whose
  // first stated length cannot be, makes no output. Returns the stated length.
  std::int32_t ReadFirstHeader();

  // After ReadFirstHeader: decodes every stream into `output`, with a progress line on a
  // terminal under `verb` when `progress` is set, and tells `seen` of each.
  ExpandSizes ExpandAll(const ByteSink& output, const char* verb, bool progress,
                        const StreamSeen& seen = {});

 private:
  class Buffer;
  SystemFile& input_;
  std::unique_ptr<Buffer> buffer_;
  std::int32_t first_ = 0;
};

// The damage of a stated length with its top bit set, which no packer writes.
class StatedLengthError : public FileError {
 public:
  using FileError::FileError;
};

// "N trailing bytes after the last stream ignored": the warning for a file with trailing bytes.
std::string TrailingWarning(std::uint64_t trailing);

// Raises FileError naming the input unless it is exactly one sound stream: the checks of
// PackedInput, and neither a second stream nor trailing bytes behind the first. For inputs that
// must be expanded by a reader of one stream only, such as a bundle's packed rows.
void CheckSingleStream(SystemFile& input);

}  // namespace hzl
