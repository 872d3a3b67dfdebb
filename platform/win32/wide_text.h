// The programs hold text as UTF-8 and meet the system in UTF-16: the two conversions at that edge.
// A name the system gives always comes back to the same UTF-16 when converted twice, also one
// with an unpaired surrogate (which NTFS allows): such a unit is kept as the three bytes UTF-8
// would give the code point (the WTF-8 form), never replaced by a look-alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::win32 {

// UTF-16 text with its terminating zero, made at its full length in one allocation (the
// pre-installer's size budget has no room for std::wstring's growth code).
class WideText {
 public:
  WideText() : units_(1, L'\0') {}
  explicit WideText(std::size_t length) : units_(length + 1, L'\0') {}

  const wchar_t* c_str() const { return units_.data(); }
  wchar_t* data() { return units_.data(); }
  std::size_t size() const { return units_.size() - 1; }
  std::wstring_view view() const { return {units_.data(), size()}; }

 private:
  std::vector<wchar_t> units_;
};

// UTF-16 `text` (`length` units) as UTF-8.
std::string Utf8FromWide(const wchar_t* text, std::size_t length);

// UTF-8 `text` as UTF-16 in `wide`. False, with `wide` empty, for bytes that are no UTF-8: a
// stray or missing continuation byte, an overlong form, a value beyond U+10FFFF, a surrogate
// pair written as two three-byte forms, or a zero byte (which would end the name early).
bool WideFromUtf8(const std::string& text, WideText& wide);

// WideFromUtf8 for a name handed to the system: a name that is no UTF-8 becomes one that no file
// can have ("<", invalid on every Windows file system), so the call fails rather than reach a
// file of another name.
WideText SystemName(const std::string& name);

// WideFromUtf8 for text that is only shown: bytes that are no UTF-8 (none of the programs' own
// strings) are shown one by one as Latin-1 rather than not at all.
WideText DisplayText(const std::string& text);

}  // namespace platform::win32
