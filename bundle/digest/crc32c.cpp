// CRC-32C: the crc32 instruction of SSE4.2, 8 bytes a step on x86-64 and 4 on i686, compiled for
// that instruction set in its own function only, so that the program still runs on a processor
// without it; and a table of 256 entries, a byte a step, for the rest.
#include "bundle/digest/crc32c.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <nmmintrin.h>
#define HZL_CRC32_INSTRUCTION 1
#endif

namespace bundle::digest {
namespace {

constexpr std::uint32_t Polynomial = 0x82F63B78;  // 0x1EDC6F41, bit-reflected

// Entry b: the register after shifting the byte b through it from zero, bit by bit.
void MakeTable(std::uint32_t (&table)[256]) noexcept {
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t r = b;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) != 0 ? Polynomial : 0);
    table[b] = r;
  }
}

}  // namespace

// The table is made on the stack for each call: 2,048 steps, against 1 KiB in every stub that
// the processors with SSE4.2, nearly all of them, never read.
// Not inlined into a caller, where it would add the table's loops to every stub's main path.
[[gnu::noinline]] std::uint32_t Crc32cByTable(const void* data, std::size_t size,
                                              std::uint32_t crc) noexcept {
  std::uint32_t table[256];
  MakeTable(table);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t r = ~crc;
  for (std::size_t i = 0; i < size; ++i) r = (r >> 8) ^ table[(r ^ p[i]) & 0xFF];
  return ~r;
}

#ifdef HZL_CRC32_INSTRUCTION

bool HasCrc32Instruction() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSE4_2) != 0;
}

// Bytes one at a time up to the first aligned word, then whole words, then the bytes left.
__attribute__((target("sse4.2"))) std::uint32_t Crc32cByInstruction(const void* data,
                                                                    std::size_t size,
                                                                    std::uint32_t crc) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(data);
#ifdef __x86_64__
  using Word = std::uint64_t;
#else
  using Word = std::uint32_t;
#endif
  std::uint32_t r = ~crc;
  while (size != 0 && reinterpret_cast<std::uintptr_t>(p) % sizeof(Word) != 0) {
    r = _mm_crc32_u8(r, *p++);
    --size;
  }
  for (; size >= sizeof(Word); size -= sizeof(Word), p += sizeof(Word)) {
    Word w;
    std::memcpy(&w, p, sizeof w);
#ifdef __x86_64__
    r = static_cast<std::uint32_t>(_mm_crc32_u64(r, w));
#else
    r = _mm_crc32_u32(r, w);
#endif
  }
  for (; size != 0; --size) r = _mm_crc32_u8(r, *p++);
  return ~r;
}

#else

bool HasCrc32Instruction() noexcept {
  return false;
}

std::uint32_t Crc32cByInstruction(const void* data, std::size_t size, std::uint32_t crc) noexcept {
  return Crc32cByTable(data, size, crc);
}

#endif

std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t crc) noexcept {
  return HasCrc32Instruction() ? Crc32cByInstruction(data, size, crc)
                               : Crc32cByTable(data, size, crc);
}

}  // namespace bundle::digest
