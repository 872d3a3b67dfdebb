// The input is read whole and packed in memory.
#include "tools/hzl/packing.h"

#include <vector>

#include "pack/packer.h"
#include "tools/hzl/file_error.h"
#include "tools/hzl/progress.h"

namespace hzl {

PackSizes PackInto(SystemFile& input, const ByteSink& output, int level, bool progress) {
  std::vector<std::uint8_t> data;
  const FileInfo info = input.Info();
  if (info.kind == FileKind::Regular) data.reserve(static_cast<std::size_t>(info.size));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const std::size_t n = input.Read(chunk, sizeof chunk);
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
    // A stream is refused as soon as it passes the limit, not once it has filled the memory.
    if (data.size() > pack::MaxPackInput) break;
  }
  try {
    pack::CheckPackSize(data.size());
  } catch (const pack::EPackError& e) {
    throw FileError(input.Name(), e.Message());
  }
  std::vector<std::uint8_t> packed;
  {
    ProgressLine line("packing", input.Name(), data.size(), progress);
    packed = pack::PackFile(data, level, [&line](std::uint64_t done) { line.Update(done); });
  }
  output(packed.data(), packed.size());
  return {data.size(), packed.size()};
}

}  // namespace hzl
