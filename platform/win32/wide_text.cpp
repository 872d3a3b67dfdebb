// UTF-8 and UTF-16 converted by hand: the system's converters replace what they cannot convert
// (an unpaired surrogate becomes U+FFFD), which would turn a real name into another one.
#include "platform/win32/wide_text.h"

#include <cstdint>

namespace platform::win32 {
namespace {

constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateEnd = 0xE000;
constexpr char32_t kLastCodePoint = 0x10FFFF;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHigh(char32_t c) {
  return c >= kHighSurrogateFirst && c < kLowSurrogateFirst;
}

bool IsLow(char32_t c) {
  return c >= kLowSurrogateFirst && c < kSurrogateEnd;
}

}  // namespace

std::string Utf8FromWide(const wchar_t* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (IsHigh(c) && i + 1 < length && IsLow(static_cast<char16_t>(text[i + 1]))) {
      c = 0x10000 + ((c - kHighSurrogateFirst) << 10) +
          (static_cast<char16_t>(text[++i]) - kLowSurrogateFirst);
    }
    AppendUtf8(out, c);  // an unpaired surrogate as its own three bytes
  }
  return out;
}

std::string Utf8FromWide(const std::wstring& text) {
  return Utf8FromWide(text.data(), text.size());
}

bool WideFromUtf8(const std::string& text, std::wstring& wide) {
  wide.clear();
  wide.reserve(text.size());
  bool afterHigh = false;  // the last unit was an unpaired high surrogate
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t extra;
    char32_t c;
    char32_t least;  // the smallest value of this length: below it the form is overlong
    if (lead < 0x80) {
      extra = 0, c = lead, least = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      wide.clear();
      return false;
    }
    if (text.size() - i <= extra) {
      wide.clear();
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        wide.clear();
        return false;
      }
      c = c << 6 | (next & 0x3F);
    }
    // A low surrogate right after a high one would read back as a pair: another name.
    if (c == 0 || c < least || c > kLastCodePoint || (afterHigh && IsLow(c))) {
      wide.clear();
      return false;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      wide += static_cast<wchar_t>(kHighSurrogateFirst + ((c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(kLowSurrogateFirst + ((c - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(c);
    }
    afterHigh = IsHigh(c);
  }
  return true;
}

std::wstring SystemName(const std::string& name) {
  std::wstring wide;
  if (!WideFromUtf8(name, wide)) wide = L"<";
  return wide;
}

}  // namespace platform::win32
