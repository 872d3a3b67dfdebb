// hzl pack and hzl expand.
#include "tools/hzl/commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "expand/expansion_state.h"
#include "expand/file_expansion.h"
#include "pack/packer.h"
#include "tools/hzl/files.h"
#include "tools/hzl/progress.h"

namespace hzl {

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
  CheckOutputName(options.input, *options.output, options.force);
  // The pre-installer's own expansion: an output it started is deleted after any failure from the
  // signature on, and an existing output stays untouched when the input cannot be opened. Its
  // messages name the file and the cause; main prints them.
  expand::InFileName = options.input;
  expand::OutFileName = *options.output;
  expand::DoExpandFile();
}

}  // namespace hzl
