// The programs hold text as UTF-8 and meet Windows in UTF-16: the two conversions at that edge,
// for the product's Win32 backend and for hzl alike. A name the system gives always comes back to
// the same UTF-16 when converted twice, also one with an unpaired surrogate (which NTFS allows):
// such a unit is kept as the three bytes UTF-8 would give the code point (the WTF-8 form), never
// replaced by a look-alike. Nothing here raises: the stub links it, and it reports lack of memory
// as a value. Each wchar_t holds one UTF-16 unit (on Windows that is its size; elsewhere the code
// builds for its tests).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::text {

// UTF-16 text with its terminating zero, in one block of the C heap made at its full length (the
// pre-installer's size budget has no room for std::wstring's growth code). An allocation that
// fails leaves the text empty and marked OutOfMemory.
class WideText {
 public:
  WideText() noexcept = default;
  ~WideText();
  WideText(WideText&& other) noexcept;
  WideText& operator=(WideText&& other) noexcept;
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  // Room for `length` units, all zero, and the terminating zero; false when memory ran out.
  bool Allocate(std::size_t length) noexcept;

  const wchar_t* c_str() const noexcept { return units_ != nullptr ? units_ : L""; }
  wchar_t* data() noexcept { return units_; }
  std::size_t size() const noexcept { return length_; }
  std::wstring_view view() const noexcept { return {c_str(), length_}; }
  bool OutOfMemory() const noexcept { return outOfMemory_; }

 private:
  wchar_t* units_ = nullptr;
  std::size_t length_ = 0;
  bool outOfMemory_ = false;
};

// The length in bytes of UTF-16 `text` (`length` units) as UTF-8, and the bytes themselves,
// written to `out`, which has room for that many: the caller owns the memory of the result.
std::size_t Utf8Length(const wchar_t* text, std::size_t length) noexcept;
void WriteUtf8(const wchar_t* text, std::size_t length, char* out) noexcept;

// UTF-8 `text` as UTF-16 in `wide`. False, with `wide` empty, for bytes that are no UTF-8: a
// stray or missing continuation byte, an overlong form, a value beyond U+10FFFF, a surrogate
// pair written as two three-byte forms, or a zero byte (which would end the name early); and when
// memory ran out (`wide` then says OutOfMemory).
bool WideFromUtf8(std::string_view text, WideText& wide) noexcept;

// WideFromUtf8 for a name handed to the system: a name that is no UTF-8 becomes one that no file
// can have ("<", invalid on every Windows file system), so the call fails rather than reach a
// file of another name. When memory runs out, the result says OutOfMemory.
WideText SystemName(std::string_view name) noexcept;

// WideFromUtf8 for text that is only shown: bytes that are no UTF-8 (none of the programs' own
// strings) are shown one by one as Latin-1 rather than not at all. When memory runs out, the
// result says OutOfMemory.
WideText DisplayText(std::string_view text) noexcept;

}  // namespace platform::text
