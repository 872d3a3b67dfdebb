// The command line of the hzl tool, and the output names it derives. Everything here is a pure
// function of its arguments: nothing looks at a file.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pack/packer.h"

namespace hzl {

enum class Command { Help, Version, Pack, Expand, Test, List, Bundle, Extract, Verify };

// The name that stands for standard input among the files.
inline constexpr char StandardStreamName[] = "-";

struct Options {
  Command command = Command::Help;
  int level = pack::DefaultLevel;
  bool force = false;       // -f: replace an existing OUTPUT; write compressed data to a terminal
  bool quiet = false;       // -q: errors only (wins over -v)
  bool verbose = false;     // -v: a line per file
  bool toStdout = false;    // -c
  bool sync = false;        // --sync: the output on disk before its name
  bool expandRows = false;  // --expand, for extract: the packed rows as the plain files
  std::optional<std::string> output;  // -o, for a single input; for extract, the FOLDER
  std::optional<std::string> suffix;  // -S: pack appends it, expand removes it
  std::optional<std::string> stub;    // --stub, for bundle
  std::optional<std::string> icon;    // --icon, for bundle: an .ico for the main icon
  // --version KEY=VALUE, for bundle, in order: strings of the version block.
  std::vector<std::pair<std::string, std::string>> versionStrings;
  std::vector<std::string> files;  // in order; "-" is standard input; never empty; for
                                   // bundle, the one folder; for verify, the one installer; for
                                   // extract, the installer and then the names of the rows to
                                   // write, if any
  std::string against;             // for verify: the FOLDER the installer is made of
};

// A command line that does not fit the usage; the message says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Raises UsageError.
Options ParseOptions(const std::vector<std::string>& args);

// The name `hzl pack` gives the output of `input`: the last character replaced by '_'
// (Setup.exe -> Setup.ex_). Empty when the name already ends in '_' or has no name part.
std::string PackedName(const std::string& input);

// The name `hzl expand` gives the output of `input` when the name says it: the classic
// compressed names (.ex_ -> .exe, .dl_ -> .dll, .ch_ -> .chm, .tx_ -> .txt, .hl_ -> .hlp,
// .sy_ -> .sys, .in_ -> .inf, .ic_ -> .ico, in either case) or a ".hzl" removed. Empty otherwise.
std::string ExpandedName(const std::string& input);

// With -S SUF: the name `hzl pack` gives is `input` and SUF; `hzl expand` takes SUF away. Empty
// when pack's input already ends in SUF, or expand's does not end in it or is SUF alone.
std::string SuffixAdded(const std::string& input, const std::string& suffix);
std::string SuffixRemoved(const std::string& input, const std::string& suffix);

// True when hzl expand, without -S, names the output of PackedName(input) `input` again.
bool PackedNameRoundTrips(const std::string& input);

extern const char* const UsageText;

}  // namespace hzl
