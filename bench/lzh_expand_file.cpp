// lzh_expand_file IN.hzl OUT: expands a "!HZL" file in memory through DecodeBuffer and writes it
// in one go, so that an instruction count of the whole process (callgrind) measures the decoder
// and not the I/O around it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"

namespace {

constexpr std::size_t ReadChunkSize = 1 << 16;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadAll(const char* name, std::vector<std::uint8_t>& data) {
  const File f(std::fopen(name, "rb"));
  if (!f) return false;
  std::uint8_t chunk[ReadChunkSize];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
    data.insert(data.end(), chunk, chunk + got);
  }
  return !std::ferror(f.get());
}

// The expansion itself, outside main: compilers optimize main, which runs once, for size. The
// output gets exactly `count` bytes, also when a damaged stream ends on a longer match.
void Expand(std::span<const std::uint8_t> stream, std::int32_t count, std::FILE* out) {
  const expand::DecodedBuffer decoded = expand::DecodeBuffer(stream, count);
  const std::size_t n =
      std::min(decoded.Bytes.size(), static_cast<std::size_t>(std::max(count, 0)));
  std::fwrite(decoded.Bytes.data(), 1, n, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: lzh_expand_file IN.hzl OUT\n", stderr);
    return 2;
  }
  std::vector<std::uint8_t> file;
  const auto parts = ReadAll(argv[1], file) ? expand::ParseCompressedFile(file) : std::nullopt;
  if (!parts) {
    std::fprintf(stderr, "%s: not a readable \"!HZL\" file\n", argv[1]);
    return 1;
  }
  const File out(std::fopen(argv[2], "wb"));
  if (!out) {
    std::fprintf(stderr, "%s: cannot create\n", argv[2]);
    return 1;
  }

  Expand(parts->Stream, parts->Length, out.get());
  if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
    std::fprintf(stderr, "%s: write failed\n", argv[2]);
    return 1;
  }
  return 0;
}
