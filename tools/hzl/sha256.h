// SHA-256 (FIPS 180-4), which hzl list -v shows for each row so that a vendor can compare it with
// sha256sum of their files. Only hzl needs it: the stub checks its rows by CRC-32C alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hzl {

class Sha256 {
 public:
  static constexpr std::size_t DigestSize = 32;
  using Digest = std::array<std::uint8_t, DigestSize>;

  Sha256();
  void Update(const std::uint8_t* bytes, std::size_t size);
  // The digest of everything given to Update; the object is spent afterwards.
  Digest Finish();

 private:
  static constexpr std::size_t BlockSize = 64;
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;  // the hash value H of FIPS 180-4 after the whole blocks
  std::array<std::uint8_t, BlockSize> pending_{};  // the bytes of an unfinished block
  std::size_t pendingSize_ = 0;                    // in 0 .. BlockSize - 1 between calls
  std::uint64_t length_ = 0;                       // bytes given so far
};

// The digest of `size` bytes as sha256sum prints it: 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::uint8_t* bytes, std::size_t size);

}  // namespace hzl
