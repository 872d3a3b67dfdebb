// The one escaping of file-borne text for messages and listings, used by both containers, the
// bundle reader and hzl.
#include "bundle/containers/shown_text.h"

#include <cstdint>

namespace bundle {
namespace {

// The length of the valid UTF-8 character at `at` and its code point, or 0 when the bytes there
// are none (a stray continuation byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t Utf8Character(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < Least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Characters beyond ASCII that are controls: C1, and those that reorder or break a line.
bool IsControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// \xNN, written out by hand: the Linux stub links this file, and needs no printf for it.
void Escape(std::string& shown, unsigned char c) {
  constexpr char Hex[] = "0123456789ABCDEF";
  shown += "\\x";
  shown += Hex[c >> 4];
  shown += Hex[c & 0xF];
}

}  // namespace

std::string ShownText(std::string_view stored) {
  std::string shown;
  for (std::size_t at = 0; at < stored.size();) {
    const auto c = static_cast<unsigned char>(stored[at]);
    if (c == '\\') {
      shown += "\\\\";
      ++at;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
      ++at;
      continue;
    }
    char32_t code = 0;
    std::size_t length = c < 0x80 ? 0 : Utf8Character(stored, at, code);
    if (length != 0 && !IsControl(code)) {
      shown.append(stored.substr(at, length));
    } else {
      length = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < length; ++i)
        Escape(shown, static_cast<unsigned char>(stored[at + i]));
    }
    at += length;
  }
  return shown;
}

}  // namespace bundle
