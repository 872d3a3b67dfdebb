// hzl pack and hzl expand.
#include "tools/hzl/commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "expand/file_expansion.h"
#include "expand/lzh_decoder.h"
#include "pack/packer.h"
#include "tools/hzl/files.h"
#include "tools/hzl/progress.h"

namespace hzl {

namespace {

constexpr std::size_t HeaderSize = 8;

std::uint32_t LittleEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

}  // namespace

void RunPack(const Options& options) {
  const std::string& input = options.input;
  const std::string output = options.output ? *options.output : DefaultPackOutput(input);
  const std::uint64_t size = InputFileSize(input);
  try {
    pack::CheckPackSize(size);
  } catch (const pack::EPackError& e) {
    throw FileError(input, e.Message());
  }
  CheckOutputName(input, output, options.force);

  const std::vector<std::uint8_t> data = ReadWholeFile(input);
  std::vector<std::uint8_t> packed;
  {
    ProgressLine progress(input, data.size(), !options.quiet);
    packed = pack::PackFile(data, options.level,
                            [&progress](std::uint64_t done) { progress.Update(done); });
  }
  PendingOutput out(output);
  out.Write(packed.data(), packed.size());
  out.Commit();

  if (options.verbose) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f%%",
                  data.empty() ? 100.0
                               : 100.0 * static_cast<double>(packed.size()) /
                                     static_cast<double>(data.size()));
    const std::string line = input + " -> " + output + ": " + std::to_string(data.size()) + " -> " +
                             std::to_string(packed.size()) + " bytes (" + ratio + ")\n";
    std::fputs(line.c_str(), stderr);
  }
}

void RunExpand(const Options& options) {
  const std::string& input = options.input;
  const std::string& output = *options.output;
  const std::vector<std::uint8_t> file = ReadWholeFile(input);
  if (file.size() < 4 || LittleEndian32(file.data()) != expand::CompressedMagic) {
    throw FileError(input, "not a compressed file (no \"!HZL\" signature)");
  }
  if (file.size() < HeaderSize) throw FileError(input, "compressed file cut short in its header");
  CheckOutputName(input, output, options.force);
  const auto count = static_cast<std::int32_t>(LittleEndian32(file.data() + 4));

  PendingOutput out(output);
  // The decoder asks for one byte per call of each procedure; both are inlined into it, so the
  // buffering here is the whole cost of the I/O.
  std::size_t inPos = HeaderSize;
  auto read = [&](std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
    if (inPos < file.size()) {
      *buffer = file[inPos++];
      done = 1;
    } else {
      done = 0;  // the end of the stream reads as zero bits
    }
  };
  // A damaged stream may end on a match that carries past the stated length; the file gets exactly
  // the stated length all the same.
  std::vector<std::uint8_t> block(1 << 16);
  std::size_t outPos = 0;
  std::int64_t left = count > 0 ? count : 0;
  auto write = [&](std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
    done = 1;
    if (left == 0) return;
    --left;
    block[outPos++] = *buffer;
    if (outPos == block.size()) {
      out.Write(block.data(), outPos);
      outPos = 0;
    }
  };
  expand::LzhDecodeWith(count, read, write);
  out.Write(block.data(), outPos);
  out.Commit();
}

}  // namespace hzl
