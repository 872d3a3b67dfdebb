// hzl pack, expand, test and list: the choice of input and output for each file, and the lines
// the user sees.
#include "tools/hzl/commands.h"

#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "expand/hzl_format.h"
#include "platform/exception.h"
#include "tools/files/file_error.h"
#include "tools/hzl/bundling.h"
#include "tools/hzl/console.h"
#include "tools/hzl/expanding.h"
#include "tools/hzl/installers.h"
#include "tools/hzl/output_file.h"
#include "tools/hzl/packing.h"
#include "tools/hzl/verifying.h"

namespace hzl {
namespace {

constexpr char StandardOutputName[] = "standard output";

bool IsStandardStream(const std::string& file) {
  return file == StandardStreamName;
}

// Compressed data is neither read from nor written to a terminal, unless forced (pack and
// expand only).
void RefuseTerminal(const SystemFile& file, const Options& o, const char* what) {
  if (o.force || !file.IsTerminal()) return;
  const bool forceable = o.command == Command::Pack || o.command == Command::Expand;
  const std::string command = o.command == Command::Test ? "test" : "list";
  throw FileError(file.Name(),
                  std::string("is a terminal; compressed data is not ") + what + " one" +
                      (forceable ? " (use -f to force)"
                                 : " (name the FILE, or redirect it: hzl " + command + " < FILE)"));
}

std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", value);
  return text;
}

// Space saved, as gzip -l shows it.
std::string Saved(std::uint64_t length, std::uint64_t packed) {
  if (length == 0) return Percent(0);
  return Percent(100.0 * (1.0 - static_cast<double>(packed) / static_cast<double>(length)));
}

void Say(const std::string& line) {
  PrintText(stderr, line + "\n");
}

// Runs `produce` with a sink into the output, and a rewriter where the output allows one:
// standard output when `name` is empty, else a new file of that name, which appears only once
// `produce` has returned.
template <class Produce>
void WriteOutput(const Options& o, const std::string& name, const FileInfo& input,
                 Produce produce) {
  if (name.empty()) {
    SystemFile out = SystemFile::StandardOutput();
    const FileInfo at = out.Info();
    if (at.kind == FileKind::Regular && SameFile(at, input)) {
      throw FileError(StandardOutputName, "is the input file; it is never overwritten");
    }
    const std::optional<std::uint64_t> start = out.RewritablePosition();
    ByteRewriter rewrite;
    if (start) {
      rewrite = [&out, at = *start](std::uint64_t offset, const std::uint8_t* b, std::size_t n) {
        out.WriteAt(at + offset, b, n);
      };
    }
    produce(ByteSink([&out](const std::uint8_t* b, std::size_t n) { out.Write(b, n); }), rewrite);
    return;
  }
  OutputFile out(name, input, o.force, o.sync);
  produce(ByteSink([&out](const std::uint8_t* b, std::size_t n) { out.Write(b, n); }),
          ByteRewriter([&out](std::uint64_t offset, const std::uint8_t* b, std::size_t n) {
            out.WriteAt(offset, b, n);
          }));
  out.Commit(input);
}

// The output name of one file: empty for standard output, which -c chooses, and a standard
// input without -o. `derived` is the name the input's own name gives, empty when it gives none;
// `noName` says why.
std::string OutputName(const Options& o, const std::string& file, const std::string& derived,
                       const std::string& noName) {
  if (o.toStdout || (IsStandardStream(file) && !o.output)) return "";
  if (o.output) return *o.output;
  if (derived.empty()) throw FileWarning(file, noName);
  return derived;
}

// A FILE that is a symbolic link is followed only with -f, or where no output is made beside it.
bool FollowsLinks(const Options& o) {
  return o.force || o.toStdout || o.command == Command::Test || o.command == Command::List;
}

SystemFile OpenNamedInput(const Options& o, const std::string& file) {
  if (IsStandardStream(file)) return SystemFile::StandardInput();
  // A directory is skipped, as gzip skips one: a warning, not a failure.
  const FileInfo at = FollowsLinks(o) ? FollowedInfo(file) : LinkInfo(file);
  if (at.kind == FileKind::Directory) throw FileWarning(file, "is a directory; skipped");
  return SystemFile::OpenInput(file, FollowsLinks(o));
}

void Pack(const Options& o, const std::string& file) {
  SystemFile in = OpenNamedInput(o, file);
  const std::string name = o.suffix ? OutputName(o, file, SuffixAdded(file, *o.suffix),
                                                 "already ends in " + *o.suffix + "; left as it is")
                                    : OutputName(o, file, PackedName(file),
                                                 "already ends in '_'; name the output with -o");
  const FileInfo info = in.Info();
  if (info.kind == FileKind::Regular) {
    try {
      pack::CheckPackSize(info.size);
    } catch (const pack::EPackError& e) {
      throw FileError(in.Name(), e.Message());
    }
  }
  if (name.empty()) RefuseTerminal(SystemFile::StandardOutput(), o, "written to");
  PackSizes sizes;
  WriteOutput(o, name, info, [&](const ByteSink& sink, const ByteRewriter& rewrite) {
    sizes = PackInto(in, sink, o.level, !o.quiet, rewrite);
  });
  if (o.verbose) {
    Say(in.Name() + " -> " + (name.empty() ? StandardOutputName : name) + ": " +
        std::to_string(sizes.input) + " -> " + std::to_string(sizes.output) + " bytes (" +
        Saved(sizes.input, sizes.output) + " saved)");
  }
  // A name of its own making that hzl expand would not turn back into the input's.
  if (!o.suffix && !o.output && !name.empty() && !PackedNameRoundTrips(file)) {
    const std::string back = ExpandedName(name);
    throw FileWarning(file, "packed as " + name + ", which hzl expand " +
                                (back.empty() ? "cannot name" : "names " + back) +
                                "; restore it with 'hzl expand -o " + file + " " + name +
                                "', or pack with -S .hzl to keep the name");
  }
}

void Expand(const Options& o, const std::string& file) {
  SystemFile in = OpenNamedInput(o, file);
  const std::string name =
      o.suffix ? OutputName(o, file, SuffixRemoved(file, *o.suffix),
                            "does not end in " + *o.suffix + "; left as it is")
               : OutputName(o, file, ExpandedName(file), "unknown suffix; name the output with -o");
  RefuseTerminal(in, o, "read from");
  const FileInfo info = in.Info();
  // The header first: a file that is not compressed creates no output.
  PackedInput packed(in);
  packed.ReadFirstHeader();
  ExpandSizes sizes;
  WriteOutput(o, name, info, [&](const ByteSink& sink, const ByteRewriter&) {
    sizes = packed.ExpandAll(sink, "expanding", !o.quiet);
  });
  if (o.verbose) {
    Say(in.Name() + " -> " + (name.empty() ? StandardOutputName : name) + ": " +
        std::to_string(sizes.packed) + " -> " + std::to_string(sizes.output) + " bytes");
  }
  // The expanded bytes are kept; the warning sets the exit status.
  if (sizes.trailing > 0) throw FileWarning(in.Name(), TrailingWarning(sizes.trailing));
}

void Test(const Options& o, const std::string& file) {
  SystemFile in = OpenNamedInput(o, file);
  RefuseTerminal(in, o, "read from");
  PackedInput packed(in);
  packed.ReadFirstHeader();
  const ExpandSizes sizes =
      packed.ExpandAll([](const std::uint8_t*, std::size_t) {}, "testing", !o.quiet);
  if (sizes.trailing > 0) throw FileWarning(in.Name(), TrailingWarning(sizes.trailing));
  if (o.verbose) Say(in.Name() + ": OK");
}

// The columns of hzl list, and their sums over several files.
struct ListTotals {
  std::uint64_t length = 0;
  std::uint64_t packed = 0;
  int files = 0;
};

void PrintListLine(const std::string& length, const std::string& packed, const std::string& ratio,
                   const std::string& name) {
  char fields[64];
  std::snprintf(fields, sizeof fields, "%12s %12s %7s  ", length.c_str(), packed.c_str(),
                ratio.c_str());
  PrintText(stdout, fields + name + "\n");
}

// One line per file, for all its streams together; with -v, one more per stream of a file of
// several. Finding where a stream ends takes its decoding, so list reads each file whole and
// reports what test reports. A stated length that no packer writes shows as "invalid".
void List(const Options& o, const std::string& file, ListTotals& totals,
          const std::function<void()>& beforeLines) {
  SystemFile in = OpenNamedInput(o, file);
  RefuseTerminal(in, o, "read from");
  const FileInfo info = in.Info();
  struct StreamLine {
    std::uint64_t length;
    std::uint64_t packed;
    int number;
  };
  std::vector<StreamLine> streams;
  ExpandSizes sizes;
  try {
    PackedInput packed(in);
    packed.ReadFirstHeader();
    sizes =
        packed.ExpandAll([](const std::uint8_t*, std::size_t) {}, "listing", !o.quiet,
                         [&](int number, std::int32_t stated, std::uint64_t size) {
                           streams.push_back({static_cast<std::uint64_t>(stated), size, number});
                         });
  } catch (const StatedLengthError&) {
    beforeLines();
    PrintListLine("invalid", info.kind == FileKind::Regular ? std::to_string(info.size) : "-", "-",
                  in.Name());
    throw;
  }
  beforeLines();
  PrintListLine(std::to_string(sizes.stated), std::to_string(sizes.packed),
                Saved(sizes.stated, sizes.packed), in.Name());
  if (o.verbose && sizes.streams > 1) {
    for (const StreamLine& line : streams) {
      PrintListLine(std::to_string(line.length), std::to_string(line.packed),
                    Saved(line.length, line.packed),
                    "  " + in.Name() + ": stream " + std::to_string(line.number));
    }
  }
  totals.length += sizes.stated;
  totals.packed += sizes.packed;
  ++totals.files;
  if (sizes.trailing > 0) throw FileWarning(in.Name(), TrailingWarning(sizes.trailing));
}

}  // namespace

int RunCommand(const Options& o) {
  bool failed = false, warned = false;
  ListTotals totals;
  bool listedFile = false, listedInstaller = false;  // each kind's header printed
  // extract's words after the installer name its rows.
  const std::vector<std::string> inputs =
      o.command == Command::Extract ? std::vector<std::string>{o.files.front()} : o.files;
  for (const std::string& file : inputs) {
    const std::string shown = IsStandardStream(file) ? "standard input" : file;
    try {
      if (file.empty()) throw FileError("''", "an empty name names no file");
      switch (o.command) {
        case Command::Pack:
          Pack(o, file);
          break;
        case Command::Expand:
          Expand(o, file);
          break;
        case Command::Test:
          IsInstaller(file) ? TestInstaller(o, file) : Test(o, file);
          break;
        case Command::List:
          // The header only once a file has been read: a file that fails prints nothing.
          if (IsInstaller(file)) {
            ListInstaller(o, file, [&] {
              if (!o.quiet && !std::exchange(listedInstaller, true)) PrintInstallerListHeader();
              if (o.files.size() > 1) PrintText(stdout, file + ":\n");
            });
          } else {
            List(o, file, totals, [&] {
              if (!o.quiet && !std::exchange(listedFile, true)) {
                PrintListLine("length", "packed", "ratio", "name");
              }
            });
          }
          break;
        case Command::Extract:
          ExtractInstaller(o, file);
          break;
        case Command::Verify: {
          const int status = Verify(o, file);
          failed = failed || status == 1;
          break;
        }
        case Command::Bundle: {
          // It reports the folder's faults and warnings itself, one line each.
          const int status = Bundle(o, file);
          failed = failed || status == 1;
          warned = warned || status == 2;
          break;
        }
        default:
          break;
      }
    } catch (const FileWarning& e) {
      if (!o.quiet) Say(std::string("hzl: ") + e.what());
      warned = true;
    } catch (const FileError& e) {
      Say(std::string("hzl: ") + e.what());
      failed = true;
    } catch (const std::bad_alloc&) {
      Say("hzl: " + shown + ": out of memory");
      failed = true;
    } catch (const platform::Exception& e) {
      Say("hzl: " + shown + ": " + e.Message());
      failed = true;
    }
  }
  if (o.command == Command::List && totals.files > 1) {
    PrintListLine(std::to_string(totals.length), std::to_string(totals.packed),
                  Saved(totals.length, totals.packed), "(totals)");
  }
  return failed ? 1 : warned ? 2 : 0;
}

}  // namespace hzl
