// The shared conversions (platform/text/utf16.h) as the Win32 backend uses them: lack of memory
// goes where every other failed allocation of the backend goes, std::__throw_bad_alloc, which in
// the pre-installer ends the run with the EOutOfMemory report (platform/runtime).
#pragma once

#include <bits/functexcept.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/utf16.h"

namespace platform::win32 {

using text::WideText;

inline WideText Checked(WideText wide) {
  if (wide.OutOfMemory()) std::__throw_bad_alloc();
  return wide;
}

inline WideText SystemName(std::string_view name) {
  return Checked(text::SystemName(name));
}

inline WideText DisplayText(std::string_view text) {
  return Checked(text::DisplayText(text));
}

inline std::string Utf8FromWide(const wchar_t* wide, std::size_t length) {
  std::string utf8(text::Utf8Length(wide, length), '\0');
  text::WriteUtf8(wide, length, utf8.data());
  return utf8;
}

}  // namespace platform::win32
