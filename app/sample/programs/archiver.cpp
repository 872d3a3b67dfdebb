// Sample stand-in for the product's archive-support library: a checksum over a buffer.
#include <cstddef>
#include <cstdint>

extern "C" std::uint32_t ArchiverChecksum(const unsigned char* data, std::size_t size) {
  std::uint32_t a = 1, b = 0;
  for (std::size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}
