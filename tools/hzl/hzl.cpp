// Entry of the hzl tool: packs files into the "!HZL" format, expands, tests and lists them, and
// makes pre-installers from a stub and a folder, and verifies a published one against them. On Windows the command line comes in UTF-16
// (wmain) and becomes the UTF-8 that the rest of hzl holds.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/files/system_file.h"
#include "tools/hzl/commands.h"
#include "tools/hzl/console.h"
#include "tools/hzl/options.h"

#ifdef _WIN32
#include "platform/text/utf16.h"
#endif

namespace {

int Run(const std::vector<std::string>& arguments) {
  using namespace hzl;
  int status = 0;
  ReserveStandardStreams();
  try {
    const Options options = ParseOptions(arguments);
    switch (options.command) {
      case Command::Help:
        PrintText(stdout, UsageText);
        break;
      case Command::Version:
        PrintText(stdout, std::string("hzl ") + HZL_VERSION + "\n");
        break;
      default:
        InstallSignalCleanup();
        status = RunCommand(options);
        break;
    }
  } catch (const UsageError& e) {
    PrintText(stderr, std::string("hzl: ") + e.what() + " (try 'hzl --help')\n");
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("hzl: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    PrintText(stderr, std::string("hzl: ") + e.what() + "\n");
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    std::fprintf(stderr, "hzl: standard output: write failed: %s\n", std::strerror(error));
    return 1;
  }
  return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::size_t length = std::wcslen(argv[i]);
    std::string& argument =
        arguments.emplace_back(platform::text::Utf8Length(argv[i], length), '\0');
    platform::text::WriteUtf8(argv[i], length, argument.data());
  }
  return Run(arguments);
}
#else
int main(int argc, char** argv) {
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
