// Entry of the hzl tool: packs files into the "!HZL" format and expands them again.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "tools/hzl/commands.h"
#include "tools/hzl/options.h"

int main(int argc, char** argv) {
  using namespace hzl;
  try {
    const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.command) {
      case Command::Help:
        std::fputs(UsageText, stdout);
        break;
      case Command::Version:
        std::printf("hzl %s\n", HZL_VERSION);
        break;
      case Command::Pack:
        RunPack(options);
        break;
      case Command::Expand:
        RunExpand(options);
        break;
    }
    if (std::fflush(stdout) != 0) {
      std::fputs("hzl: standard output: write error\n", stderr);
      return 1;
    }
    return 0;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "hzl: %s (try 'hzl --help')\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fputs("hzl: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hzl: %s\n", e.what());
  }
  return 1;
}
