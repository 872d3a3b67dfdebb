// The rows of a bundle folder, found and checked by the rules of the bundle table, and the stub
// they are written into.
#include "tools/hzl/bundling.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/bundle_table.h"
#include "bundle/containers/linux_container.h"
#include "bundle/containers/windows_container.h"
#include "expand/hzl_format.h"
#include "pack/packer.h"
#include "platform/platform.h"
#include "tools/hzl/expanding.h"
#include "tools/hzl/file_error.h"
#include "tools/hzl/output_file.h"
#include "tools/hzl/packing.h"

namespace hzl {
namespace {

using Bytes = std::vector<std::uint8_t>;


enum class StubKind { Linux, Windows };

Bytes ReadWhole(SystemFile& file) {
  Bytes bytes;
  std::uint8_t chunk[1 << 16];
  while (const std::size_t n = file.Read(chunk, sizeof chunk))
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

Bytes ReadWhole(const std::string& name) {
  SystemFile file = SystemFile::OpenToRead(name);
  return ReadWhole(file);
}

ByteSink Into(Bytes& bytes) {
  return [&bytes](const std::uint8_t* b, std::size_t n) { bytes.insert(bytes.end(), b, b + n); };
}

// A packed row: its header, and a stream that expands within the damage rule.
Bytes CheckedPacked(const std::string& file, const std::string& plainNames) {
  SystemFile in = SystemFile::OpenToRead(file);
  const FileInfo info = in.Info();
  std::uint8_t head[expand::HeaderFieldSize] = {};
  const std::size_t got = in.Read(head, sizeof head);
  if (got < sizeof head || expand::HeaderFieldValue(head) != expand::CompressedMagic) {
    throw FileError(file,
                    "is not a compressed file (no !HZL signature); a plain file goes under "
                    "its own name, " +
                        plainNames + ", and hzl packs it");
  }
  if (info.size < expand::HeaderSize) {
    throw FileError(file, "is cut short: " + std::to_string(info.size) + " bytes, less than the " +
                              std::to_string(expand::HeaderSize) +
                              "-byte header of a compressed file");
  }
  SystemFile again = SystemFile::OpenToRead(file);
  CheckSingleStream(again);
  return ReadWhole(file);
}

Bytes Packed(const std::string& file) {
  SystemFile in = SystemFile::OpenToRead(file);
  Bytes packed;
  PackInto(in, Into(packed), pack::MaxLevel, false);
  return packed;
}

bool IsRowFile(const std::string& name) {
  for (const app::BundleRow& row : app::BundleTable) {
    if (name == row.FileName) return true;
  }
  return false;
}

// The file of one row, as the folder gives it, packed where it is compressed.
Bytes ReadRow(const std::filesystem::path& folder, const app::BundleRow& row) {
  const std::filesystem::path path = folder / row.FileName;
  const std::string file = path.string();
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  const bool exists = std::filesystem::exists(status);
  if (std::filesystem::is_directory(status)) throw FileError(file, "is a folder, not a file");
  if (row.Form == app::RowForm::Plain) {
    if (!exists) throw FileError(file, "is missing");
    return ReadWhole(file);
  }
  // The plain forms: the name with another last character, and not the file of another row.
  const std::string name = row.FileName;
  const std::string stem = name.substr(0, name.size() - 1);
  std::vector<std::string> plain;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string candidate = entry.path().filename().string();
    if (candidate.size() == name.size() && candidate.compare(0, stem.size(), stem) == 0 &&
        !IsRowFile(candidate) && !entry.is_directory(error)) {
      plain.push_back(entry.path().string());
    }
  }
  std::sort(plain.begin(), plain.end());
  const std::string plainNames = (folder / (stem + "?")).string();
  if (exists && !plain.empty()) {
    throw FileError(file, "and " + plain[0] +
                              " are two forms of one row: keep the packed or the "
                              "plain one");
  }
  if (plain.size() > 1) {
    throw FileError(plain[0],
                    "and " + plain[1] + " could each be the plain form of " + file + ": keep one");
  }
  if (plain.size() == 1) return Packed(plain[0]);
  if (!exists) {
    throw FileError(file,
                    "is missing, packed or as the plain file " + plainNames + " it is packed from");
  }
  return CheckedPacked(file, plainNames);
}

StubKind KindOf(const std::string& stub, const Bytes& bytes) {
  if (bundle::linux_container::Claims(bytes.data(), bytes.size())) {
    try {
      bundle::linux_container::CheckStub(bytes);
    } catch (const bundle::BundleError& e) {
      throw FileError(stub, e.what());
    }
    return StubKind::Linux;
  }
  if (bundle::windows_container::Claims(bytes.data(), bytes.size())) {
    try {
      bundle::windows_container::CheckStub(bytes);
    } catch (const bundle::BundleError& e) {
      throw FileError(stub, e.what());
    }
    return StubKind::Windows;
  }
  throw FileError(stub, "is not a pre-installer stub: neither an ELF nor a Windows executable");
}

// The rows, read into memory already, as the containers take them.
class RowsInMemory : public bundle::RowSource {
 public:
  explicit RowsInMemory(const std::vector<Bytes>& rows) : rows_(rows) {}
  std::size_t Count() const override { return rows_.size(); }
  std::string ResourceName(std::size_t row) const override {
    return app::BundleTable[row].ResourceName;
  }
  std::uint64_t Size(std::size_t row) const override { return rows_[row].size(); }
  void Read(std::size_t row, const bundle::ByteSink& sink) override {
    sink(rows_[row].data(), rows_[row].size());
  }

 private:
  const std::vector<Bytes>& rows_;
};

Bytes LinuxPreinstaller(const std::string& name, const Bytes& stub,
                        const std::vector<Bytes>& rows) {
  RowsInMemory source(rows);
  Bytes made;
  try {
    bundle::linux_container::Write(stub, source, [&made](const std::uint8_t* b, std::size_t n) {
      made.insert(made.end(), b, b + n);
    });
  } catch (const bundle::BundleError& e) {
    throw FileError(name, e.what());
  }
  return made;
}

Bytes WindowsPreinstaller(const std::string& name, const Bytes& stub,
                          const std::vector<Bytes>& rows) {
  RowsInMemory source(rows);
  Bytes made;
  try {
    bundle::windows_container::Write(stub, source, Into(made));
  } catch (const bundle::BundleError& e) {
    throw FileError(name, e.what());
  }
  return made;
}

}  // namespace

std::string DefaultStub() {
  const std::filesystem::path self = platform::GetModuleFileName();
#ifdef _WIN32
  const char* name = "stub.exe";
#else
  const char* name = "stub";
#endif
  return (self.parent_path().parent_path() / "lib" / "preinstaller" / name).string();
}

void Bundle(const Options& o, const std::string& folderName) {
  const std::string stubName = o.stub ? *o.stub : DefaultStub();
  SystemFile stubFile = SystemFile::OpenToRead(stubName);
  const FileInfo stubInfo = stubFile.Info();
  const Bytes stub = ReadWhole(stubFile);
  const StubKind kind = KindOf(stubName, stub);
  // The output is named and checked before the rows are packed, which takes a while.
  const std::string output = o.output                    ? *o.output
                             : kind == StubKind::Windows ? "Setup_Zandro.exe"
                                                         : "setup_zandro";
  CheckOutputName(output, stubInfo, o.force);

  std::error_code error;
  const std::filesystem::path folder = folderName;
  if (!std::filesystem::is_directory(folder, error)) {
    throw FileError(folderName, std::filesystem::exists(folder, error)
                                    ? "is not a directory"
                                    : "No such file or directory");
  }
  std::vector<Bytes> rows;
  for (const app::BundleRow& row : app::BundleTable) rows.push_back(ReadRow(folder, row));

  const Bytes made = kind == StubKind::Windows ? WindowsPreinstaller(stubName, stub, rows)
                                               : LinuxPreinstaller(stubName, stub, rows);
  OutputFile out(output, stubInfo, o.force, o.sync);
  out.Write(made.data(), made.size());
  // The stub's permissions (it is a program) and the time of the making.
  out.Commit(WithCurrentTimes(stubInfo));
  if (o.verbose) {
    std::fputs(
        (folderName + " -> " + output + ": " + std::to_string(made.size()) + " bytes\n").c_str(),
        stderr);
  }
}

}  // namespace hzl
