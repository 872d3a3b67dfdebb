// CRC-32C (Castagnoli), the digest each row of a bundle carries: written by hzl bundle, checked by
// the pre-installer before it writes a row's file and by hzl. No allocation, no exception.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bundle::digest {

// The CRC-32C of `size` bytes, continuing `crc`, the CRC-32C of the bytes before them (0 for
// none): Crc32c(b, m, Crc32c(a, n)) is the CRC-32C of a followed by b. The reflected polynomial
// 0x82F63B78, the register preset to all ones and inverted at the end, as iSCSI and ext4 use it:
// "123456789" gives 0xE3069283. Takes the processor's crc32 instruction (SSE4.2) where it has
// it, the table otherwise.
std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t crc = 0) noexcept;

// The two ways, for the tests and the benchmark: the table, on every processor; and the
// instruction, only where HasCrc32Instruction() says the processor has it.
std::uint32_t Crc32cByTable(const void* data, std::size_t size, std::uint32_t crc = 0) noexcept;
std::uint32_t Crc32cByInstruction(const void* data, std::size_t size,
                                  std::uint32_t crc = 0) noexcept;
bool HasCrc32Instruction() noexcept;

}  // namespace bundle::digest
