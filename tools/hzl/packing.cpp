// A regular file streams through the packer, whose memory does not grow with the input; a stream
// of unknown length (a pipe) is read whole first, since the header states the length before the
// stream.
#include "tools/hzl/packing.h"

#include <vector>

#include "pack/packer.h"
#include "tools/hzl/file_error.h"
#include "tools/hzl/progress.h"

namespace hzl {

PackSizes PackInto(SystemFile& input, const ByteSink& output, int level, bool progress) {
  const FileInfo info = input.Info();
  std::vector<std::uint8_t> data;
  std::uint64_t size = info.size;
  if (info.kind != FileKind::Regular) {
    std::uint8_t chunk[1 << 16];
    for (;;) {
      const std::size_t n = input.Read(chunk, sizeof chunk);
      if (n == 0) break;
      data.insert(data.end(), chunk, chunk + n);
      // Refused as soon as it passes the limit, not once it has filled the memory.
      if (data.size() > pack::MaxPackInput) break;
    }
    size = data.size();
  }
  std::uint64_t written = 0;
  try {
    pack::CheckPackSize(size);
    ProgressLine line("packing", input.Name(), size, progress);
    const pack::ReadFn read =
        info.kind == FileKind::Regular
            ? pack::ReadFn([&input](std::uint8_t* b, std::size_t n) { return input.Read(b, n); })
            : pack::ReadFrom(data);
    pack::PackFile(
        size, read,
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
