// What both containers of the bundle share: the rows a writer stores, where a reader finds them in
// an installer's file, and the error both raise. The containers themselves are
// linux_container.h (an ELF section) and windows_container.h (the PE resource section); the one
// interface over both, matched to the bundle table, is bundle/installer.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bundle {

using Bytes = std::vector<std::uint8_t>;

// Where a writer's output goes, a piece at a time, in file order.
using ByteSink = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

// Which part of a pre-installer a writer is writing, for a caller that follows its output (hzl
// verify names the first part in which a file differs from it). Headers and Directory (with the
// padding) are made from the other parts' sizes; Stub is the stub's own bytes; ResourceTable is
// the PE resource tree's directories and names, which say which resources there are, apart from
// their sizes; the rest are what the bundle and its branding give. Checksum and CertificateEntry
// are the PE header fields that a signature changes.
enum class PartKind {
  Headers,
  Checksum,
  CertificateEntry,
  Stub,
  Directory,
  ResourceTable,
  Row,
  VersionBlock,
  Icon
};
struct Part {
  PartKind kind = PartKind::Stub;
  std::size_t row = 0;  // for a Row: its index in the writer's RowSource
};
// Told before the bytes of each part go out; what follows belongs to it until the next call.
using PartSink = std::function<void(const Part& part)>;

// A stub, an installer or a folder that cannot be used, and why. The message names no file: the
// caller knows which file it handed in and puts its name in front. Raised by hzl's side of the
// library only; the reader that the pre-installer links returns a Damage with the same sentence.
class BundleError : public std::exception {
 public:
  explicit BundleError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// What a reader found wrong with a file, as the sentence a BundleError would carry; empty when
// nothing. The reader that the product shares (the Linux container's) returns it and raises
// nothing; hzl's code raises it with RaiseIf.
struct [[nodiscard]] Damage {
  std::string why;
  explicit operator bool() const noexcept { return !why.empty(); }
};

// "<what> lies outside the file".
Damage Outside(const char* what);

// Raises BundleError with `damage`'s sentence, if there is one. For hzl's code only
// (byte_view_raising.cpp): the product's build raises nothing.
void RaiseIf(Damage damage);

// The rows a writer stores, in table order. A writer may read a row more than once (a checksum
// over the whole file needs every byte before the header that holds it is written), so Read
// starts at the row's first byte each time. Nothing here holds a row in memory.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::size_t Count() const = 0;
  // As the table writes it ("Test1"); the container stores it upper case.
  virtual std::string ResourceName(std::size_t row) const = 0;
  virtual std::uint64_t Size(std::size_t row) const = 0;
  // Every byte of the row, first to last, through `sink`; raises when the row cannot be read or
  // no longer has Size(row) bytes.
  virtual void Read(std::size_t row, const ByteSink& sink) = 0;
};

// One resource as a container holds it: its bytes lie at [offset, offset + size) of the file.
struct StoredRow {
  std::string type;  // as stored: ResourceType (bundle_table.h) for a row of the bundle
  std::string name;  // as stored: "TEST1"
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // The CRC-32C of those bytes as the writer stored it beside them; none in a pre-installer made
  // before rows had digests.
  std::optional<std::uint32_t> digest;
};

// The CRC-32C of row `row` of `rows`, read once whole; raises BundleError when the row does not
// give the bytes its size says.
std::uint32_t RowDigest(RowSource& rows, std::size_t row);

// One's own icon and version strings in place of the stub's. Only the Windows container takes
// them; it checks them with windows_container::CheckBranding.
struct Branding {
  // An .ico file: all its images replace those of the icon group MAINICON.
  std::optional<Bytes> icon;
  // Keys of the version block's string tables (CompanyName, FileDescription, FileVersion,
  // InternalName, LegalCopyright, LegalTrademarks, OriginalFilename, ProductName, ProductVersion,
  // Comments) and their values in UTF-8. A FileVersion or ProductVersion a.b.c.d also sets the
  // fixed numbers.
  std::vector<std::pair<std::string, std::string>> versionStrings;

  bool Empty() const { return !icon && versionStrings.empty(); }
};

}  // namespace bundle
