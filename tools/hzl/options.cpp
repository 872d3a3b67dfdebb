// Parsing of the hzl command line.
#include "tools/hzl/options.h"

namespace hzl {

const char* const UsageText =
    "usage: hzl pack [-1 ... -9] [-f] [-q] [-v] INPUT [OUTPUT]\n"
    "       hzl expand [-f] INPUT OUTPUT\n"
    "       hzl --help | -V | --version\n"
    "\n"
    "pack     compresses INPUT into a \"!HZL\" file; OUTPUT defaults to INPUT with its last\n"
    "         character replaced by '_' (Setup.exe -> Setup.ex_)\n"
    "expand   writes the expanded contents of the compressed file INPUT to OUTPUT\n"
    "\n"
    "  -1 ... -9  pack faster (-1) or smaller (-9); the default is -6\n"
    "  -f         replace an existing OUTPUT (INPUT is never overwritten)\n"
    "  -q         print nothing but errors\n"
    "  -v         print the sizes and the ratio when done\n";

namespace {

bool IsLevel(const std::string& a) {
  return a.size() == 2 && a[0] == '-' && a[1] >= '0' + pack::MinLevel &&
         a[1] <= '0' + pack::MaxLevel;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  if (args.empty()) throw UsageError("no command given");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") {
    if (args.size() > 1) throw UsageError("unexpected argument '" + args[1] + "'");
    o.command = Command::Help;
    return o;
  }
  if (first == "-V" || first == "--version") {
    if (args.size() > 1) throw UsageError("unexpected argument '" + args[1] + "'");
    o.command = Command::Version;
    return o;
  }
  if (first == "pack") {
    o.command = Command::Pack;
  } else if (first == "expand") {
    o.command = Command::Expand;
  } else {
    throw UsageError("unknown command '" + first + "'");
  }

  std::vector<std::string> names;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      names.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "-f") {
      o.force = true;
    } else if (o.command == Command::Pack && IsLevel(a)) {
      o.level = a[1] - '0';
    } else if (o.command == Command::Pack && a == "-q") {
      o.quiet = true;
    } else if (o.command == Command::Pack && a == "-v") {
      o.verbose = true;
    } else {
      throw UsageError("unknown option '" + a + "' for " + first);
    }
  }
  const std::size_t most = 2, least = o.command == Command::Pack ? 1 : 2;
  if (names.size() < least) throw UsageError(first + ": missing file name");
  if (names.size() > most) throw UsageError(first + ": unexpected argument '" + names[most] + "'");
  o.input = names[0];
  if (names.size() == 2) o.output = names[1];
  if (o.quiet) o.verbose = false;
  return o;
}

std::string DefaultPackOutput(const std::string& input) {
  if (input.empty() || input.back() == '_') {
    throw UsageError(input + ": name already ends in '_'; give the OUTPUT name");
  }
  std::string output = input;
  output.back() = '_';
  return output;
}

}  // namespace hzl
