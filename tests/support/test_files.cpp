// Test helpers for files and bit strings.
#include "tests/support/test_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

std::string TestDataDir() {
  return PREINSTALLER_TEST_DATA_DIR;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  // The iterators take the bytes raw from the stream buffer, so whitespace and zero bytes are
  // kept. An empty file gives an empty vector, while one that cannot be opened has already thrown.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes BitsToBytes(std::string_view bits) {
  Bytes out;
  // Starting at 8 counts as a full byte, so the first bit opens one and a string without bits
  // gives an empty result. "101" becomes 0x80 | 0x20 = 0xA0.
  int used = 8;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> used);
    ++used;
  }
  return out;
}

}  // namespace testing_support
