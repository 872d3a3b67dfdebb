// UTF-8 and UTF-16 converted by hand: the system's converters replace what they cannot convert
// (an unpaired surrogate becomes U+FFFD), which would turn a real name into another one.
#include "platform/text/utf16.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace platform::text {
namespace {

constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateEnd = 0xE000;
constexpr char32_t kFirstPair = 0x10000;  // code points from here on take two UTF-16 units
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool IsHigh(char32_t c) {
  return c >= kHighSurrogateFirst && c < kLowSurrogateFirst;
}

bool IsLow(char32_t c) {
  return c >= kLowSurrogateFirst && c < kSurrogateEnd;
}

std::size_t Utf8Length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < kFirstPair ? 3 : 4;
}

// The code point of UTF-16 `text` at `i`, a pair taken whole; `i` moves past it.
char32_t NextFromWide(const wchar_t* text, std::size_t length, std::size_t& i) {
  const char32_t c = static_cast<char16_t>(text[i++]);
  if (IsHigh(c) && i < length && IsLow(static_cast<char16_t>(text[i]))) {
    return kFirstPair + ((c - kHighSurrogateFirst) << 10) +
           (static_cast<char16_t>(text[i++]) - kLowSurrogateFirst);
  }
  return c;  // also an unpaired surrogate, written as its own three bytes
}

// Reads the UTF-8 character of `text` at `i` into `c` and moves `i` past it; false when the bytes
// there are none (see WideFromUtf8). `afterHigh`: the character before was an unpaired high
// surrogate, which a low one must not follow.
bool NextFromUtf8(std::string_view text, std::size_t& i, char32_t& c, bool afterHigh) {
  const auto lead = static_cast<std::uint8_t>(text[i]);
  std::size_t extra;
  char32_t least;  // the smallest value of this length: below it the form is overlong
  if (lead < 0x80) {
    extra = 0, c = lead, least = 0;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, least = kFirstPair;
  } else {
    return false;
  }
  if (text.size() - i <= extra) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<std::uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    c = c << 6 | (next & 0x3F);
  }
  i += extra + 1;
  // A low surrogate right after a high one would read back as a pair: another name.
  return c != 0 && c >= least && c <= kLastCodePoint && !(afterHigh && IsLow(c));
}

}  // namespace

WideText::~WideText() {
  std::free(units_);
}

WideText::WideText(WideText&& other) noexcept
    : units_(std::exchange(other.units_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      outOfMemory_(std::exchange(other.outOfMemory_, false)) {}

WideText& WideText::operator=(WideText&& other) noexcept {
  if (this != &other) {
    std::free(units_);
    units_ = std::exchange(other.units_, nullptr);
    length_ = std::exchange(other.length_, 0);
    outOfMemory_ = std::exchange(other.outOfMemory_, false);
  }
  return *this;
}

bool WideText::Allocate(std::size_t length) noexcept {
  std::free(std::exchange(units_, nullptr));
  // calloc refuses a count of units that overflows; the one more for the zero is checked here.
  if (length + 1 != 0) units_ = static_cast<wchar_t*>(std::calloc(length + 1, sizeof(wchar_t)));
  outOfMemory_ = units_ == nullptr;
  length_ = outOfMemory_ ? 0 : length;
  return !outOfMemory_;
}

std::size_t Utf8Length(const wchar_t* text, std::size_t length) noexcept {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < length;) bytes += Utf8Length(NextFromWide(text, length, i));
  return bytes;
}

void WriteUtf8(const wchar_t* text, std::size_t length, char* o) noexcept {
  for (std::size_t i = 0; i < length;) {
    const char32_t c = NextFromWide(text, length, i);
    switch (Utf8Length(c)) {
      case 1:
        *o++ = static_cast<char>(c);
        break;
      case 2:
        *o++ = static_cast<char>(0xC0 | c >> 6);
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
        break;
      case 3:
        *o++ = static_cast<char>(0xE0 | c >> 12);
        *o++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
        break;
      default:
        *o++ = static_cast<char>(0xF0 | c >> 18);
        *o++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *o++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
        break;
    }
  }
}

bool WideFromUtf8(std::string_view text, WideText& wide) noexcept {
  // First the length, which also checks every byte; then the units, into their final place.
  std::size_t units = 0;
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!NextFromUtf8(text, i, c, IsHigh(c))) {
      wide = WideText();
      return false;
    }
    units += c >= kFirstPair ? 2 : 1;
  }
  if (!wide.Allocate(units)) return false;
  wchar_t* out = wide.data();
  c = 0;
  for (std::size_t i = 0; i < text.size();) {
    NextFromUtf8(text, i, c, IsHigh(c));
    if (c >= kFirstPair) {
      *out++ = static_cast<wchar_t>(kHighSurrogateFirst + ((c - kFirstPair) >> 10));
      *out++ = static_cast<wchar_t>(kLowSurrogateFirst + ((c - kFirstPair) & 0x3FF));
    } else {
      *out++ = static_cast<wchar_t>(c);
    }
  }
  return true;
}

WideText SystemName(std::string_view name) noexcept {
  WideText wide;
  if (!WideFromUtf8(name, wide) && !wide.OutOfMemory() && wide.Allocate(1)) wide.data()[0] = L'<';
  return wide;
}

WideText DisplayText(std::string_view text) noexcept {
  WideText wide;
  if (!WideFromUtf8(text, wide) && !wide.OutOfMemory() && wide.Allocate(text.size())) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      wide.data()[i] = static_cast<wchar_t>(static_cast<std::uint8_t>(text[i]));
    }
  }
  return wide;
}

}  // namespace platform::text
