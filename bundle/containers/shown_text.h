// Text that comes from a file (a row's or a section's name, a version string), made fit for a
// message or a listing: whatever could drive a terminal is written out as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace bundle {

// `stored` as a message shows it: printable ASCII and valid UTF-8 characters as they are; a
// backslash doubled; every other byte as \xNN (upper-case hex): C0 controls, DEL, the C1
// controls (raw 0x80-0x9F, or UTF-8 U+0080-U+009F, which some terminals take as ESC [ and the
// like), the bidirectional and line-separator controls that reorder or break what a reader sees,
// and any byte that is no part of a valid UTF-8 character. The result holds no byte below 0x20,
// no 0x7F and no byte of a character it escapes, whatever `stored` is.
std::string ShownText(std::string_view stored);

}  // namespace bundle
