// The error box's title and text, filled from the run's error and the own module's name.
#include "app/error_report.h"

namespace app {
namespace {

constexpr std::size_t kModuleNameLength = 63;

// The error's code position: the errors carry none, and a stable value is all the report needs.
constexpr std::uint32_t kErrorAddress = 0;

// Eight upper-case hexadecimal digits. By hand: the printf family would add a formatter with
// floating point to the program for one field.
std::string HexAddress(std::uint32_t address) {
  std::string digits(8, '0');
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, address >>= 4) {
    *digit = "0123456789ABCDEF"[address & 0xF];
  }
  return digits;
}

// The length in bytes of the UTF-8 character at `text[at]`, 1 for a byte that starts none.
std::size_t CharacterBytes(const std::string& text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0xC2   ? 1
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 1;
  if (text.size() - at < length) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// The longest start of UTF-8 `text` that fits into `units` UTF-16 units, as the system counts the
// name's length: a character beyond U+FFFF takes two, and none is cut in two.
std::string FirstUnits(const std::string& text, std::size_t units) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t bytes = CharacterBytes(text, end);
    const std::size_t need = bytes == 4 ? 2 : 1;
    if (need > units) break;
    units -= need;
    end += bytes;
  }
  return text.substr(0, end);
}

}  // namespace

std::string ModuleName(const std::string& moduleFileName, char delimiter) {
  const auto slash = moduleFileName.find_last_of(delimiter);
  const std::string name =
      slash == std::string::npos ? moduleFileName : moduleFileName.substr(slash + 1);
  return FirstUnits(name, kModuleNameLength);
}

std::string ErrorText(const std::string& className, const std::string& moduleName,
                      std::uint32_t address, const std::string& message) {
  const bool period = !message.empty() && message.back() != '.';
  return "Exception " + className + " im Modul " + moduleName + " bei " + HexAddress(address) +
         ".\n" + message + (period ? "." : "");
}

void ShowErrorReport(const platform::Error& error) {
  platform::MessageBox(ErrorText(error.ClassName, ModuleName(platform::GetModuleFileName()),
                                 kErrorAddress, error.Message),
                       kErrorTitle, platform::MbOk | platform::MbIconStop | platform::MbTaskModal);
}

}  // namespace app
