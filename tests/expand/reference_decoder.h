// A plain decoder written out step by step as the format states it: a bit reader that refills
// before every read, a walk down the tree one bit at a time, the plain model rules and a masked
// ring. It is the oracle that the fast decoder's output and its sequence of Read and Write calls
// are checked against. It tells a damaged stream by counting: the bits consumed against the
// bytes delivered, and each match's length against the bytes still to come; it returns the
// damage it found, none for a whole stream.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "expand/lzh_distance_code.h"
#include "expand/lzh_error.h"
#include "expand/lzh_model.h"
#include "tests/expand/model_reference.h"

namespace expand::reference {

template <class Read, class Write>
std::optional<StreamDamage> Decode(std::int32_t count, Read& read, Write& write) {
  std::vector<std::uint16_t> freq(FreqTableSize), child(ChildTableSize), parent(ParentTableSize);
  const ModelTables m{freq.data(), child.data(), parent.data()};
  InitModel(m);
  std::uint8_t ring[RingSize] = {};
  for (int i = 0; i < FirstRingPos; ++i) ring[i] = PreFill;
  unsigned pos = FirstRingPos;
  std::int64_t done = 0;

  std::uint16_t bitBuffer = 0;
  unsigned bitCount = 0;
  std::uint64_t delivered = 0;  // bytes that Read delivered
  std::uint64_t consumed = 0;   // bits taken by readBit and readByte
  bool ended = false;           // Read has reported the end once
  auto refill = [&] {
    while (bitCount <= 8) {
      std::uint8_t byte = 0;
      std::uint16_t got = 0;
      read(&byte, 1, got);
      // The input ends at the first byte not delivered; nothing after it belongs to the stream.
      ended = ended || got != 1;
      if (!ended) ++delivered;
      const unsigned b = ended ? 0 : byte;
      bitBuffer = static_cast<std::uint16_t>(bitBuffer | (b << (8 - bitCount)));
      bitCount += 8;
    }
  };
  auto readBit = [&] {
    refill();
    const unsigned bit = bitBuffer >> 15;
    bitBuffer = static_cast<std::uint16_t>(bitBuffer << 1);
    --bitCount;
    ++consumed;
    return bit;
  };
  auto readByte = [&] {
    refill();
    const unsigned byte = bitBuffer >> 8;
    bitBuffer = static_cast<std::uint16_t>(bitBuffer << 8);
    bitCount -= 8;
    consumed += 8;
    return byte;
  };
  auto checkItem = [&](unsigned length) -> std::optional<StreamDamage> {
    if (consumed > delivered * 8) return StreamDamage::CutShort;
    if (done + length > count) return StreamDamage::MatchPastEnd;
    return std::nullopt;
  };
  auto put = [&](std::uint8_t c) {
    std::uint16_t ignored = 0;
    write(&c, 1, ignored);
    ring[pos] = c;
    pos = (pos + 1) & RingMask;
    ++done;
  };

  while (done < count) {
    unsigned v = child[RootNode];
    while (v < NodeCount) v = child[v + readBit()];
    const unsigned s = v - NodeCount;
    Update(m, static_cast<int>(s));
    if (s < FirstMatchSymbol) {
      if (const auto damage = checkItem(1)) return damage;
      put(static_cast<std::uint8_t>(s));
      continue;
    }
    const unsigned b = readByte();
    unsigned low = b;
    for (int k = DistanceLengthTable[b] - 2; k > 0; --k) low = low * 2 + readBit();
    const unsigned distance = DistanceHighTable[b] * 64u + (low & 63);
    const unsigned from = (pos - distance - 1) & RingMask;
    if (const auto damage = checkItem(s - MatchSymbolBias)) return damage;
    for (unsigned k = 0; k < s - MatchSymbolBias; ++k) put(ring[(from + k) & RingMask]);
  }
  return std::nullopt;
}

}  // namespace expand::reference
