// The stub mark of a Linux pre-installer stub: linked into the stub's build only, so that hzl
// bundle takes no other program for a stub. The note lands in an allocated note section of its
// own name, which strip keeps and the linker keeps without a reference.
#include <cstdint>
#include <string_view>

#include "bundle/containers/linux_container.h"

namespace {

namespace container = bundle::linux_container;

struct StubNote {
  std::uint32_t ownerSize;
  std::uint32_t descriptorSize;
  std::uint32_t type;
  char owner[sizeof container::StubNoteOwner];
  std::uint32_t formatVersion;
};
#define HZL_STUB_MARK_SECTION ".note.hzl.stub"
static_assert(std::string_view(HZL_STUB_MARK_SECTION) == container::StubMarkSectionName);
static_assert(sizeof(StubNote) == 12 + sizeof container::StubNoteOwner + 4, "no padding");

// A sanitizer must not pad the note with a red zone: the section holds exactly the note.
#if defined(__clang__)
#define HZL_NOT_SANITIZED [[clang::no_sanitize("address")]]
#else
#define HZL_NOT_SANITIZED
#endif

HZL_NOT_SANITIZED
    [[gnu::used, gnu::section(HZL_STUB_MARK_SECTION), gnu::aligned(4)]] const StubNote stubMark = {
        sizeof container::StubNoteOwner,
        sizeof(std::uint32_t),
        container::StubNoteType,
        {container::StubNoteOwner[0], container::StubNoteOwner[1], container::StubNoteOwner[2],
         container::StubNoteOwner[3]},
        container::FormatVersion};

}  // namespace
