// hzl pack, expand, test and list: the choice of input and output for each file, and the lines
// the user sees.
#include "tools/hzl/commands.h"

#include <cstdio>
#include <new>
#include <string>

#include "expand/hzl_format.h"
#include "platform/exception.h"
#include "tools/hzl/bundling.h"
#include "tools/hzl/expanding.h"
#include "tools/hzl/file_error.h"
#include "tools/hzl/output_file.h"
#include "tools/hzl/packing.h"

namespace hzl {
namespace {

constexpr char StandardOutputName[] = "standard output";

bool IsStandardStream(const std::string& file) {
  return file == StandardStreamName;
}

SystemFile OpenInput(const std::string& file) {
  return IsStandardStream(file) ? SystemFile::StandardInput() : SystemFile::OpenToRead(file);
}

// Compressed data is neither read from nor written to a terminal, unless forced (pack and
// expand only).
void RefuseTerminal(const SystemFile& file, const Options& o, const char* what) {
  if (o.force || !file.IsTerminal()) return;
  const bool forceable = o.command == Command::Pack || o.command == Command::Expand;
  throw FileError(file.Name(), std::string("is a terminal; compressed data is not ") + what +
                                   " one" + (forceable ? " (use -f to force)" : ""));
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
  std::fputs((line + "\n").c_str(), stderr);
}

// Runs `produce` with a sink into the output: standard output when `name` is empty, else a
// new file of that name, which appears only once `produce` has returned.
template <class Produce>
void WriteOutput(const Options& o, const std::string& name, const FileInfo& input,
                 Produce produce) {
  if (name.empty()) {
    SystemFile out = SystemFile::StandardOutput();
    const FileInfo at = out.Info();
    if (at.kind == FileKind::Regular && SameFile(at, input)) {
      throw FileError(StandardOutputName, "is the input file; it is never overwritten");
    }
    produce(ByteSink([&out](const std::uint8_t* b, std::size_t n) { out.Write(b, n); }));
    return;
  }
  OutputFile out(name, input, o.force, o.sync);
  produce(ByteSink([&out](const std::uint8_t* b, std::size_t n) { out.Write(b, n); }));
  out.Commit(input);
}

// The output name of one file: empty for standard output, which -c chooses, and a standard
// input without -o.
std::string OutputName(const Options& o, const std::string& file,
                       std::string (*derive)(const std::string&), const char* noName) {
  if (o.toStdout || (IsStandardStream(file) && !o.output)) return "";
  if (o.output) return *o.output;
  const std::string name = derive(file);
  if (name.empty()) throw FileWarning(file, noName);
  return name;
}

void Pack(const Options& o, const std::string& file) {
  const std::string name =
      OutputName(o, file, PackedName, "already ends in '_'; name the output with -o");
  SystemFile in = OpenInput(file);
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
  WriteOutput(o, name, info,
              [&](const ByteSink& sink) { sizes = PackInto(in, sink, o.level, !o.quiet); });
  if (o.verbose) {
    const double ratio = sizes.input == 0 ? 100.0
                                          : 100.0 * static_cast<double>(sizes.output) /
                                                static_cast<double>(sizes.input);
    Say(in.Name() + " -> " + (name.empty() ? StandardOutputName : name) + ": " +
        std::to_string(sizes.input) + " -> " + std::to_string(sizes.output) + " bytes (" +
        Percent(ratio) + ")");
  }
}

void Expand(const Options& o, const std::string& file) {
  const std::string name =
      OutputName(o, file, ExpandedName, "unknown suffix; name the output with -o");
  SystemFile in = OpenInput(file);
  RefuseTerminal(in, o, "read from");
  const FileInfo info = in.Info();
  // The header first: a file that is not compressed creates no output.
  const std::int32_t length = ReadHeader(in);
  ExpandSizes sizes;
  WriteOutput(o, name, info, [&](const ByteSink& sink) {
    sizes = ExpandInto(in, length, sink, "expanding", !o.quiet);
  });
  if (o.verbose) {
    Say(in.Name() + " -> " + (name.empty() ? StandardOutputName : name) + ": " +
        std::to_string(sizes.packed) + " -> " + std::to_string(sizes.output) + " bytes");
  }
}

void Test(const Options& o, const std::string& file) {
  SystemFile in = OpenInput(file);
  RefuseTerminal(in, o, "read from");
  const std::int32_t length = ReadHeader(in);
  ExpandInto(
      in, length, [](const std::uint8_t*, std::size_t) {}, "testing", !o.quiet);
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
  std::printf("%12s %12s %7s  %s\n", length.c_str(), packed.c_str(), ratio.c_str(), name.c_str());
}

void List(const Options& o, const std::string& file, ListTotals& totals) {
  SystemFile in = OpenInput(file);
  RefuseTerminal(in, o, "read from");
  const FileInfo info = in.Info();
  const std::int32_t stated = ReadHeader(in);
  std::uint64_t packed = expand::HeaderSize;
  if (info.kind == FileKind::Regular) {
    packed = info.size;
  } else {
    std::uint8_t chunk[1 << 16];
    while (const std::size_t n = in.Read(chunk, sizeof chunk)) packed += n;
  }
  const std::uint64_t length = stated > 0 ? static_cast<std::uint64_t>(stated) : 0;
  PrintListLine(std::to_string(length), std::to_string(packed), Saved(length, packed), in.Name());
  totals.length += length;
  totals.packed += packed;
  ++totals.files;
}

}  // namespace

int RunCommand(const Options& o) {
  bool failed = false, warned = false;
  ListTotals totals;
  if (o.command == Command::List && !o.quiet) PrintListLine("length", "packed", "ratio", "name");
  for (const std::string& file : o.files) {
    const std::string shown = IsStandardStream(file) ? "standard input" : file;
    try {
      switch (o.command) {
        case Command::Pack:
          Pack(o, file);
          break;
        case Command::Expand:
          Expand(o, file);
          break;
        case Command::Test:
          Test(o, file);
          break;
        case Command::List:
          List(o, file, totals);
          break;
        case Command::Bundle:
          Bundle(o, file);
          break;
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
