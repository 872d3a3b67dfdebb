// Fuzz target: hzl's command line, the parser alone. The input is an argument vector, the
// arguments separated by zero bytes. The parser must give options that keep its promises or raise
// UsageError, and the output names derived from the files, by their suffixes too, must keep theirs;
// no file is touched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pack/packer.h"
#include "tools/hzl/options.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckNames(const std::string& file) {
  const std::string packed = hzl::PackedName(file);
  Check(packed.empty() || (packed.size() == file.size() && packed.back() == '_' &&
                           packed.compare(0, file.size() - 1, file, 0, file.size() - 1) == 0));
  const std::string expanded = hzl::ExpandedName(file);
  Check(expanded.empty() || expanded.size() == file.size() || expanded.size() + 4 == file.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(arg);

  hzl::Options o;
  try {
    o = hzl::ParseOptions(args);
  } catch (const hzl::UsageError&) {
    return 0;
  }
  Check(o.level >= pack::MinLevel && o.level <= pack::MaxLevel);
  if (o.command == hzl::Command::Help || o.command == hzl::Command::Version) {
    Check(o.files.empty());
    return 0;
  }
  // A first word that is a command is the command; any other first word reads as gzip's line,
  // which packs, expands, tests or lists.
  static const std::pair<const char*, hzl::Command> Words[] = {
      {"pack", hzl::Command::Pack},     {"expand", hzl::Command::Expand},
      {"test", hzl::Command::Test},     {"list", hzl::Command::List},
      {"bundle", hzl::Command::Bundle}, {"extract", hzl::Command::Extract},
      {"verify", hzl::Command::Verify}};
  bool named = false;
  for (const auto& [word, command] : Words) {
    if (!args.empty() && args[0] == word) {
      Check(o.command == command);
      named = true;
    }
  }
  if (!named) {
    Check(o.command == hzl::Command::Pack || o.command == hzl::Command::Expand ||
          o.command == hzl::Command::Test || o.command == hzl::Command::List);
  }
  if (o.command == hzl::Command::Test || o.command == hzl::Command::List) {
    Check(!o.output && !o.toStdout && !o.sync && !o.suffix);
  }
  if (o.command != hzl::Command::Pack) Check(o.level == pack::DefaultLevel);
  Check(!(o.quiet && o.verbose));
  Check(!(o.output && o.toStdout));
  Check(!o.files.empty());
  // extract's files are the installer and the names of the rows it is to write.
  Check(!o.output || o.files.size() == 1 || o.command == hzl::Command::Extract);
  if (o.command == hzl::Command::Extract && o.toStdout) Check(o.files.size() == 2);
  // verify's one file is the installer; the folder it is made of is apart.
  if (o.command != hzl::Command::Verify) Check(o.against.empty());
  const bool bundles = o.command == hzl::Command::Bundle || o.command == hzl::Command::Verify;
  Check(bundles ? o.files.size() == 1 : !o.stub);
  for (const std::string& file : o.files) CheckNames(file);
  if (o.suffix) {
    // A suffix only where outputs are named, never empty, never a path; added or taken away
    // whole.
    Check(o.command == hzl::Command::Pack || o.command == hzl::Command::Expand);
    Check(!o.suffix->empty() && o.suffix->find('/') == std::string::npos);
    for (const std::string& file : o.files) {
      const std::string added = hzl::SuffixAdded(file, *o.suffix);
      Check(added.empty() || added == file + *o.suffix);
      const std::string removed = hzl::SuffixRemoved(file, *o.suffix);
      Check(removed.empty() || removed + *o.suffix == file);
    }
  }
  return 0;
}
