// Parsing of the hzl command line, in the manner of gzip: combined short flags, long forms, "--"
// and "-" for standard input.
#include "tools/hzl/options.h"

#include <cctype>
#include <cstring>

namespace hzl {

const char* const UsageText =
    "usage: hzl pack [-1 ... -9] [-cfkqv] [-o OUTPUT] [-S SUF] [--sync] [FILE...]\n"
    "       hzl expand [-cfkqv] [-o OUTPUT] [-S SUF] [--sync] [FILE...]\n"
    "       hzl test [-qv] [FILE...]\n"
    "       hzl list [-qv] [FILE...]\n"
    "       hzl extract [-fqv] [--expand] [-o FOLDER] [--sync] INSTALLER [NAME...]\n"
    "       hzl extract -c [--expand] INSTALLER NAME\n"
    "       hzl verify [-fqv] [--stub STUB] [--icon ICO] [--version KEY=VALUE]... INSTALLER\n"
    "                  FOLDER\n"
    "       hzl bundle [-fqv] [-o OUTPUT] [--stub STUB] [--icon ICO] [--version KEY=VALUE]...\n"
    "                  [--sync] FOLDER\n"
    "       hzl [-d | -t | -l] [-1 ... -9] [-cfkqv] [-o OUTPUT] [-S SUF] [--sync] [FILE...]\n"
    "       hzl --help | -V | --version\n"
    "\n"
    "Without a command hzl takes gzip's options: it packs each FILE; -d (--decompress,\n"
    "--uncompress) expands, -t (--test) tests and -l (--list) lists. A first word that is a\n"
    "command is the command: 'hzl -- test' or 'hzl ./test' packs a file named test.\n"
    "\n"
    "pack     compresses each FILE into a \"!HZL\" file named after it with its last character\n"
    "         replaced by '_' (Setup.exe -> Setup.ex_)\n"
    "expand   restores each FILE; the name comes from its suffix (.ex_ -> .exe, .dl_ -> .dll,\n"
    "         .ch_ -> .chm, .tx_ -> .txt, .hl_ -> .hlp, .sy_ -> .sys, .in_ -> .inf,\n"
    "         .ic_ -> .ico; .hzl removed) or from -o\n"
    "test     expands each FILE without writing and reports the damaged ones\n"
    "list     shows the stated length, packed size and space saved of each FILE, all its\n"
    "         streams together (-v: each stream too)\n"
    "         (test and list also take a pre-installer: its rows, checked or listed)\n"
    "extract  writes the rows of a pre-installer, as stored, into FOLDER (by default\n"
    "         INSTALLER without .exe, followed by .bundle), which appears only once all\n"
    "         are written; only the rows NAME... (a file name, Setup.ex_, or a resource\n"
    "         name, Test9) when given; -c writes the one row NAME to standard output;\n"
    "         --expand writes the packed rows expanded, as Setup.exe, Archiver.dll...\n"
    "         (a folder that hzl bundle takes back)\n"
    "bundle   makes a pre-installer from a stub and the bundle's files in FOLDER (each\n"
    "         compressed one packed, or plain and packed here); OUTPUT defaults to\n"
    "         Setup_Zandro.exe for a Windows stub and setup_zandro for a Linux one (- is\n"
    "         standard output, not a terminal), STUB to\n"
    "         the stub installed beside hzl (../lib/preinstaller/); a Windows one takes\n"
    "         --icon ICO (its images replace the main icon's) and --version KEY=VALUE (a\n"
    "         string of the version block: CompanyName, FileDescription, FileVersion,\n"
    "         InternalName, LegalCopyright, LegalTrademarks, OriginalFilename, ProductName,\n"
    "         ProductVersion or Comments; once one is given the block holds the given ones\n"
    "         only; FileVersion and ProductVersion are one to four numbers up to 65535, 2.1\n"
    "         being 2.1.0.0, each the other's when left out, and set the fixed numbers)\n"
    "verify   compares INSTALLER, its signature aside, with what bundle makes of FOLDER with\n"
    "         the same options, and names the first part that differs (exit status 1)\n"
    "\n"
    "With no FILE, or where FILE is -, standard input is read and standard output written.\n"
    "Each input is kept, as zstd keeps it (-k is the default; gzip removes it), and never\n"
    "overwritten; owner, group, permissions and times pass to the output. A file may hold several "
    "streams one\n"
    "after another (pack -c of several files): expand, test and list read them all.\n"
    "\n"
    "  -1 ... -9, --fast, --best  pack faster (-1) or smaller (-9); the default is -6\n"
    "  -c, --stdout       write to standard output\n"
    "  -o, --output=FILE  name the output of a single input\n"
    "  -S, --suffix=SUF   pack: add SUF to each name (notes.md -> notes.md.hzl with -S .hzl);\n"
    "                     expand: remove it, skipping names that do not end in it\n"
    "  -f, --force        replace an existing regular OUTPUT or link; follow a FILE that is a\n"
    "                     symbolic link; write compressed data to a terminal\n"
    "  -k, --keep         keep the input (always done)\n"
    "  -q, --quiet        print nothing but errors\n"
    "  -v, --verbose      print a line for each file\n"
    "      --sync         write each output through to the disk before giving it its name\n"
    "  -h, --help         print this text\n"
    "  -V, --version      print the version\n"
    "\n"
    "Exit status, as gzip's: 0 when all went well, 1 when a file failed, 2 when one was\n"
    "skipped with a warning (an output that exists and is not replaced, a directory, a name\n"
    "without a known suffix): its output was not made.\n";

namespace {

const char* CommandName(Command c) {
  switch (c) {
    case Command::Pack:
      return "pack";
    case Command::Expand:
      return "expand";
    case Command::Test:
      return "test";
    case Command::List:
      return "list";
    case Command::Bundle:
      return "bundle";
    case Command::Extract:
      return "extract";
    case Command::Verify:
      return "verify";
    default:
      return "hzl";
  }
}

// The commands that turn each input into an output of its own; -c, -k and -S are accepted for
// these alone.
bool Writes(Command c) {
  return c == Command::Pack || c == Command::Expand;
}

// Adds the commands with a single result, a file or a folder, so that -f, -o and --sync are known
// to all four and unknown to test and list.
bool WritesOne(Command c) {
  return Writes(c) || c == Command::Bundle || c == Command::Extract;
}

// bundle's, and verify's, which makes what bundle makes.
bool Bundles(Command c) {
  return c == Command::Bundle || c == Command::Verify;
}

// Applies the option named `name` (a letter or a long name, for the messages as the user wrote
// it in `shown`). An option with a value takes `value`; returns false when it did not need it.
class OptionSetter {
 public:
  explicit OptionSetter(Options& o) : o_(o) {}

  // Returns true when the option took `value`.
  bool Apply(const std::string& name, const std::string& shown, const std::string* value) {
    // Without a command word the options are gzip's: pack's, and the letters that choose
    // expand, test or list instead.
    const Command c = gzip_ ? Command::Pack : o_.command;
    if (gzip_ && (name == "d" || name == "decompress" || name == "uncompress")) {
      expand_ = true;
    } else if (gzip_ && (name == "t" || name == "test")) {
      test_ = true;
    } else if (gzip_ && (name == "l" || name == "list")) {
      list_ = true;
    } else if (name == "h" || name == "help") {
      help_ = true;
    } else if (Bundles(c) && name == "version") {
      // For bundle, --version sets a version string; -V still prints hzl's version.
      if (!value || value->find('=') == std::string::npos || value->front() == '=') {
        throw UsageError("option " + shown + " needs KEY=VALUE");
      }
      const std::size_t equals = value->find('=');
      o_.versionStrings.emplace_back(value->substr(0, equals), value->substr(equals + 1));
      return true;
    } else if (Bundles(c) && name == "icon") {
      if (!value || value->empty()) throw UsageError("option " + shown + " needs a file name");
      o_.icon = *value;
      return true;
    } else if (name == "V" || name == "version") {
      version_ = true;
    } else if (name == "q" || name == "quiet") {
      o_.quiet = true;
    } else if (name == "v" || name == "verbose") {
      o_.verbose = true;
    } else if ((WritesOne(c) || c == Command::Verify) && (name == "f" || name == "force")) {
      o_.force = true;
    } else if (Writes(c) && (name == "k" || name == "keep")) {
      // The input is always kept.
    } else if ((Writes(c) || c == Command::Extract) &&
               (name == "c" || name == "stdout" || name == "to-stdout")) {
      o_.toStdout = true;
    } else if (c == Command::Extract && name == "expand") {
      o_.expandRows = true;
    } else if (WritesOne(c) && name == "sync") {
      o_.sync = true;
    } else if (Bundles(c) && name == "stub") {
      if (!value || value->empty()) throw UsageError("option " + shown + " needs a file name");
      o_.stub = *value;
      return true;
    } else if (WritesOne(c) && (name == "o" || name == "output")) {
      if (!value) throw UsageError("option " + shown + " needs a file name");
      if (value->empty()) throw UsageError("option " + shown + " needs a file name");
      o_.output = *value;
      return true;
    } else if (Writes(c) && (name == "S" || name == "suffix")) {
      if (!value || value->empty()) throw UsageError("option " + shown + " needs a suffix");
      if (value->find_first_of("/\\") != std::string::npos) {
        throw UsageError("option " + shown + " takes a suffix, not a path: '" + *value + "'");
      }
      o_.suffix = *value;
      return true;
    } else if (c == Command::Pack && name.size() == 1 && name[0] >= '0' + pack::MinLevel &&
               name[0] <= '0' + pack::MaxLevel) {
      o_.level = name[0] - '0';
    } else if (c == Command::Pack && name == "fast") {
      o_.level = pack::MinLevel;
    } else if (c == Command::Pack && name == "best") {
      o_.level = pack::MaxLevel;
    } else {
      throw UsageError("unknown option " + shown +
                       (gzip_ ? "" : std::string(" for ") + CommandName(c)));
    }
    return false;
  }

  // Reads the options as gzip's (no command word came first).
  void TakeGzipOptions() { gzip_ = true; }

  // What gzip's options chose: -l over -t over -d, as gzip takes them; pack by default.
  Command GzipCommand() const {
    return list_     ? Command::List
           : test_   ? Command::Test
           : expand_ ? Command::Expand
                     : Command::Pack;
  }

  bool Help() const { return help_; }
  bool Version() const { return version_; }

 private:
  Options& o_;
  bool gzip_ = false;
  bool expand_ = false, test_ = false, list_ = false;
  // Kept apart from the command in Options, since changing that in mid-line would change which
  // options the rest of the line may hold.
  bool help_ = false;
  bool version_ = false;
};

Command CommandOf(const std::string& word) {
  static constexpr Command Commands[] = {Command::Pack,  Command::Expand, Command::Test,
                                         Command::List,  Command::Bundle, Command::Extract,
                                         Command::Verify};
  for (const Command c : Commands) {
    if (word == CommandName(c)) return c;
  }
  return Command::Help;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  OptionSetter set(o);
  const std::string first = args.empty() ? "" : args[0];
  std::size_t start = 1;
  if (first == "--help" || first == "-h" || first == "help" || first == "-V" ||
      first == "--version") {
    if (args.size() > 1) throw UsageError("unexpected argument '" + args[1] + "'");
    o.command = first == "-V" || first == "--version" ? Command::Version : Command::Help;
    return o;
  } else if (CommandOf(first) != Command::Help) {
    o.command = CommandOf(first);
  } else {
    // gzip's command line: hzl [-dtl...] FILE... A first word that names a command is the
    // command; `hzl -- test` or `hzl ./test` names a file.
    set.TakeGzipOptions();
    o.command = Command::Pack;
    start = 0;
  }

  bool optionsEnded = false;
  for (std::size_t i = start; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      o.files.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a[1] == '-') {
      const std::size_t equals = a.find('=');
      const std::string name = a.substr(2, equals == std::string::npos ? equals : equals - 2);
      if (equals != std::string::npos) {
        const std::string value = a.substr(equals + 1);
        if (!set.Apply(name, "--" + name, &value)) {
          throw UsageError("option --" + name + " takes no value");
        }
      } else if (set.Apply(name, a, next)) {
        ++i;
      }
    } else {
      // Short flags, combined: -9fv; a flag with a value takes the rest of the word (-oNAME) or
      // the next argument (-fo NAME).
      for (std::size_t k = 1; k < a.size(); ++k) {
        // Digits that follow one another are one option: -10 is not -1 and -0.
        std::size_t digits = k;
        while (digits < a.size() && std::isdigit(static_cast<unsigned char>(a[digits]))) ++digits;
        if (digits - k > 1) {
          throw UsageError("unknown option -" + a.substr(k, digits - k) +
                           (start == 0 ? "" : std::string(" for ") + CommandName(o.command)));
        }
        const std::string letter(1, a[k]);
        const std::string rest = a.substr(k + 1);
        const bool inWord = !rest.empty();
        if (set.Apply(letter, "-" + letter, inWord ? &rest : next)) {
          if (!inWord) ++i;
          break;
        }
      }
    }
  }
  if (set.Help()) {
    o.command = Command::Help;
    o.files.clear();
    return o;
  }
  if (set.Version()) {
    o.command = Command::Version;
    o.files.clear();
    return o;
  }
  if (start == 0) o.command = set.GzipCommand();
  if (o.command == Command::Test || o.command == Command::List) {
    // gzip takes -c, -k, -S and a level beside -t and -l, and has no use for them there.
    if (o.output)
      throw UsageError("-o names an output; " + std::string(CommandName(o.command)) +
                       " writes none");
    o.toStdout = false;
    o.suffix.reset();
    o.sync = false;
  }
  if (o.command != Command::Pack) o.level = pack::DefaultLevel;
  if (o.quiet) o.verbose = false;
  if (o.command == Command::Bundle && o.files.size() != 1) {
    throw UsageError(o.files.empty()
                         ? "bundle needs the FOLDER of the bundle's files"
                         : "bundle takes one FOLDER, not " + std::to_string(o.files.size()));
  }
  if (o.command == Command::Verify) {
    if (o.files.size() != 2) {
      throw UsageError("verify takes an INSTALLER and a FOLDER, not " +
                       std::to_string(o.files.size()) + (o.files.size() == 1 ? " name" : " names"));
    }
    o.against = o.files.back();
    o.files.pop_back();
  }
  if (o.command == Command::Extract) {
    if (o.files.empty()) throw UsageError("extract needs the INSTALLER");
    if (o.files[0] == StandardStreamName) {
      throw UsageError("extract reads the INSTALLER from a file, not from standard input");
    }
    if (o.toStdout && o.files.size() != 2) {
      throw UsageError(
          "extract -c writes one row to standard output; name it after the "
          "INSTALLER, as in 'hzl extract -c INSTALLER Setup.lst'" +
          (o.files.size() > 2 ? ", not " + std::to_string(o.files.size() - 1) : std::string()));
    }
  }
  if (o.files.empty()) o.files.push_back(StandardStreamName);
  if (o.output && o.toStdout) throw UsageError("-o and -c do not go together");
  if (o.output && o.files.size() > 1 && o.command != Command::Extract) {
    throw UsageError("-o names the output of a single input, not of " +
                     std::to_string(o.files.size()));
  }
  return o;
}

std::string PackedName(const std::string& input) {
  // A name ending in '_' would come out as itself, and one ending in a separator has no last
  // character to replace; an empty result tells the caller so.
  if (input.empty() || input.back() == '_' || input.back() == '/' || input.back() == '\\') {
    return "";
  }
  std::string output = input;
  output.back() = '_';
  return output;
}

namespace {

// The part of `name` after its last folder separator.
std::string BaseName(const std::string& name) {
  // A backslash separates on Linux too, so a name is cut the same way on both platforms.
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool EndsWith(const std::string& name, const std::string& suffix) {
  // The size test comes first, as the subtraction would wrap for a name shorter than the suffix.
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string SuffixAdded(const std::string& input, const std::string& suffix) {
  // "dir/" has no name part to extend, and a second suffix on notes.md.hzl is refused. The
  // comparison respects case.
  if (BaseName(input).empty() || EndsWith(input, suffix)) return "";
  return input + suffix;
}

std::string SuffixRemoved(const std::string& input, const std::string& suffix) {
  const std::string base = BaseName(input);
  // Measured on the name part: "dir/.hzl" without .hzl would leave only "dir/".
  if (base.size() <= suffix.size() || !EndsWith(base, suffix)) return "";
  return input.substr(0, input.size() - suffix.size());
}

bool PackedNameRoundTrips(const std::string& input) {
  // Setup.exe comes back through Setup.ex_, but notes.md becomes notes.m_, which no known suffix
  // restores. Setup.EXe fails as well: it comes back as Setup.EXE.
  const std::string packed = PackedName(input);
  return !packed.empty() && ExpandedName(packed) == input;
}

std::string ExpandedName(const std::string& input) {
  static constexpr const char* Suffixes[][2] = {
      {".ex_", ".exe"}, {".dl_", ".dll"}, {".ch_", ".chm"}, {".tx_", ".txt"},
      {".hl_", ".hlp"}, {".sy_", ".sys"}, {".in_", ".inf"}, {".ic_", ".ico"},
  };
  const std::size_t slash = input.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
  auto endsWith = [&base](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (base.size() <= n) return false;  // a suffix alone names nothing
    for (std::size_t i = 0; i < n; ++i) {
      // Only the name is lowered, so the suffixes in the table must be written in lower case.
      if (std::tolower(static_cast<unsigned char>(base[base.size() - n + i])) != suffix[i]) {
        return false;
      }
    }
    return true;
  };
  if (endsWith(".hzl")) return input.substr(0, input.size() - 4);
  for (const auto& s : Suffixes) {
    if (!endsWith(s[0])) continue;
    // The restored letter takes the case of the name: SETUP.EX_ -> SETUP.EXE.
    const char last = s[1][3];
    // The character before the '_' decides. It exists, since the name is longer than its
    // four-character suffix.
    const bool upper = std::isupper(static_cast<unsigned char>(input[input.size() - 2]));
    std::string output = input;
    output.back() =
        upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(last))) : last;
    return output;
  }
  return "";
}

}  // namespace hzl
