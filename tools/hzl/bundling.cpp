// hzl bundle: the folder listed and planned by the bundle library's rules, every row checked by
// its size and (packed) by its stream, the plain ones packed into temporaries, and the
// pre-installer written by the bundle library from the stub and the files, a piece at a time:
// memory stays small whatever the rows' sizes.
#include "tools/hzl/bundling.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "bundle/bundle_table.h"
#include "bundle/folder_plan.h"
#include "bundle/installer.h"
#include "expand/hzl_format.h"
#include "pack/packer.h"
#include "platform/path_delimiter.h"
#include "tools/files/file_error.h"
#include "tools/files/system_file.h"
#include "tools/hzl/console.h"
#include "tools/hzl/expanding.h"
#include "tools/hzl/output_file.h"
#include "tools/hzl/packing.h"

namespace hzl {
namespace {

using Bytes = std::vector<std::uint8_t>;

#ifdef _WIN32
constexpr char StubName[] = "stub.exe";
constexpr bool FileNamesIgnoreCase = true;  // README.TXT is the file ReadMe.txt opens
#else
constexpr char StubName[] = "stub";
constexpr bool FileNamesIgnoreCase = false;
#endif

constexpr std::size_t ChunkSize = 1 << 16;

// The largest stub read: it is held in memory, and a stub is a few MB (one built with the
// sanitizers and its debug information, about 5 MB); anything far larger is no stub.
constexpr std::uint64_t MaxStubSize = std::uint64_t{64} << 20;

// "N bytes", for the messages.
std::string ByteCount(std::uint64_t n) {
  return std::to_string(n) + " bytes";
}

bool IsDelimiter(char c) {
  return c == '/' || c == platform::PathDelimiter;
}

// The folder that holds `path`, as written ("" for a bare name).
std::string Parent(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && IsDelimiter(path[end - 1])) --end;  // "a/b/" is "a/b"
  while (end > 0 && !IsDelimiter(path[end - 1])) --end;
  while (end > 1 && IsDelimiter(path[end - 1])) --end;
  return path.substr(0, end);
}

void Say(const std::string& line) {
  PrintText(stderr, "hzl: " + line + "\n");
}

Bytes ReadWhole(SystemFile& file) {
  Bytes bytes;
  std::uint8_t chunk[ChunkSize];
  while (const std::size_t n = file.Read(chunk, sizeof chunk))
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

// The folder's entries, each as it is and, for a symbolic link, what it leads to.
std::vector<bundle::FolderEntry> Listing(const std::string& folder) {
  std::vector<bundle::FolderEntry> listing;
  for (const std::string& name : ListFolder(folder)) {
    const std::string path = JoinPath(folder, name);
    bundle::FolderEntry entry{name};
    FileInfo info = LinkInfo(path);
    if (info.kind == FileKind::Symlink) {
      entry.link = true;
      info = FollowedInfo(path);
    }
    switch (info.kind) {
      case FileKind::Regular:
        entry.kind = bundle::EntryKind::File;
        break;
      case FileKind::Directory:
        entry.kind = bundle::EntryKind::Folder;
        break;
      case FileKind::Missing:
        entry.kind = bundle::EntryKind::Missing;
        break;
      default:
        entry.kind = bundle::EntryKind::Other;
        break;
    }
    listing.push_back(entry);
  }
  return listing;
}

// A row's file, open, with its size as it was when opened; a plain file to be packed is replaced
// by its packed form in a temporary file of no name.
struct RowFile {
  std::size_t row = 0;  // into BundleTable
  std::string path;     // the folder's file, for the messages
  bundle::GivenAs given = bundle::GivenAs::Plain;
  SystemFile file;
  FileInfo info;
  std::uint64_t size = 0;  // the bytes the container carries
};

// The rows for the container's writer, read from their files each time they are asked for.
class FileRows : public bundle::RowSource {
 public:
  explicit FileRows(std::vector<RowFile>& rows) : rows_(rows) {}
  std::size_t Count() const override { return rows_.size(); }
  std::string ResourceName(std::size_t row) const override {
    return bundle::BundleTable[rows_[row].row].ResourceName;
  }
  std::uint64_t Size(std::size_t row) const override { return rows_[row].size; }
  void Read(std::size_t row, const bundle::ByteSink& sink) override {
    RowFile& r = rows_[row];
    r.file.Rewind();
    std::vector<std::uint8_t> chunk(ChunkSize);
    std::uint64_t total = 0;
    while (const std::size_t n = r.file.Read(chunk.data(), chunk.size())) {
      total += n;
      if (total > r.size) break;
      sink(chunk.data(), n);
    }
    if (total != r.size) throw FileError(r.path, "changed while it was being bundled");
  }

 private:
  std::vector<RowFile>& rows_;
};

// Why a compressed row given packed cannot be carried, or "": its header, then its stream, which
// must expand within the decoder's rules.
std::string PackedFault(RowFile& row, const std::string& plainNames) {
  std::uint8_t head[expand::HeaderSize] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const std::size_t n = row.file.Read(head + got, sizeof head - got);
    if (n == 0) break;
    got += n;
  }
  if (got < expand::HeaderFieldSize || expand::HeaderFieldValue(head) != expand::CompressedMagic) {
    return "is not a compressed file (no !HZL signature); give the plain file as " + plainNames +
           ", and hzl packs it";
  }
  if (got < expand::HeaderSize) {
    return "is cut short: " + std::to_string(got) + " bytes, less than the " +
           std::to_string(expand::HeaderSize) + "-byte header of a compressed file";
  }
  const std::uint32_t stated = expand::HeaderFieldValue(head + expand::HeaderFieldSize);
  if (stated > pack::MaxPackInput) {
    return "states a length of " + std::to_string(stated) +
           " bytes, beyond the signed 32-bit length a packed row has (at most " +
           std::to_string(pack::MaxPackInput) + ")";
  }
  try {
    // The product expands the first stream only: anything behind it would never be seen.
    row.file.Rewind();
    CheckSingleStream(row.file);
  } catch (const FileError& e) {
    // The message names the row's file already; the reason is what follows the name.
    const std::string text = e.what();
    return text.substr(std::min(text.size(), row.path.size() + 2));
  }
  return "";
}

// The --icon file and the --version strings, read and checked (a Linux stub takes neither), or
// the one line that says why not.
std::string BrandingFault(const Options& o, const std::string& stubName,
                          const bundle::Container* container, bundle::Branding& branding) {
  if (!o.icon && o.versionStrings.empty()) return "";
  if (container != nullptr && !container->takesBranding) {
    return stubName + ": is a " + container->system +
           " stub: --icon and --version brand Windows pre-installers only";
  }
  if (o.icon) {
    try {
      SystemFile icon = SystemFile::OpenInput(*o.icon, o.force);
      branding.icon = ReadWhole(icon);
      bundle::CheckBranding({branding.icon, {}});
    } catch (const FileError& e) {
      return e.what();
    } catch (const bundle::BundleError& e) {
      return *o.icon + ": " + e.what();
    }
  }
  branding.versionStrings = o.versionStrings;
  try {
    bundle::CheckBranding({std::nullopt, branding.versionStrings});
  } catch (const bundle::BundleError& e) {
    return e.what();  // names the option: "--version KEY: ..."
  }
  return "";
}

// The stub: --stub, or the first place that holds one.
std::string StubFile(const Options& o) {
  if (o.stub) return *o.stub;
  const std::vector<std::string> places = DefaultStubPlaces();
  for (const std::string& place : places) {
    if (FollowedInfo(place).kind != FileKind::Missing) return place;
  }
  throw FileError(places.front(), "No such file or directory, nor " + places.back() +
                                      "; name the pre-installer stub with --stub FILE");
}

}  // namespace

std::vector<std::string> DefaultStubPlaces() {
  const std::string bin = Parent(OwnProgramPath());
  const std::string prefix = Parent(bin);
  return {JoinPath(bin, StubName),
          JoinPath(JoinPath(JoinPath(prefix, "lib"), "preinstaller"), StubName)};
}

int Bundle(const Options& o, const std::string& folder) {
  return BundleInto(o, folder, {});
}

int BundleInto(const Options& o, const std::string& folder, const InstallerTaker& take) {
  // -o - writes the installer to standard output, which a terminal is not.
  const bool toStandardOutput = !take && o.output && *o.output == StandardStreamName;
  if (toStandardOutput && SystemFile::StandardOutput().IsTerminal()) {
    throw FileError("standard output",
                    "is a terminal; hzl bundle -o - writes the installer to a file or a pipe");
  }
  // The folder first: its listing, and the plan by the folder rules.
  const FileInfo folderInfo = FollowedInfo(folder);
  if (folderInfo.kind == FileKind::Missing) throw FileError(folder, "No such file or directory");
  if (folderInfo.kind != FileKind::Directory) throw FileError(folder, "is not a directory");
  bundle::FolderRules rules;
  rules.followLinks = o.force;
  rules.ignoreCase = FileNamesIgnoreCase;
  const bundle::FolderPlan plan = bundle::PlanFolder(Listing(folder), rules);
  if (!o.quiet) {
    for (const bundle::FolderNote& note : plan.warnings)
      Say(JoinPath(folder, note.file) + ": " + note.reason);
  }
  std::vector<std::string> refusals;
  for (const bundle::FolderNote& note : plan.refusals) {
    refusals.push_back(JoinPath(folder, note.file) + ": " + note.reason);
  }

  // The stub, which decides the container and so the limits.
  const std::string stubName = StubFile(o);
  SystemFile stubFile =
      o.stub ? SystemFile::OpenInput(stubName, o.force) : SystemFile::OpenToRead(stubName);
  const FileInfo stubInfo = stubFile.Info();
  if (stubInfo.size > MaxStubSize) {
    throw FileError(stubName, "is not a pre-installer stub: " + ByteCount(stubInfo.size) +
                                  ", and a stub is at most " + ByteCount(MaxStubSize));
  }
  const Bytes stub = ReadWhole(stubFile);
  const bundle::Container* container = nullptr;
  try {
    container = &bundle::ClaimStub(stub);
  } catch (const bundle::BundleError& e) {
    refusals.push_back(stubName + ": " + e.what());
  }
  bundle::Branding branding;
  const std::string brandingFault = BrandingFault(o, stubName, container, branding);
  if (!brandingFault.empty()) refusals.push_back(brandingFault);

  // Each row by its size, before a byte of it is read; then each packed row by its stream.
  std::vector<RowFile> rows;
  std::uint64_t carried = 0;  // what the rows come to, the packed size of plain ones aside
  for (const bundle::PlannedRow& planned : plan.rows) {
    RowFile row;
    row.row = planned.row;
    row.path = JoinPath(folder, planned.file);
    row.given = planned.given;
    try {
      row.file = SystemFile::OpenInput(row.path, o.force);
    } catch (const FileError& e) {
      refusals.push_back(e.what());
      continue;
    }
    row.info = row.file.Info();
    row.size = row.info.size;
    rows.push_back(std::move(row));
  }
  if (container != nullptr) {
    for (RowFile& row : rows) {
      const std::string name = bundle::BundleTable[row.row].FileName;
      if (row.given == bundle::GivenAs::Unpacked) {
        if (row.size > pack::MaxPackInput) {
          refusals.push_back(row.path + ": is " + ByteCount(row.size) + "; packed as " + name +
                             " it would state its length as a signed 32-bit number, at most " +
                             ByteCount(pack::MaxPackInput));
        }
        continue;
      }
      if (row.size > container->maxRowSize) {
        refusals.push_back(row.path + ": is " + ByteCount(row.size) + "; a row of a " +
                           container->system + " pre-installer is at most " +
                           ByteCount(container->maxRowSize));
        continue;
      }
      carried += row.size;
      if (row.given == bundle::GivenAs::Packed) {
        const std::string plainNames = JoinPath(folder, name.substr(0, name.size() - 1) + "?");
        const std::string fault = PackedFault(row, plainNames);
        if (!fault.empty()) refusals.push_back(row.path + ": " + fault);
      }
    }
    if (carried > container->maxTotalSize) {
      refusals.push_back(folder + ": its rows come to " + ByteCount(carried) + "; the rows of a " +
                         container->system + " pre-installer come to at most " +
                         ByteCount(container->maxTotalSize));
    }
  }
  if (!refusals.empty()) {
    for (const std::string& line : refusals) Say(line);
    return 1;
  }

  // The output, after the folder: never one of the inputs, whatever name leads to it.
  const std::string output = toStandardOutput ? std::string("standard output")
                             : o.output       ? *o.output
                                              : container->installerName;
  if (!take) {
    const FileInfo outputInfo =
        toStandardOutput ? SystemFile::StandardOutput().Info() : LinkInfo(output);
    for (const RowFile& row : rows) {
      if (SameFile(outputInfo, row.info)) {
        throw FileError(
            output, "is " + row.path + ", a row of the bundle; hzl bundle never writes its inputs");
      }
    }
    if (SameFile(outputInfo, stubInfo)) {
      throw FileError(output, "is the stub " + stubName + "; hzl bundle never writes its inputs");
    }
    if (!toStandardOutput) CheckOutputName(output, stubInfo, o.force);
  }

  // The plain files of compressed rows, packed at the best level into temporaries (TMPDIR).
  std::uint64_t total = carried;
  for (RowFile& row : rows) {
    if (row.given != bundle::GivenAs::Unpacked) continue;
    SystemFile packed = SystemFile::AnonymousTemporary(row.path);
    row.file.Rewind();
    const PackSizes sizes = PackInto(
        row.file, [&packed](const std::uint8_t* b, std::size_t n) { packed.Write(b, n); },
        pack::MaxLevel, !o.quiet);
    row.file = std::move(packed);
    row.size = sizes.output;
    total += row.size;
    const std::string name = bundle::BundleTable[row.row].FileName;
    if (row.size > container->maxRowSize) {
      throw FileError(row.path, "packs into " + ByteCount(row.size) + "; a row of a " +
                                    container->system + " pre-installer is at most " +
                                    ByteCount(container->maxRowSize));
    }
    if (o.verbose) Say(row.path + ": packed as " + name + ", " + ByteCount(row.size));
  }
  if (total > container->maxTotalSize) {
    throw FileError(folder, "its rows come to " + ByteCount(total) +
                                " once packed; the rows of a " + container->system +
                                " pre-installer come to at most " +
                                ByteCount(container->maxTotalSize));
  }

  FileRows source(rows);
  if (take) {
    take({stubName, *container, stub, source, branding});
    return plan.warnings.empty() ? 0 : 2;
  }
  std::optional<OutputFile> out;
  SystemFile standardOutput = SystemFile::StandardOutput();
  if (!toStandardOutput) out.emplace(output, stubInfo, o.force, o.sync);
  std::uint64_t written = 0;
  try {
    bundle::WriteInstaller(
        *container, stub, source,
        [&](const std::uint8_t* b, std::size_t n) {
          if (out) {
            out->Write(b, n);
          } else {
            standardOutput.Write(b, n);
          }
          written += n;
        },
        branding);
  } catch (const bundle::BundleError& e) {
    throw FileError(stubName, e.what());
  }
  // The stub's permissions (it is a program) and the time of the making.
  if (out) out->Commit(WithCurrentTimes(stubInfo));
  if (o.verbose) Say(folder + " -> " + output + ": " + ByteCount(written));
  return plan.warnings.empty() ? 0 : 2;
}

}  // namespace hzl
