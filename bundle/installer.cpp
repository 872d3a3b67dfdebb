// The one interface over the two containers: each container's reader, writer and limits behind
// a Container, and the rows a reader finds matched to the bundle table.
#include "bundle/installer.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "bundle/containers/elf_image.h"
#include "bundle/containers/linux_container.h"
#include "bundle/containers/shown_text.h"
#include "bundle/containers/windows_container.h"
#include "bundle/digest/crc32c.h"

namespace bundle {
namespace {

constexpr Container Linux = {
    Format::ElfSection,
    "Linux",
    "setup_zandro",
    linux_container::MaxRowSize,
    linux_container::MaxTotalSize,
    false,
    "ELF section .hzl.bundle",
    linux_container::FormatVersion,
};
// A Windows stub's limits follow its own large-address flag: one Container for each.
constexpr Container WindowsOf(const windows_container::Limits& limits) {
  return {Format::PeResources,         "Windows",
          "Setup_Zandro.exe",          limits.maxRowSize,
          limits.maxTotalSize,         true,
          "PE resources of type FILE", windows_container::StubFormatVersion};
}
constexpr Container Windows = WindowsOf(windows_container::SmallAddressLimits);
constexpr Container WindowsLargeAddress = WindowsOf(windows_container::LargeAddressLimits);

bool IsLinux(const Container& container) {
  return container.format == Format::ElfSection;
}

// A resource name as both containers store it.
std::string Stored(const char* name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The parts of a Linux pre-installer, told to `parts` as its writer's output passes: the ELF
// header, which points at the new section headers; the stub's bytes; the rows' directory; each
// row; then the padding, section names and section headers that the rows' sizes place. The writer
// does not say where the directory starts: it is the last bytes before the first row, so that
// many are held back until the first row starts.
class LinuxParts : public RowSource {
 public:
  LinuxParts(RowSource& rows, const ByteSink& out, const PartSink& parts)
      : rows_(rows),
        out_(out),
        parts_(parts),
        directory_(static_cast<std::size_t>(
            (linux_container::DirectoryHeaderSize + rows.Count() * linux_container::EntrySize +
             linux_container::RowAlignment - 1) /
            linux_container::RowAlignment * linux_container::RowAlignment)) {}

  void Take(const std::uint8_t* bytes, std::size_t size) {
    if (started_) {
      out_(bytes, size);
      return;
    }
    held_.insert(held_.end(), bytes, bytes + size);
    if (held_.size() > directory_) Release(held_.size() - directory_);
  }

  std::size_t Count() const override { return rows_.Count(); }
  std::string ResourceName(std::size_t row) const override { return rows_.ResourceName(row); }
  std::uint64_t Size(std::size_t row) const override { return rows_.Size(row); }
  void Read(std::size_t row, const ByteSink& sink) override {
    // The writer reads every row once for its digest before its first byte: no part yet.
    if (!started_ && released_ == 0 && held_.empty()) {
      rows_.Read(row, sink);
      return;
    }
    Start();
    parts_({PartKind::Row, row});
    rows_.Read(row, sink);
    parts_({PartKind::Directory});
  }

  // The held bytes go out as the directory: the first row starts, or the writer ends without one.
  void Start() {
    if (started_) return;
    parts_({PartKind::Directory});
    out_(held_.data(), held_.size());
    held_.clear();
    started_ = true;
  }

 private:
  // The first `size` bytes held, which are the header's or the stub's.
  void Release(std::size_t size) {
    std::size_t at = 0;
    if (released_ < elf::FileHeaderSize) {
      at = std::min<std::size_t>(size, static_cast<std::size_t>(elf::FileHeaderSize - released_));
      parts_({PartKind::Headers});
      out_(held_.data(), at);
    }
    if (at < size) {
      parts_({PartKind::Stub});
      out_(held_.data() + at, size - at);
    }
    released_ += size;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(size));
  }

  RowSource& rows_;
  const ByteSink& out_;
  const PartSink& parts_;
  const std::size_t directory_;  // the bytes held back: the directory and its padding
  Bytes held_;
  std::uint64_t released_ = 0;
  bool started_ = false;  // the first row has begun
};

}  // namespace

const Container* Claim(const std::uint8_t* file, std::size_t size) {
  if (linux_container::Claims(file, size)) return &Linux;
  if (windows_container::Claims(file, size)) return &Windows;
  return nullptr;
}

const Container& ClaimStub(const Bytes& stub) {
  const Container* container = Claim(stub.data(), stub.size());
  if (container == nullptr) throw BundleError("is not a pre-installer stub");
  if (IsLinux(*container)) {
    linux_container::CheckStub(stub);
    return *container;
  }
  const windows_container::Limits& limits = windows_container::CheckStub(stub);
  return &limits == &windows_container::LargeAddressLimits ? WindowsLargeAddress : Windows;
}

void CheckBranding(const Branding& branding) {
  windows_container::CheckBranding(branding);
}

void WriteInstaller(const Container& container, const Bytes& stub, RowSource& rows,
                    const ByteSink& out, const Branding& branding, const PartSink& parts) {
  if (!container.takesBranding && !branding.Empty()) {
    throw BundleError(std::string("is a ") + container.system +
                      " stub, which takes no icon and no version strings");
  }
  if (!IsLinux(container)) {
    windows_container::Write(stub, rows, out, branding, parts);
  } else if (!parts) {
    linux_container::Write(stub, rows, out);
  } else {
    LinuxParts following(rows, out, parts);
    linux_container::Write(stub, following,
                           [&](const std::uint8_t* b, std::size_t n) { following.Take(b, n); });
    following.Start();
  }
}

std::vector<InstallerRow> ReadInstaller(const std::uint8_t* file, std::size_t size) {
  return ReadInstallerLayout(file, size).rows;
}

bool CarriesDigests(const std::vector<InstallerRow>& rows) {
  return !rows.empty() && rows.front().stored.digest.has_value();
}

bool DigestHolds(const std::uint8_t* file, const InstallerRow& row) {
  return row.stored.digest &&
         digest::Crc32c(file + row.stored.offset, static_cast<std::size_t>(row.stored.size)) ==
             *row.stored.digest;
}

std::uint64_t InstallerLayout::StubSize() const {
  std::uint64_t stub = end - signatureSize;
  for (const InstallerRow& row : rows) stub -= row.stored.size;
  return stub;
}

InstallerDetails ReadInstallerDetails(const Container& container, const std::uint8_t* file,
                                      std::size_t size) {
  if (IsLinux(container)) return {};
  return pe::ReadDetails(file, size);
}

InstallerLayout ReadInstallerLayout(const std::uint8_t* file, std::size_t size) {
  const Container* container = Claim(file, size);
  if (container == nullptr) {
    throw BundleError("is not a pre-installer: neither an ELF nor a Windows executable");
  }
  const std::vector<StoredRow> stored =
      IsLinux(*container) ? linux_container::Read(file, size) : windows_container::Read(file, size);
  if (stored.empty()) throw BundleError("carries no bundle");

  std::vector<InstallerRow> rows(BundleTable.size());
  for (const StoredRow& s : stored) {
    if (s.type != ResourceType) {
      throw BundleError("carries a row " + ShownText(s.name) + " of the type " + ShownText(s.type) +
                        ", not " + ResourceType);
    }
    std::size_t i = 0;
    while (i < rows.size() && Stored(BundleTable[i].ResourceName) != s.name) ++i;
    if (i == rows.size()) throw BundleError("carries a row of no bundle, " + ShownText(s.name));
    if (rows[i].table) throw BundleError("carries the row " + ShownText(s.name) + " twice");
    if (s.offset > size || s.size > size - s.offset) {
      throw BundleError("has the row " + ShownText(s.name) + " outside the file");
    }
    rows[i] = {&BundleTable[i], s};
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].table) {
      throw BundleError(std::string("lacks the row ") + BundleTable[i].ResourceName + " (" +
                        BundleTable[i].FileName + ")");
    }
  }
  // Digests for every row, or (made before rows had them) for none.
  const auto carries = [](const InstallerRow& row) { return row.stored.digest.has_value(); };
  const auto lacking = std::find_if_not(rows.begin(), rows.end(), carries);
  if (lacking != rows.end() && std::any_of(rows.begin(), rows.end(), carries)) {
    throw BundleError("carries no digest for the row " + ShownText(lacking->stored.name) +
                      ", though for others");
  }
  InstallerLayout layout;
  layout.container = container;
  layout.rows = std::move(rows);
  if (IsLinux(*container)) {
    layout.end = linux_container::End(file, size);
  } else {
    const windows_container::Extent extent = windows_container::ReadExtent(file, size);
    layout.end = extent.End();
    layout.signatureSize = extent.End() - extent.imageEnd;
  }
  return layout;
}

}  // namespace bundle
