// The Windows container: the bundle's rows as resources of type ResourceType (bundle_table.h) in
// the one resource section of the pre-installer's image, which is rewritten in place with the
// stub's own resources and the rows, laid out as the resource compiler lays a section out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bundle/containers/container.h"

namespace bundle::windows_container {

// The resource that only the stub's build gives an image (type and name as stored): what tells a
// pre-installer stub from any other Windows program.
inline constexpr char StubMarkType[] = "PREINSTALLER";
inline constexpr char StubMarkName[] = "STUB";
// The mark's bytes say the stub's format: StubMarkText, a space and the format's number in
// decimal, and a zero byte (cmake/WindowsResources.cmake writes them); StubMarkText and the zero
// alone are format 1, a stub made before rows had digests. hzl bundles only a stub of
// StubFormatVersion, and then stores the rows' digests in the resource PREINSTALLER/DIGESTS
// (bundle/digest/digest_table.h).
inline constexpr char StubMarkText[] = "pre-installer stub";
inline constexpr std::uint32_t StubFormatVersion = 2;

// How large a pre-installer made from a stub may be. A resource is used where the loader maps
// it, so the whole image must fit, in one piece, into the address space of a 32-bit process beside
// the system's libraries, heaps and stack; the format would carry 4 GB (its sizes are 32-bit).
struct Limits {
  std::uint64_t maxImageSize;  // the image as the loader maps it, stub and rows
  std::uint64_t maxTotalSize;  // the rows together, leaving StubRoom for the stub and directory
  std::uint64_t maxRowSize;    // one row: all the rows may give
};

inline constexpr std::uint64_t StubRoom = std::uint64_t{16} << 20;

constexpr Limits LimitsOfImage(std::uint64_t maxImageSize) {
  return {maxImageSize, maxImageSize - StubRoom, maxImageSize - StubRoom};
}

// A stub without the large-address flag: 2 GB of address space, and 1 GiB leaves room for the
// rest.
inline constexpr Limits SmallAddressLimits = LimitsOfImage(std::uint64_t{1} << 30);
// A large-address-aware stub, which a 64-bit Windows gives 4 GB of address space: 1.5 GiB, where
// Wine 8 maps and runs an image of 1,995 MiB whole (bench/README.md, "The largest Windows
// pre-installer"). A 32-bit Windows gives it 2 GB all the same; an image too large for them is
// refused by the system's loader before the stub runs (docs/size-limits.md).
inline constexpr Limits LargeAddressLimits = LimitsOfImage(std::uint64_t{3} << 29);

// The limits of a pre-installer made from a stub with these flags.
constexpr const Limits& LimitsFor(bool largeAddressAware) {
  return largeAddressAware ? LargeAddressLimits : SmallAddressLimits;
}

// True when the file is one this container handles: a Windows executable ("MZ").
bool Claims(const std::uint8_t* file, std::size_t size);

// Raises BundleError unless `stub` is a whole pre-installer stub that takes a bundle: a PE image
// with the stub's mark of StubFormatVersion (an older one is refused with a message that says
// so), nothing behind it, no bundle and no signature yet, and a resource section that can be
// rewritten. Gives the limits of a pre-installer made from it, by its own flag.
const Limits& CheckStub(const Bytes& stub);

// Raises BundleError unless the icon is a whole .ico file, every key is one of the version
// block's and every value valid UTF-8 (and a.b.c.d, where it looks like a version, with numbers
// up to 65535). The message names no file: the icon's, or the option, goes in front.
void CheckBranding(const Branding& branding);

// Writes the pre-installer: `stub` with the rows of `rows` added to its resources as
// ResourceType/<name> in language 0, their digests in PREINSTALLER/DIGESTS, branded as
// `branding` says. The rows are streamed (each is read three times: for its digest, for the
// header checksum and for the output; a row whose bytes changed in between is refused). Raises
// BundleError, before the first byte goes out, when the stub is refused, cannot take the branding,
// or the rows do not fit the stub's limits (CheckStub). `parts`, when given, is told which part
// each byte of `out` is of.
void Write(const Bytes& stub, RowSource& rows, const ByteSink& out, const Branding& branding = {},
           const PartSink& parts = {});

// The ResourceType resources of a pre-installer, in directory order, with where their bytes lie
// and their digests as PREINSTALLER/DIGESTS holds them (none when the pre-installer has no such
// resource: it was made before rows had digests). Raises BundleError when the image, its resource
// directory or its digest table is damaged, or a certificate table lies elsewhere than a signature
// puts it. A row that the table does not hold, or holds twice, has no digest. Bytes behind an
// unsigned image are taken: ReadExtent tells where the image ends.
std::vector<StoredRow> Read(const std::uint8_t* file, std::size_t size);

// Where a pre-installer's parts end in the file: its image, and its signature's certificate table
// behind it (0 bytes when unsigned). What lies behind both belongs to no part of it. Raises
// BundleError as Read does.
struct Extent {
  std::uint64_t imageEnd = 0;
  std::uint64_t certificateOffset = 0;
  std::uint64_t certificateSize = 0;
  std::uint64_t End() const {
    return certificateSize != 0 ? certificateOffset + certificateSize : imageEnd;
  }
};
Extent ReadExtent(const std::uint8_t* file, std::size_t size);

}  // namespace bundle::windows_container
