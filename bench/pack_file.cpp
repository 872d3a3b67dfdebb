// pack_file LEVEL IN OUT: packs the file IN into the "!HZL" file OUT at LEVEL (1-9) through the
// packer's streaming entry, so that its peak memory is the packer's own (bench/pack_memory).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pack/packer.h"

namespace {

// Packs one file into another by giving pack::PackFile two callbacks, one that reads the input and
// one that writes the output, so neither file is held whole here. The input's size is taken from
// fstat before packing and passed ahead of the data. A failure in a callback leaves PackFile as an
// EPackError and ends in main's catch. Wrong usage exits with 2, other reported failures with 1.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: pack_file LEVEL IN OUT\n", stderr);
    return 2;
  }
  const int level = std::atoi(argv[1]);
  struct stat info;
  const File in(std::fopen(argv[2], "rb"));
  if (!in || ::fstat(::fileno(in.get()), &info) != 0) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[2]);
    return 1;
  }
  const File out(std::fopen(argv[3], "wb"));
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[3]);
    return 1;
  }
  try {
    pack::PackFile(
        static_cast<std::uint64_t>(info.st_size),
        [&in](std::uint8_t* buffer, std::size_t size) {
          const std::size_t n = std::fread(buffer, 1, size, in.get());
          // A return of 0 from fread means either the end of the file or an error, and only ferror
          // tells them apart.
          if (n == 0 && std::ferror(in.get())) throw pack::EPackError("the input cannot be read");
          return n;
        },
        [&out](const std::uint8_t* data, std::size_t size) {
          if (std::fwrite(data, 1, size, out.get()) != size) {
            throw pack::EPackError("the output cannot be written");
          }
        },
        level);
  } catch (const pack::EPackError& e) {
    std::fprintf(stderr, "%s: %s\n", argv[2], e.Message().c_str());
    return 1;
  }
  // Bytes that fwrite accepted may still sit in the stdio buffer, so a full disk can show up only
  // here; FileCloser drops the result of fclose.
  if (std::fflush(out.get()) != 0) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[3]);
    return 1;
  }
  return 0;
}
