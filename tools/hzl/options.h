// Command line of the hzl tool.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace hzl {

enum class Command { Help, Version, Pack, Expand };

struct Options {
  Command command = Command::Help;
  int level = pack::DefaultLevel;
  bool force = false;
  bool quiet = false;
  bool verbose = false;
  std::string input;
  std::optional<std::string> output;
};

// A command line that does not fit the usage; the message says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Raises UsageError.
Options ParseOptions(const std::vector<std::string>& args);

// The name `hzl pack` writes when none is given: INPUT with its last character replaced by '_'
// (Setup.exe -> Setup.ex_). Raises UsageError when INPUT already ends in '_'.
std::string DefaultPackOutput(const std::string& input);

extern const char* const UsageText;

}  // namespace hzl
