// Entry of the hzl tool: packs files into the "!HZL" format, expands, tests and lists them, and
// makes pre-installers from a stub and a folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/hzl/commands.h"
#include "tools/hzl/options.h"
#include "tools/hzl/system_file.h"

int main(int argc, char** argv) {
  using namespace hzl;
  int status = 0;
  ReserveStandardStreams();
  try {
    const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.command) {
      case Command::Help:
        std::fputs(UsageText, stdout);
        break;
      case Command::Version:
        std::printf("hzl %s\n", HZL_VERSION);
        break;
      default:
        InstallSignalCleanup();
        status = RunCommand(options);
        break;
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "hzl: %s (try 'hzl --help')\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("hzl: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hzl: %s\n", e.what());
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    std::fprintf(stderr, "hzl: standard output: write failed: %s\n", std::strerror(error));
    return 1;
  }
  return status;
}
