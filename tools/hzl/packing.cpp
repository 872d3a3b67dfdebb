// hzl's one use of the packer. The input streams through the packer, whose memory does not grow
// with it. The header states the length before the stream: for a stream of unknown length (a
// pipe), it is written in place once the stream is done where the output allows, and else the
// input is first copied into a temporary file of no name.
#include "tools/hzl/packing.h"

#include <vector>

#include "expand/hzl_format.h"
#include "pack/packer.h"
#include "tools/files/file_error.h"
#include "tools/hzl/progress.h"

namespace hzl {
namespace {

// Copies the whole of `input` into `spool` and goes back to its start; the number of bytes. Stops
// as soon as the input is too large for the format, not once it has filled the disk.
std::uint64_t Spool(SystemFile& input, SystemFile& spool) {
  std::vector<std::uint8_t> chunk(1 << 16);
  std::uint64_t size = 0;
  for (;;) {
    const std::size_t n = input.Read(chunk.data(), chunk.size());
    if (n == 0) break;
    spool.Write(chunk.data(), n);
    size += n;
    if (size > pack::MaxPackInput) break;
  }
  spool.Rewind();
  return size;
}

}  // namespace

PackSizes PackInto(SystemFile& input, const ByteSink& output, int level, bool progress,
                   const ByteRewriter& rewrite) {
  const FileInfo info = input.Info();
  if (info.kind != FileKind::Regular && rewrite) {
    std::uint64_t written = 0;
    std::uint64_t size = 0;
    try {
      size = pack::PackFile(
          pack::UnknownSize, [&input](std::uint8_t* b, std::size_t n) { return input.Read(b, n); },
          [&output, &written](const std::uint8_t* b, std::size_t n) {
            output(b, n);
            written += n;
          },
          level);
    } catch (const pack::EPackError& e) {
      throw FileError(input.Name(), e.Message());
    }
    const auto header = expand::MakeHeader(static_cast<std::int32_t>(size));
    rewrite(expand::HeaderFieldSize, header.data() + expand::HeaderFieldSize,
            expand::HeaderFieldSize);
    return {size, written};
  }
  SystemFile spool;
  SystemFile* source = &input;
  std::uint64_t size = info.size;
  if (info.kind != FileKind::Regular) {
    spool = SystemFile::AnonymousTemporary(input.Name());
    size = Spool(input, spool);
    source = &spool;
  }
  std::uint64_t written = 0;
  try {
    pack::CheckPackSize(size);
    ProgressLine line("packing", input.Name(), size, progress);
    pack::PackFile(
        size, [source](std::uint8_t* b, std::size_t n) { return source->Read(b, n); },
        [&output, &written](const std::uint8_t* b, std::size_t n) {
          output(b, n);
          written += n;
        },
        level, [&line](std::uint64_t done) { line.Update(done); });
  } catch (const pack::EPackError& e) {
    throw FileError(input.Name(), e.Message());
  }
  return {size, written};
}

}  // namespace hzl
