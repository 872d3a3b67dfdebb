// hzl's one use of the packer. The input streams through the packer, whose memory does not grow
// with it; a stream of unknown length (a pipe) is first copied into a temporary file of no name,
// since the header states the length before the stream.
#include "tools/hzl/packing.h"

#include <vector>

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

PackSizes PackInto(SystemFile& input, const ByteSink& output, int level, bool progress) {
  const FileInfo info = input.Info();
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
