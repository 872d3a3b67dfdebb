// Fuzz target: arbitrary bytes as a compressed file (signature ignored but for its first byte,
// which sets the size of the pieces below; an expanded length bounded to 64 KiB; then the bit
// stream). The decoder must give exactly the bytes and the verdict its contract allows, and hzl's
// decoding (over pieces of input, into the output without a ring) the same bytes and verdict,
// with the stream cut into pieces of 1 to 16 bytes. Built a second time with AGAINST_PLAIN, it also
// runs the plain step-by-step decoder of the tests, and the two must agree on every byte, on the
// verdict for a damaged stream and on the number of bytes read, so that a fault in the model's
// update and rebuild or in the lookup table's repairs shows as a difference, not only as a crash;
// that costs three quarters of its speed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "expand/lzh_error.h"
#include "tests/expand/reference_decoder.h"

namespace {

constexpr std::int32_t MaxCount = 1 << 16;  // short runs: thousands per second

std::int32_t BoundedCount(const std::uint8_t* field) {
  const auto count = static_cast<std::int32_t>(expand::HeaderFieldValue(field));
  return count > MaxCount ? count % (MaxCount + 1) : count;
}

struct PlainResult {
  std::vector<std::uint8_t> bytes;
  std::optional<expand::StreamDamage> damage;
  std::size_t reads = 0;
};

[[maybe_unused]] PlainResult PlainDecode(std::span<const std::uint8_t> stream, std::int32_t count) {
  PlainResult r;
  expand::MemoryReader source(stream);
  auto read = [&](std::uint8_t* buffer, std::uint16_t n, std::uint16_t& done) {
    ++r.reads;
    source(buffer, n, done);
  };
  auto write = [&](std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
    r.bytes.push_back(*buffer);
    done = 1;
  };
  r.damage = expand::reference::Decode(count, read, write);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < expand::HeaderSize) return 0;
  const std::int32_t count = BoundedCount(data + expand::HeaderFieldSize);
  const auto stream = std::span(data, size).subspan(expand::HeaderSize);
  const expand::DecodedBuffer out = expand::DecodeBuffer(stream, count);
  const auto written = static_cast<std::int64_t>(out.Bytes.size());
  // Exactly Count bytes from a whole stream, fewer from a damaged one; nothing at all for a Count
  // of 0 or less.
  if (count <= 0 ? (out.Reads != 0 || written != 0 || out.Damage)
                 : (out.Damage ? written >= count : written != count)) {
    std::abort();
  }
  const std::size_t piece = 1 + data[0] % 16;
  const expand::DecodedBuffer pieces = expand::DecodeBufferInPieces(stream, count, piece);
  if (pieces.Bytes != out.Bytes || pieces.Damage != out.Damage) std::abort();
#ifdef AGAINST_PLAIN
  const PlainResult plain = PlainDecode(stream, count);
  if (plain.bytes != out.Bytes || plain.damage != out.Damage || plain.reads != out.Reads) {
    std::abort();
  }
#endif
  return 0;
}
