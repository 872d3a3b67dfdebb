// The one interface over the two containers: each container's reader, writer and limits behind
// a Container, and the rows a reader finds matched to the bundle table.
#include "bundle/installer.h"

#include <cctype>
#include <string>

#include "bundle/containers/linux_container.h"
#include "bundle/containers/shown_text.h"
#include "bundle/containers/windows_container.h"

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
};
// A Windows stub's limits follow its own large-address flag: one Container for each.
constexpr Container WindowsOf(const windows_container::Limits& limits) {
  return {Format::PeResources, "Windows", "Setup_Zandro.exe",         limits.maxRowSize,
          limits.maxTotalSize, true,      "PE resources of type FILE"};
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
                    const ByteSink& out, const Branding& branding) {
  if (!container.takesBranding && !branding.Empty()) {
    throw BundleError(std::string("is a ") + container.system +
                      " stub, which takes no icon and no version strings");
  }
  if (IsLinux(container)) {
    linux_container::Write(stub, rows, out);
  } else {
    windows_container::Write(stub, rows, out, branding);
  }
}

std::vector<InstallerRow> ReadInstaller(const std::uint8_t* file, std::size_t size) {
  return ReadInstallerLayout(file, size).rows;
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
