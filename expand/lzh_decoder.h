// The LZHUF decoder core, with its read and write procedures as compile-time arguments so that
// the per-byte callbacks inline into the decode loop.
//
// Read and Write are callables of the BlockIOProc shape: (std::uint8_t* buffer,
// std::uint16_t count, std::uint16_t& done). The decoder always passes a count of 1. A read byte
// counts only when done is exactly 1; anything else (0 at the end of the input) reads as 0.
#pragma once

#include <cstdint>
#include <cstring>

#include "expand/lzh_distance_code.h"
#include "expand/lzh_model.h"
#include "expand/lzh_tables.h"

namespace expand {
namespace detail {

// Bits are taken from each input byte most significant first. BitBuffer holds the unread bits
// left-aligned (bit 15 is the next one) and BitCount (0-16) says how many are valid. A refill
// fetches bytes while BitCount is 8 or less, so at least 9 bits are buffered after it, the first
// read of a stream fetches two bytes, and no byte is fetched more than one beyond the last used
// bit.
template <class Read>
class BitReader {
 public:
  explicit BitReader(Read& read) : read_(read) {}

  unsigned ReadBit() {
    Refill();
    const unsigned bit = BitBuffer >> 15;
    BitBuffer = static_cast<std::uint16_t>(BitBuffer << 1);
    --BitCount;
    return bit;
  }

  unsigned ReadByte() {
    Refill();
    const unsigned byte = BitBuffer >> 8;
    BitBuffer = static_cast<std::uint16_t>(BitBuffer << 8);
    BitCount -= 8;
    return byte;
  }

 private:
  void Refill() {
    while (BitCount <= 8) {
      std::uint8_t byte = 0;
      std::uint16_t done = 0;
      read_(&byte, 1, done);
      const unsigned b = done == 1 ? byte : 0;
      BitBuffer = static_cast<std::uint16_t>(BitBuffer | (b << (8 - BitCount)));
      BitCount += 8;
    }
  }

  Read& read_;
  std::uint16_t BitBuffer = 0;
  std::uint8_t BitCount = 0;
};

template <class Read>
unsigned DecodeSymbol(BitReader<Read>& bits, const ModelTables& m) {
  unsigned v = m.ChildTable[RootNode];
  while (v < NodeCount) v = m.ChildTable[v + bits.ReadBit()];
  const unsigned symbol = v - NodeCount;
  UpdateModel(m, static_cast<int>(symbol));
  return symbol;
}

template <class Read>
unsigned DecodeDistance(BitReader<Read>& bits) {
  const unsigned b = bits.ReadByte();
  const unsigned high = DistanceHighTable[b];
  unsigned v = b;
  for (int n = DistanceLengthTable[b] - 2; n > 0; --n) v = v * 2 + bits.ReadBit();
  return high * 64 + (v & 63);
}

template <class Read, class Write>
void DecodeItems(std::int32_t Count, const DecoderTables& t, Read& read, Write& write) {
  InitModel(t.Model);
  std::uint8_t* const ring = t.RingBuffer;
  std::memset(ring, PreFill, FirstRingPos);
  std::memset(ring + FirstRingPos, 0, RingSize - FirstRingPos);
  unsigned RingPos = FirstRingPos;
  // 64 bits, so that a last match that carries past a Count near the 32-bit limit cannot wrap.
  std::int64_t BytesDone = 0;
  BitReader<Read> bits(read);

  auto put = [&](std::uint8_t c) {
    std::uint16_t done = 0;
    write(&c, 1, done);
    ring[RingPos] = c;
    RingPos = (RingPos + 1) & RingMask;
    ++BytesDone;
  };

  while (BytesDone < Count) {
    const unsigned s = DecodeSymbol(bits, t.Model);
    if (s < FirstMatchSymbol) {
      put(static_cast<std::uint8_t>(s));
    } else {
      const unsigned d = DecodeDistance(bits);
      const unsigned p = (RingPos - d - 1) & RingMask;
      const unsigned length = s - MatchSymbolBias;
      for (unsigned k = 0; k < length; ++k) put(ring[(p + k) & RingMask]);
    }
  }
}

}  // namespace detail

// Writes at least Count bytes decoded from the stream that `read` delivers: exactly Count for a
// well-formed stream, up to 59 more when a damaged stream ends on a match. A Count of 0 or less
// calls neither procedure. Exceptions from either procedure pass out unchanged after the tables
// are released; a failed release raises ElzhException in their place.
template <class Read, class Write>
void LzhDecodeWith(std::int32_t Count, Read& read, Write& write) {
  DecoderTables tables;
  AllocTables(tables);
  try {
    detail::DecodeItems(Count, tables, read, write);
  } catch (...) {
    FreeTables(tables);
    throw;
  }
  FreeTables(tables);
}

}  // namespace expand
