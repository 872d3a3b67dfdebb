// lzh_expand_file IN.hzl OUT: expands a "!HZL" file through the decoder core with lean buffered
// callbacks, so that an instruction count of the whole process (callgrind) measures the decoder
// and not the I/O around it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_loop.h"

namespace {

constexpr std::size_t OutBlockSize = 1 << 16;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadAll(const char* name, std::vector<std::uint8_t>& data) {
  const File f(std::fopen(name, "rb"));
  if (!f) return false;
  std::uint8_t chunk[OutBlockSize];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
    data.insert(data.end(), chunk, chunk + got);
  }
  return !std::ferror(f.get());
}

// The expansion itself, outside main: compilers optimize main, which runs once, for size.
void Expand(std::span<const std::uint8_t> stream, std::int32_t count, std::FILE* out) {
  const std::uint8_t* in = stream.data();
  const std::uint8_t* const inEnd = stream.data() + stream.size();
  auto read = [&in, inEnd](std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
    if (in != inEnd) {
      *buffer = *in++;
      done = 1;
    } else {
      done = 0;
    }
  };
  // The output gets exactly `count` bytes, also when a damaged stream ends on a longer match.
  std::int64_t left = count > 0 ? count : 0;
  const auto block = std::make_unique<std::uint8_t[]>(OutBlockSize);
  std::uint8_t* pos = block.get();
  std::uint8_t* const end = block.get() + OutBlockSize;
  // Takes the end of the filled part and returns the start of the block; `pos` itself stays out
  // of reach of any call, so that it can live in a register.
  auto flush = [&left, &block, out](std::uint8_t* filled) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(filled - block.get())));
    std::fwrite(block.get(), 1, n, out);
    left -= static_cast<std::int64_t>(n);
    return block.get();
  };
  auto write = [&pos, end, &flush](std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
    *pos++ = *buffer;
    done = 1;
    if (pos == end) pos = flush(pos);
  };
  expand::LzhDecodeWith(count, read, write);
  flush(pos);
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
