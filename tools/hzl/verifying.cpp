// hzl verify: the installer that hzl bundle makes of a folder, streamed from the bundle library's
// writer, which says which part each byte is of, against the installer to check, read in pieces
// beside it. Neither is ever whole in memory, so a 32-bit hzl.exe checks a 1 GB installer.
#include "tools/hzl/verifying.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "bundle/bundle_table.h"
#include "bundle/installer.h"
#include "tools/files/file_error.h"
#include "tools/files/system_file.h"
#include "tools/hzl/bundling.h"
#include "tools/hzl/console.h"

namespace hzl {
namespace {

using bundle::Part;
using bundle::PartKind;

constexpr std::size_t ChunkSize = 1 << 16;

// A signature's certificate table starts on a multiple of 8 behind the image; signing pads the
// file with up to 7 zero bytes to get there.
constexpr std::uint64_t CertificateAlignment = 8;
constexpr std::size_t DirectoryEntrySize = 8;  // its file offset and size, 32 bits each

std::uint32_t Le32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// How the installer's length leaves what the writer makes.
enum class Length { Same, Shorter, Longer, Signature };

// The first place where the installer leaves what the writer makes, and the part it is in.
struct Difference {
  std::uint64_t at = 0;
  Part part;
  Length length = Length::Same;  // other than Same: it ends at `at`, or goes on there
};

// Thrown out of the writer once the answer cannot change.
struct Settled {};

// The installer, read in order, compared with the writer's output as it comes. The parts that
// other parts' sizes make (headers, directories, padding) differ whenever a size does, so a
// difference in them is kept while the comparison goes on: the first difference in a part of
// its own (the stub's bytes, a row, the version block, the icon, or which resources a Windows
// installer lists) names the part that differs, and only when there is none is the made part
// named. A part that changes size differs first in itself: the Windows resource directory gives
// each resource's size in a data entry of that resource's, in front of all their bytes.
//
// A signature changes three things, all of which the comparison takes off: the certificate
// table's directory entry (read as zero), the checksum field, and the table itself with the
// zero padding in front of it (the installer is taken to end where the table starts). The
// checksum field is left out of the comparison only then; that is sound because the writer's
// checksum is that of its own bytes, so an installer whose other bytes all match has, with its
// checksum recomputed, the writer's checksum too.
class Comparison {
 public:
  explicit Comparison(SystemFile& installer) : file_(installer), buffer_(ChunkSize) {}

  void Mark(const Part& part) { part_ = part; }

  void Compare(const std::uint8_t* made, std::size_t size) {
    while (size != 0) {
      const std::size_t n = std::min(size, ChunkSize);
      CompareChunk(made, n);
      made += n;
      size -= n;
    }
  }

  // After the writer's last byte: the signature's place, or nothing, behind it.
  void Finish() {
    ResolveChecksum();
    const std::uint64_t made = at_;
    if (signed_) {
      // Up to 7 zero bytes, then the table, to the end of the file.
      const std::uint64_t padded =
          (made + CertificateAlignment - 1) / CertificateAlignment * CertificateAlignment;
      if (certificateOffset_ > padded) {
        Note({made, {}, Length::Signature});
        return;
      }
      std::uint8_t pad[CertificateAlignment];
      const auto padding = static_cast<std::size_t>(certificateOffset_ - made);
      const std::size_t got = ReadInstaller(pad, padding);
      for (std::size_t i = 0; i < got; ++i) {
        if (pad[i] != 0) {
          Note({made, {}, Length::Signature});
          return;
        }
      }
      std::uint64_t table = 0;
      while (const std::size_t n = ReadInstaller(buffer_.data(), buffer_.size())) table += n;
      if (got != padding || table != certificateSize_) Note({made, {}, Length::Signature});
      return;
    }
    std::uint8_t byte;
    if (ReadInstaller(&byte, 1) != 0) Note({made, part_, Length::Longer});
  }

  bool Signed() const { return signed_; }
  std::uint32_t CertificateSize() const { return certificateSize_; }

  // The difference that names the part, if any.
  std::optional<Difference> Result() const { return own_ ? own_ : made_; }

 private:
  static bool OwnPart(PartKind kind) {
    return kind == PartKind::Stub || kind == PartKind::ResourceTable || kind == PartKind::Row ||
           kind == PartKind::VersionBlock || kind == PartKind::Icon;
  }

  // An installer that ends, or does not end, where the writer does tells as much as a part of
  // its own.
  void Note(const Difference& difference) {
    if (OwnPart(difference.part.kind) || difference.length != Length::Same) {
      if (!own_) own_ = difference;
      throw Settled();
    }
    if (!made_) made_ = difference;
  }

  // Up to `size` bytes of the installer as the comparison sees it: ending where a certificate
  // table starts.
  std::size_t ReadView(std::uint8_t* into, std::size_t size) {
    if (viewEnd_ && *viewEnd_ <= at_) return 0;
    if (viewEnd_ && at_ + size > *viewEnd_) size = static_cast<std::size_t>(*viewEnd_ - at_);
    return ReadInstaller(into, size);
  }

  std::size_t ReadInstaller(std::uint8_t* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      const std::size_t n = file_.Read(into + got, size - got);
      if (n == 0) break;
      got += n;
    }
    return got;
  }

  void CompareChunk(const std::uint8_t* made, std::size_t size) {
    const std::uint64_t start = at_;
    const std::size_t got = ReadView(buffer_.data(), size);
    const std::uint8_t* theirs = buffer_.data();
    switch (part_.kind) {
      case PartKind::Checksum:
        // Settled once the directory entry tells whether the installer is signed.
        for (std::size_t i = 0; i < got; ++i) {
          if (theirs[i] != made[i] && !checksumDiffers_) checksumDiffers_ = start + i;
        }
        break;
      case PartKind::CertificateEntry:
        for (std::size_t i = 0; i < got && entryGot_ < DirectoryEntrySize; ++i) {
          entry_[entryGot_++] = theirs[i];
        }
        if (entryGot_ == DirectoryEntrySize) TakeEntry();
        // The unsigned installer's entry, which the writer makes: zero.
        for (std::size_t i = 0; i < got; ++i) {
          if (made[i] != 0) {
            Note({start + i, part_});
            break;
          }
        }
        break;
      default: {
        // A difference in a part of its own settles the answer; one in a made part is kept.
        const std::size_t same =
            static_cast<std::size_t>(std::mismatch(made, made + got, theirs).first - made);
        if (same < got) Note({start + same, part_});
        break;
      }
    }
    at_ = start + size;
    if (got < size) Note({start + got, part_, Length::Shorter});
  }

  void TakeEntry() {
    certificateOffset_ = Le32(entry_);
    certificateSize_ = Le32(entry_ + 4);
    signed_ = certificateSize_ != 0;
    if (signed_) viewEnd_ = certificateOffset_;
    ResolveChecksum();
  }

  // A checksum that differs counts in an unsigned installer, whose checksum is its own.
  void ResolveChecksum() {
    if (checksumDiffers_ && !signed_) Note({*checksumDiffers_, {PartKind::Checksum}});
    checksumDiffers_.reset();
  }

  SystemFile& file_;
  std::vector<std::uint8_t> buffer_;
  Part part_;
  std::uint64_t at_ = 0;  // the writer's bytes compared so far
  std::optional<std::uint64_t> viewEnd_;
  std::uint8_t entry_[DirectoryEntrySize] = {};
  std::size_t entryGot_ = 0;
  bool signed_ = false;
  std::uint32_t certificateOffset_ = 0;
  std::uint32_t certificateSize_ = 0;
  std::optional<std::uint64_t> checksumDiffers_;
  std::optional<Difference> own_, made_;
};

// The part as the result line names it.
std::string PartName(const Difference& d, const bundle::Container& container,
                     const bundle::RowSource& rows) {
  const bool linux = container.format == bundle::Format::ElfSection;
  switch (d.part.kind) {
    case PartKind::Row: {
      const std::string resource = rows.ResourceName(d.part.row);
      for (const bundle::BundleRow& row : bundle::BundleTable) {
        if (resource == row.ResourceName) {
          return std::string("the row ") + row.FileName + " (" + resource + ")";
        }
      }
      return resource;
    }
    case PartKind::VersionBlock:
      return "the version block";
    case PartKind::Icon:
      return "the icon";
    case PartKind::Stub:
      return "the stub";
    case PartKind::Headers:
      return linux ? "the ELF header" : "the PE headers";
    case PartKind::Checksum:
      return "the PE checksum";
    case PartKind::CertificateEntry:
      return "the certificate table's directory entry";
    case PartKind::Directory:
      return linux ? "the rows' directory and section headers" : "the resource section's layout";
    case PartKind::ResourceTable:
      return "the resource directory, which lists other resources";
  }
  return "the stub";
}

std::string FormatLine(const bundle::Container& container) {
  return std::string("hzl ") + HZL_VERSION + "; stub: " + container.system + ", format " +
         std::to_string(container.formatVersion) + " (" + container.place + ")\n";
}

}  // namespace

int Verify(const Options& o, const std::string& installer) {
  const FileInfo info = FollowedInfo(installer);
  if (info.kind == FileKind::Missing) throw FileError(installer, "No such file or directory");
  if (info.kind == FileKind::Directory) throw FileError(installer, "is a directory");
  SystemFile file = SystemFile::OpenInput(installer, true);
  const std::string& folder = o.against;
  bool taken = false, same = false;
  const int status = BundleInto(o, folder, [&](const MadeInstaller& made) {
    taken = true;
    if (!o.quiet) PrintText(stdout, FormatLine(made.container));
    Comparison comparison(file);
    try {
      bundle::WriteInstaller(
          made.container, made.stub, made.rows,
          [&](const std::uint8_t* b, std::size_t n) { comparison.Compare(b, n); }, made.branding,
          [&](const Part& part) { comparison.Mark(part); });
      comparison.Finish();
    } catch (const Settled&) {
    } catch (const bundle::BundleError& e) {
      throw FileError(made.stubName, e.what());
    }
    if (comparison.Signed() && !o.quiet) {
      PrintText(stdout, installer + ": signed, " + std::to_string(comparison.CertificateSize()) +
                            " bytes of certificate table, left out here: osslsigncode verify "
                            "checks the signature\n");
    }
    const std::optional<Difference> d = comparison.Result();
    same = !d;
    if (o.quiet) return;
    if (same) {
      PrintText(stdout, installer + ": the same bytes as hzl bundle makes of " + folder +
                            (comparison.Signed() ? ", the signature aside\n" : "\n"));
      return;
    }
    const std::string at = std::to_string(d->at);
    const std::string part = PartName(*d, made.container, made.rows);
    std::string how;
    switch (d->length) {
      case Length::Same:
        how = "first in " + part + ", at byte " + at;
        break;
      case Length::Shorter:
        how = "it ends at byte " + at + ", in " + part;
        break;
      case Length::Longer:
        how = "it goes on behind the " + at + " bytes that hzl bundle makes";
        break;
      case Length::Signature:
        how = "its certificate table is not where signing puts it behind the " + at +
              " bytes that hzl bundle makes";
        break;
    }
    PrintText(stdout,
              installer + ": differs from what hzl bundle makes of " + folder + ": " + how + "\n");
  });
  if (!taken) return status == 0 ? 1 : status == 2 ? 1 : status;
  return same ? 0 : 1;
}

}  // namespace hzl
