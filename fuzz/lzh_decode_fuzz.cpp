// Fuzz target: arbitrary bytes as a compressed file (signature ignored, a bounded expanded length,
// then the bit stream). The decoder must neither crash nor trip a sanitizer, and must produce
// exactly the bytes its contract allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "expand/lzh_decode_entry.h"

namespace {

constexpr std::int32_t kMaxCount = 1 << 20;  // keeps one run of the target short

std::int32_t BoundedCount(const std::uint8_t* header) {
  std::uint32_t raw;
  std::memcpy(&raw, header, sizeof raw);
  const auto count = static_cast<std::int32_t>(raw);
  return count > kMaxCount ? count % (kMaxCount + 1) : count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::int32_t count = BoundedCount(data + 4);
  const expand::DecodedBuffer out = expand::DecodeBuffer(std::span(data, size).subspan(8), count);
  const auto written = static_cast<std::int64_t>(out.Bytes.size());
  // Exactly Count bytes from a whole stream, fewer from a damaged one; nothing at all for a Count
  // of 0 or less.
  if (count <= 0 ? (out.Reads != 0 || written != 0 || out.Damage)
                 : (out.Damage ? written >= count : written != count)) {
    std::abort();
  }
  return 0;
}
