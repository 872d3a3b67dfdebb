// hzl list, test and extract on a built pre-installer: the whole file read, and its rows, matched
// to the bundle table, taken from the bundle library's reader.
#include "tools/hzl/installers.h"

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
#include "tools/hzl/output_file.h"

namespace hzl {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char ExtractSuffix[] = ".bundle";

// One row of the table and its bytes in the installer.
struct InstallerRow {
  const bundle::BundleRow* table = nullptr;
  std::span<const std::uint8_t> bytes;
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
    installer.rows.push_back(
        {row.table, std::span(bytes).subspan(static_cast<std::size_t>(row.stored.offset),
                                             static_cast<std::size_t>(row.stored.size))});
  }
  return installer;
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
              const std::string& stored, const std::string& length, const std::string& ratio) {
  char line[256];
  std::snprintf(line, sizeof line, "%-9s %-14s %-6s %12s %12s %7s", resource.c_str(), name.c_str(),
                form.c_str(), stored.c_str(), length.c_str(), ratio.c_str());
  std::string text = line;
  text.erase(text.find_last_not_of(' ') + 1);  // a plain row has no length or ratio
  PrintText(stdout, text + "\n");
}

// Why a packed row is damaged, or nothing when it is sound: the rule of every single-stream input
// of hzl, on a spooled copy of the row. Failures of the spool itself raise.
std::optional<std::string> Damage(const std::string& label, std::span<const std::uint8_t> row) {
  SystemFile spool = SystemFile::AnonymousTemporary(label);
  spool.Write(row.data(), row.size());
  spool.Rewind();
  try {
    CheckSingleStream(spool);
  } catch (const FileError& e) {
    std::string reason = e.what();
    const std::string named = label + ": ";
    if (reason.rfind(named, 0) == 0) reason.erase(0, named.size());
    constexpr char Damaged[] = "damaged: ";
    return reason.rfind(Damaged, 0) == 0 ? reason : Damaged + reason;
  }
  return std::nullopt;
}

std::string RowName(const InstallerRow& row) {
  return std::string(row.table->FileName) + " (" + row.table->ResourceName + ")";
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
  PrintRow("resource", "file", "form", "stored", "length", "ratio");
}

void ListInstaller(const Options& o, const std::string& file) {
  SystemFile in = SystemFile::OpenToRead(file);
  const Bytes bytes = ReadWhole(in);
  const Installer installer = ReadRows(file, bytes);
  std::optional<std::string> damaged;  // the first row whose header does not read
  std::uint64_t storedTotal = 0, lengthTotal = 0;
  for (const InstallerRow& row : installer.rows) {
    const std::string stored = std::to_string(row.bytes.size());
    storedTotal += row.bytes.size();
    if (!IsPacked(row)) {
      lengthTotal += row.bytes.size();
      PrintRow(row.table->ResourceName, row.table->FileName, "plain", stored, "", "");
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
    PrintRow(row.table->ResourceName, row.table->FileName, "packed", stored, length, ratio);
  }
  const bundle::InstallerLayout& layout = installer.layout;
  PrintRow("total", std::to_string(installer.rows.size()) + " rows", "",
           std::to_string(storedTotal), std::to_string(lengthTotal),
           Saved(lengthTotal, storedTotal));
  PrintText(stdout, std::string("container: ") + layout.container->system + ", " +
                        layout.container->place + "; stub " + std::to_string(layout.StubSize()) +
                        " bytes\n");
  if (o.verbose) {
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
  if (damaged) throw FileError(file, *damaged);
  WarnBehind(file, installer, bytes);
}

void TestInstaller(const Options& o, const std::string& file) {
  SystemFile in = SystemFile::OpenToRead(file);
  const Bytes bytes = ReadWhole(in);
  const Installer installer = ReadRows(file, bytes);
  for (const InstallerRow& row : installer.rows) {
    if (!IsPacked(row)) continue;
    const std::string label = RowName(row);
    std::optional<std::string> damage;
    try {
      damage = Damage(label, row.bytes);
    } catch (const FileError& e) {
      throw FileError(file, e.what());
    }
    if (damage) throw FileError(file, label + ": " + *damage);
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

void ExtractInstaller(const Options& o, const std::string& file) {
  SystemFile in = SystemFile::OpenToRead(file);
  const FileInfo info = in.Info();
  const Bytes bytes = ReadWhole(in);
  const Installer installer = ReadRows(file, bytes);
  const std::vector<InstallerRow>& rows = installer.rows;

  const std::string folder = o.output ? *o.output : DefaultExtractFolder(file);
  const FileInfo status = FollowedInfo(folder);
  const bool exists = status.kind != FileKind::Missing;
  if (exists && status.kind != FileKind::Directory) throw FileError(folder, "is not a directory");
  // Every name is held to the output rules before anything is written.
  std::vector<std::string> names;
  for (const InstallerRow& row : rows) {
    names.push_back(JoinPath(folder, row.table->FileName));
    CheckOutputName(names.back(), info, o.force);
  }
  if (!exists) CreateFolder(folder);
  // The rows are data: the permissions a new file gets, and the time of the extraction.
  FileInfo attributes = info;
  attributes.hasTimes = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    OutputFile out(names[i], info, o.force, o.sync);
    out.Write(rows[i].bytes.data(), rows[i].bytes.size());
    out.Commit(attributes);
  }
  if (o.verbose) {
    PrintText(stderr, file + " -> " + folder + ": " + std::to_string(rows.size()) + " files\n");
  }
  WarnBehind(file, installer, bytes);
}

}  // namespace hzl
