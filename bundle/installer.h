// A pre-installer of either system, read and written through one interface: which container a
// file is in, its rows matched to the bundle table, and a new one written from a stub and rows.
// The containers behind it (containers/) are detail; hzl uses only this. The product reads its
// own rows through its platform layer, not through this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bundle/bundle_table.h"
#include "bundle/containers/container.h"
#include "bundle/containers/pe_details.h"
#include "bundle/containers/shown_text.h"  // ShownText, for whatever a user sees of the file

namespace bundle {

// Where a container keeps the rows in the file.
enum class Format {
  ElfSection,   // a section of its own in a Linux (ELF) program: containers/linux_container.h
  PeResources,  // resources of a Windows (PE) image: containers/windows_container.h
};

// One of the two containers, as its users see it: Claim and ClaimStub give one of those that
// there are, made once and never changed. Windows has two, whose limits differ: one for a stub
// with the large-address flag and one for a stub without it (containers/windows_container.h).
struct Container {
  Format format;               // which of the two it is
  const char* system;          // "Linux", "Windows": the kind of stub, for messages
  const char* installerName;   // the name a pre-installer of it gets when none is given
  std::uint64_t maxRowSize;    // the most bytes one row may have
  std::uint64_t maxTotalSize;  // the most bytes all the rows may have together
  bool takesBranding;          // whether WriteInstaller takes an icon and version strings
  const char* place;           // where it keeps the rows, for a listing: "ELF section .hzl.bundle"
  // The version of the rows' layout that its stubs read, which their mark states: the ELF
  // section's, or on Windows that of the rows' resources and their digests (PREINSTALLER/DIGESTS).
  std::uint32_t formatVersion;
};

// Enough of a file's first bytes for Claim to tell its container.
inline constexpr std::size_t ClaimBytes = 4;

// The container a file of these first bytes is in (an ELF file: Linux; an "MZ" executable:
// Windows, with the limits of a stub without the large-address flag), or nullptr when neither
// claims it.
const Container* Claim(const std::uint8_t* file, std::size_t size);

// The container of `stub`. Raises BundleError unless it is a whole pre-installer stub without a
// bundle for one of them ("is not a pre-installer stub" when neither claims it; else the
// container's own reason). A Windows stub's limits are those its large-address flag gives.
const Container& ClaimStub(const Bytes& stub);

// Raises BundleError unless the icon is a whole .ico file, every key is one of the version
// block's and every value valid UTF-8. The message names no file: the icon's, or the option,
// goes in front. Whichever stub they are for, since they are checked before it is known.
void CheckBranding(const Branding& branding);

// Writes the pre-installer of `stub` (one that ClaimStub gave `container` for) and `rows`, in
// table order, to `out`, each row stored under ResourceType and its resource name. Raises
// BundleError for a stub or rows the container refuses, and for branding given to a container
// that takes none. `parts`, when given, is told before each part of the output which it is.
void WriteInstaller(const Container& container, const Bytes& stub, RowSource& rows,
                    const ByteSink& out, const Branding& branding = {}, const PartSink& parts = {});

// One row of a pre-installer: the table's entry, and what its container stores for it.
struct InstallerRow {
  const BundleRow* table = nullptr;  // its entry of BundleTable
  StoredRow stored;  // type ResourceType, the entry's resource name upper case, its bytes at
                     // [offset, offset + size), which lie inside the file
};

// The rows of the pre-installer in `file`, one for each entry of BundleTable, in table order.
// Raises BundleError, whose message names no file, when no container claims the file, its
// container is damaged, it carries no bundle, or a row is of another type, of no entry, stored
// twice (in two languages of a Windows image, say), missing or outside the file, or carries no
// digest where the other rows carry one. It computes no digest: DigestHolds does.
std::vector<InstallerRow> ReadInstaller(const std::uint8_t* file, std::size_t size);

// True when the rows carry digests: every one does, or (a pre-installer made before rows had
// digests) none.
bool CarriesDigests(const std::vector<InstallerRow>& rows);

// True when the row's digest holds over its bytes in `file` as ReadInstaller found them; false
// when they differ, or the row carries none.
bool DigestHolds(const std::uint8_t* file, const InstallerRow& row);

// A pre-installer as a listing shows it: its rows, and the parts of the file that are not rows.
struct InstallerLayout {
  const Container* container = nullptr;
  std::vector<InstallerRow> rows;  // as ReadInstaller gives them
  std::uint64_t end = 0;  // the end of its last part (image, signature); bytes behind are no part
  // A Windows signature: its certificate table and the padding that aligns it; 0 when unsigned.
  std::uint64_t signatureSize = 0;

  // The stub's bytes: every byte of the installer that is neither a row's nor the signature's
  // (the program, its headers, the rows' directory and their padding).
  std::uint64_t StubSize() const;
};

// The layout of the pre-installer in `file`; raises BundleError as ReadInstaller does.
InstallerLayout ReadInstallerLayout(const std::uint8_t* file, std::size_t size);

// What a listing shows in detail of the pre-installer in `file`, which `container` claims: for a
// Windows one its version strings, icon images and signature; nothing for a Linux one. Raises
// BundleError when the parts it reads are damaged.
using InstallerDetails = pe::Details;
InstallerDetails ReadInstallerDetails(const Container& container, const std::uint8_t* file,
                                      std::size_t size);

}  // namespace bundle
