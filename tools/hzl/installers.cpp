// hzl list, test and extract on a built pre-installer: the whole file read, and its rows, matched
// to the bundle table, taken from the bundle library's reader.
#include "tools/hzl/installers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "bundle/installer.h"
#include "expand/hzl_format.h"
#include "tools/files/file_error.h"
#include "tools/files/system_file.h"
#include "tools/hzl/console.h"
#include "tools/hzl/expanding.h"
#include "tools/hzl/options.h"
#include "tools/hzl/output_file.h"
#include "tools/hzl/sha256.h"

namespace hzl {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char ExtractSuffix[] = ".bundle";

// One row of the table, its bytes in the installer, and whether they give the digest stored
// beside them (none in an installer made before rows had digests).
struct InstallerRow {
  const bundle::BundleRow* table = nullptr;
  std::span<const std::uint8_t> bytes;
  std::optional<bool> digestHolds;
};

Bytes ReadWhole(SystemFile& file) {
  Bytes bytes;
  // Room for the whole file at once: a vector grown by doubling would need three times a large
  // pre-installer's size in one moment, more than a 32-bit hzl.exe has.
  const FileInfo info = file.Info();
  if (info.kind == FileKind::Regular && info.size <= bytes.max_size()) {
    bytes.reserve(static_cast<std::size_t>(info.size));
  }
  std::uint8_t chunk[1 << 16];
  while (const std::size_t n = file.Read(chunk, sizeof chunk))
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

// The installer `file` as the bundle library lays it out, its rows in table order, each exactly
// once. Raises FileError naming the installer with the reason the library refuses it for.
struct Installer {
  bundle::InstallerLayout layout;
  std::vector<InstallerRow> rows;
};

Installer ReadRows(const std::string& file, const Bytes& bytes) {
  Installer installer;
  try {
    installer.layout = bundle::ReadInstallerLayout(bytes.data(), bytes.size());
  } catch (const bundle::BundleError& e) {
    throw FileError(file, e.what());
  }
  for (const bundle::InstallerRow& row : installer.layout.rows) {
    std::optional<bool> holds;
    if (row.stored.digest) holds = bundle::DigestHolds(bytes.data(), row);
    installer.rows.push_back({row.table,
                              std::span(bytes).subspan(static_cast<std::size_t>(row.stored.offset),
                                                       static_cast<std::size_t>(row.stored.size)),
                              holds});
  }
  return installer;
}

bool CarriesDigests(const Installer& installer) {
  return bundle::CarriesDigests(installer.layout.rows);
}

std::string RowName(const InstallerRow& row) {
  return std::string(row.table->FileName) + " (" + row.table->ResourceName + ")";
}

// The note on an installer made before rows had digests, which is no fault.
void SayNoDigests(const std::string& file) {
  PrintText(stderr, "hzl: " + file + ": carries no digests (made before rows had them)\n");
}

constexpr char DigestFails[] = ": damaged: its bytes do not give the digest stored for them";

// Raises FileError "INSTALLER: FILE (RESOURCE): damaged: ..." for the first of `rows` whose
// digest fails. An installer without digests says so on standard error once, and with -v for each
// of them.
void CheckDigests(const Options& o, const std::string& file,
                  const std::vector<const InstallerRow*>& rows) {
  if (rows.empty()) return;
  if (!rows.front()->digestHolds) {  // a reader gives digests for every row or for none
    SayNoDigests(file);
    if (o.verbose) {
      for (const InstallerRow* row : rows) {
        PrintText(stderr, file + ": " + RowName(*row) + ": no digest\n");
      }
    }
    return;
  }
  for (const InstallerRow* row : rows) {
    if (!*row->digestHolds) throw FileError(file, RowName(*row) + DigestFails);
  }
}

// The bytes behind the installer's last part, which belong to none of it.
std::uint64_t Behind(const Installer& installer, const Bytes& bytes) {
  return bytes.size() - installer.layout.end;
}

// The warning for bytes behind the installer, raised when there are any.
void WarnBehind(const std::string& file, const Installer& installer, const Bytes& bytes) {
  const std::uint64_t behind = Behind(installer, bytes);
  if (behind != 0) {
    throw FileWarning(file, "has " + std::to_string(behind) +
                                " bytes behind its image, which are no part of the installer");
  }
}

bool IsPacked(const InstallerRow& row) {
  return row.table->Form == bundle::RowForm::Compressed;
}

// Space saved, as hzl list shows it for a compressed file.
std::string Saved(std::uint64_t length, std::uint64_t stored) {
  char text[32];
  const double saved =
      length == 0 ? 0.0 : 100.0 * (1.0 - static_cast<double>(stored) / static_cast<double>(length));
  std::snprintf(text, sizeof text, "%.1f%%", saved);
  return text;
}

void PrintRow(const std::string& resource, const std::string& name, const std::string& form,
              const std::string& stored, const std::string& length, const std::string& ratio,
              const std::string& digest) {
  char line[256];
  std::snprintf(line, sizeof line, "%-9s %-14s %-6s %12s %12s %7s  %s", resource.c_str(),
                name.c_str(), form.c_str(), stored.c_str(), length.c_str(), ratio.c_str(),
                digest.c_str());
  std::string text = line;
  text.erase(text.find_last_not_of(' ') + 1);  // the total has no digest
  PrintText(stdout, text + "\n");
}

// Why the packed row in `file` (back at its start) is damaged, or nothing when it is sound: the
// rule of every single-stream input of hzl. Failures to read the file itself raise.
std::optional<std::string> Damage(const std::string& label, SystemFile& file) {
  try {
    CheckSingleStream(file);
  } catch (const FileError& e) {
    std::string reason = e.what();
    const std::string named = file.Name() + ": ";
    if (reason.rfind(named, 0) == 0) reason.erase(0, named.size());
    constexpr char Damaged[] = "damaged: ";
    return label + ": " + (reason.rfind(Damaged, 0) == 0 ? reason : Damaged + reason);
  }
  return std::nullopt;
}

// A copy of the packed `row` in a temporary file of no name, checked by the damage rule and back
// at its start. Raises FileError naming the installer for a damaged row.
SystemFile CheckedCopy(const std::string& installer, const std::string& label,
                       std::span<const std::uint8_t> row) {
  SystemFile spool = SystemFile::AnonymousTemporary(label);
  spool.Write(row.data(), row.size());
  spool.Rewind();
  if (const std::optional<std::string> damage = Damage(label, spool)) {
    throw FileError(installer, *damage);
  }
  spool.Rewind();
  return spool;
}

}  // namespace

bool IsInstaller(const std::string& file) {
  if (file == StandardStreamName) return false;
  try {
    SystemFile in = SystemFile::OpenToRead(file);
    std::uint8_t head[bundle::ClaimBytes];
    std::size_t got = 0;
    while (got < sizeof head) {
      const std::size_t n = in.Read(head + got, sizeof head - got);
      if (n == 0) break;
      got += n;
    }
    return bundle::Claim(head, got) != nullptr;
  } catch (const FileError&) {
    return false;
  }
}

void PrintInstallerListHeader() {
  PrintRow("resource", "file", "form", "stored", "length", "ratio", "digest");
}

void ListInstaller(const Options& o, const std::string& file,
                   const std::function<void()>& beforeRows) {
  SystemFile in = SystemFile::OpenToRead(file);
  const Bytes bytes = ReadWhole(in);
  const Installer installer = ReadRows(file, bytes);
  beforeRows();
  std::optional<std::string> damaged;      // the first row whose header does not read
  std::optional<std::string> digestFails;  // the first row whose digest fails
  std::uint64_t storedTotal = 0, lengthTotal = 0;
  for (const InstallerRow& row : installer.rows) {
    const std::string stored = std::to_string(row.bytes.size());
    const std::string digest = !row.digestHolds ? "none" : *row.digestHolds ? "holds" : "FAILS";
    if (row.digestHolds == false && !digestFails) digestFails = RowName(row) + DigestFails;
    storedTotal += row.bytes.size();
    if (!IsPacked(row)) {
      lengthTotal += row.bytes.size();
      PrintRow(row.table->ResourceName, row.table->FileName, "plain", stored, "", "", digest);
      continue;
    }
    const std::optional<expand::CompressedFile> packed = expand::ParseCompressedFile(row.bytes);
    std::string length = "damaged", ratio = "";
    if (packed && packed->Length >= 0) {
      const auto stated = static_cast<std::uint64_t>(packed->Length);
      lengthTotal += stated;
      length = std::to_string(stated);
      ratio = Saved(stated, row.bytes.size());
    } else if (!damaged) {
      damaged =
          RowName(row) + (packed ? ": damaged: its header states a negative length"
                                 : ": damaged: not in hzl format, or its header is cut short");
    }
    if (packed && packed->Length < 0) length = "invalid";
    PrintRow(row.table->ResourceName, row.table->FileName, "packed", stored, length, ratio, digest);
  }
  const bundle::InstallerLayout& layout = installer.layout;
  PrintRow("total", std::to_string(installer.rows.size()) + " rows", "",
           std::to_string(storedTotal), std::to_string(lengthTotal),
           Saved(lengthTotal, storedTotal), "");
  PrintText(stdout, std::string("container: ") + layout.container->system + ", " +
                        layout.container->place + "; stub " + std::to_string(layout.StubSize()) +
                        " bytes\n");
  if (o.verbose) {
    // Each row's SHA-256 over its stored bytes, as sha256sum prints it for the file of that name
    // in the vendor's folder or in what extract writes.
    for (const InstallerRow& row : installer.rows) {
      PrintText(stdout, "sha256: " + Sha256Hex(row.bytes.data(), row.bytes.size()) + "  " +
                            row.table->FileName + "\n");
    }
    bundle::InstallerDetails details;
    try {
      details = bundle::ReadInstallerDetails(*layout.container, bytes.data(), bytes.size());
    } catch (const bundle::BundleError& e) {
      throw FileError(file, e.what());
    }
    std::string signature = "signed: no";
    if (details.isSigned) {
      signature = "signed: yes, " + std::to_string(layout.signatureSize) + " bytes of signature, " +
                  (details.signer.empty() ? std::string("its signer not read")
                                          : "by " + bundle::ShownText(details.signer));
    }
    PrintText(stdout, signature + "\n");
    for (const auto& [key, value] : details.versionStrings) {
      PrintText(stdout,
                "version: " + bundle::ShownText(key) + " = " + bundle::ShownText(value) + "\n");
    }
    for (const bundle::pe::IconImage& image : details.icon) {
      PrintText(stdout, "icon: " + std::to_string(image.width) + "x" +
                            std::to_string(image.height) + ", " + std::to_string(image.bitCount) +
                            " bits, " + std::to_string(image.bytes) + " bytes\n");
    }
    PrintText(stdout, "behind: " + std::to_string(Behind(installer, bytes)) + " bytes\n");
  }
  if (digestFails) throw FileError(file, *digestFails);
  if (damaged) throw FileError(file, *damaged);
  if (!CarriesDigests(installer)) SayNoDigests(file);
  WarnBehind(file, installer, bytes);
}

void TestInstaller(const Options& o, const std::string& file) {
  SystemFile in = SystemFile::OpenToRead(file);
  const Bytes bytes = ReadWhole(in);
  const Installer installer = ReadRows(file, bytes);
  std::vector<const InstallerRow*> all;
  for (const InstallerRow& row : installer.rows) all.push_back(&row);
  CheckDigests(o, file, all);
  for (const InstallerRow& row : installer.rows) {
    if (!IsPacked(row)) continue;
    CheckedCopy(file, RowName(row), row.bytes);
  }
  WarnBehind(file, installer, bytes);
  if (o.verbose) PrintText(stderr, file + ": OK\n");
}

std::string DefaultExtractFolder(const std::string& installer) {
  std::string folder = installer;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  const std::size_t slash = folder.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  constexpr char Exe[] = ".exe";
  const std::size_t n = std::strlen(Exe);
  if (folder.size() - base > n) {
    std::string suffix = folder.substr(folder.size() - n);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == Exe) folder.resize(folder.size() - n);
  }
  return folder + ExtractSuffix;
}

namespace {

// The name a row gets from extract: its own, or with --expand for a packed row the plain file's
// (Setup.ex_ -> Setup.exe), which hzl bundle takes back.
std::string ExtractedName(const InstallerRow& row, bool expandRows) {
  if (!expandRows || !IsPacked(row)) return row.table->FileName;
  return ExpandedName(row.table->FileName);
}

bool SameLetters(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The rows that extract writes: every row, or those named after the installer, in table order.
// A row is named by its file name, its plain name with --expand, or its resource name, in any
// case: no two rows' names differ in case alone.
std::vector<const InstallerRow*> ChosenRows(const Options& o, const std::string& file,
                                            const Installer& installer) {
  std::vector<bool> chosen(installer.rows.size(), o.files.size() < 2);
  for (std::size_t n = 1; n < o.files.size(); ++n) {
    const std::string& name = o.files[n];
    bool found = false;
    for (std::size_t i = 0; i < installer.rows.size(); ++i) {
      const InstallerRow& row = installer.rows[i];
      if (SameLetters(name, row.table->FileName) || SameLetters(name, row.table->ResourceName) ||
          SameLetters(name, ExtractedName(row, o.expandRows))) {
        chosen[i] = found = true;
      }
    }
    if (!found) {
      throw FileError(file, "holds no row named " + bundle::ShownText(name) + " ('hzl list " +
                                file + "' shows its rows)");
    }
  }
  std::vector<const InstallerRow*> rows;
  for (std::size_t i = 0; i < installer.rows.size(); ++i) {
    if (chosen[i]) rows.push_back(&installer.rows[i]);
  }
  return rows;
}

// `bytes` into `out` in pieces, stopping when a signal is to end the run.
void WritePieces(SystemFile& out, std::span<const std::uint8_t> bytes,
                 const TemporaryFolder& folder) {
  constexpr std::size_t Piece = 1 << 20;
  for (std::size_t at = 0; at < bytes.size(); at += Piece) {
    if (folder.Interrupted()) throw FileError(out.Name(), "interrupted");
    out.Write(bytes.data() + at, std::min(Piece, bytes.size() - at));
  }
}

// Raises FileError unless `file`, back at its start, reads as `bytes`.
void CheckReadsBack(SystemFile& file, std::span<const std::uint8_t> bytes) {
  file.Rewind();
  std::vector<std::uint8_t> chunk(1 << 16);
  std::size_t at = 0;
  while (const std::size_t n = file.Read(chunk.data(), chunk.size())) {
    if (n > bytes.size() - at || !std::equal(chunk.begin(), chunk.begin() + n, &bytes[at])) {
      throw FileError(file.Name(), "reads back other bytes than were written");
    }
    at += n;
  }
  if (at != bytes.size()) throw FileError(file.Name(), "reads back shorter than it was written");
}

// Writes `row` into `out`: its stored bytes, then read back and, for a packed row, checked by the
// damage rule; or with `expand` a packed row expanded from a checked copy.
void WriteRow(const std::string& installer, const InstallerRow& row, bool expand, SystemFile& out,
              const TemporaryFolder& folder) {
  const std::string label = RowName(row);
  if (expand && IsPacked(row)) {
    SystemFile copy = CheckedCopy(installer, label, row.bytes);
    PackedInput packed(copy);
    packed.ReadFirstHeader();
    packed.ExpandAll(
        [&](const std::uint8_t* b, std::size_t n) {
          if (folder.Interrupted()) throw FileError(out.Name(), "interrupted");
          out.Write(b, n);
        },
        "expanding", false);
    return;
  }
  WritePieces(out, row.bytes, folder);
  CheckReadsBack(out, row.bytes);
  if (IsPacked(row)) {
    out.Rewind();
    if (const std::optional<std::string> damage = Damage(label, out)) {
      throw FileError(installer, *damage);
    }
  }
}

// Raises unless extract may write its folder at `folder`: a missing name, or with -f a link (which
// is replaced, never followed) or a folder that holds nothing but files of the bundle, none of them
// the installer; a folder holding anything else is never replaced.
void CheckExtractFolder(const Options& o, const std::string& folder, const FileInfo& installer) {
  const FileInfo at = LinkInfo(folder);
  switch (at.kind) {
    case FileKind::Missing:
      return;
    case FileKind::Symlink:
      if (!o.force) {
        throw FileWarning(folder,
                          "is a symbolic link; it is not followed (use -f to replace the link)");
      }
      return;
    case FileKind::Directory:
      if (!o.force) throw FileWarning(folder, "already exists (use -f to replace it)");
      break;
    default:
      throw FileError(folder, "is not a directory");
  }
  for (const std::string& entry : ListFolder(folder)) {
    const std::string name = JoinPath(folder, entry);
    const FileInfo inside = LinkInfo(name);
    if (inside.kind == FileKind::Directory) throw FileError(name, "is a directory");
    if (inside.kind == FileKind::Other) throw FileError(name, "is not a regular file");
    if (SameFile(inside, installer)) {
      throw FileError(name, "is the input file; it is never overwritten");
    }
    const bool ofBundle = std::any_of(
        bundle::BundleTable.begin(), bundle::BundleTable.end(), [&](const bundle::BundleRow& row) {
          return entry == row.FileName ||
                 (row.Form == bundle::RowForm::Compressed && entry == ExpandedName(row.FileName));
        });
    if (!ofBundle) {
      throw FileError(name, "is no file of the bundle; the folder that holds it is not replaced");
    }
  }
}

// The one row of -c, onto standard output.
void ExtractToStandardOutput(const Options& o, const std::string& file, const FileInfo& info,
                             const InstallerRow& row) {
  SystemFile out = SystemFile::StandardOutput();
  if (out.IsTerminal()) {
    throw FileError(out.Name(), "is a terminal; hzl extract -c writes a row to a file or a pipe");
  }
  if (SameFile(out.Info(), info)) {
    throw FileError(out.Name(), "is the input file; it is never overwritten");
  }
  if (!IsPacked(row)) {
    out.Write(row.bytes.data(), row.bytes.size());
    return;
  }
  // Checked before its first byte goes out, which cannot be taken back.
  SystemFile copy = CheckedCopy(file, RowName(row), row.bytes);
  if (!o.expandRows) {
    out.Write(row.bytes.data(), row.bytes.size());
    return;
  }
  PackedInput packed(copy);
  packed.ReadFirstHeader();
  packed.ExpandAll([&out](const std::uint8_t* b, std::size_t n) { out.Write(b, n); }, "expanding",
                   false);
}

// The folder's name as given, without separators at its end (a root stays).
std::string WithoutEndSeparators(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

}  // namespace

void ExtractInstaller(const Options& o, const std::string& file) {
  SystemFile in = SystemFile::OpenToRead(file);
  const FileInfo info = in.Info();
  const Bytes bytes = ReadWhole(in);
  const Installer installer = ReadRows(file, bytes);
  const std::vector<const InstallerRow*> rows = ChosenRows(o, file, installer);
  CheckDigests(o, file, rows);  // before anything is written
  if (o.toStdout) {
    ExtractToStandardOutput(o, file, info, *rows.front());
    WarnBehind(file, installer, bytes);
    return;
  }

  const std::string folder =
      WithoutEndSeparators(o.output ? *o.output : DefaultExtractFolder(file));
  CheckExtractFolder(o, folder, info);
  {
    // Written whole beside its name, and moved there only once every row is written and checked.
    TemporaryFolder written(FolderOf(folder), folder);
    // The rows are data: the permissions a new file gets, and the time of the extraction.
    FileInfo attributes = info;
    attributes.hasTimes = false;
    for (const InstallerRow* row : rows) {
      const std::string name = ExtractedName(*row, o.expandRows);
      SystemFile out = written.NewFile(name, JoinPath(folder, name));
      WriteRow(file, *row, o.expandRows, out, written);
      out.CopyAttributes(attributes);
      if (o.sync) out.Sync();
      out.Close();
      if (written.Interrupted()) throw FileError(folder, "interrupted");
    }
    written.MoveTo(folder, o.force);
  }
  if (o.sync) {
    SyncFolder(folder);
    SyncFolder(FolderOf(folder));
  }
  if (o.verbose) {
    PrintText(stderr, file + " -> " + folder + ": " + std::to_string(rows.size()) + " files\n");
  }
  WarnBehind(file, installer, bytes);
}

}  // namespace hzl
