// SHA-256 as FIPS 180-4 defines it, one 64-byte block at a time; speed matters little here, as
// hzl computes it only for list -v.
#include "tools/hzl/sha256.h"

#include <algorithm>
#include <cstring>

namespace hzl {
namespace {

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<std::uint32_t, 8> InitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `n` must stay within 1 to 31, since a shift by 32 bits is undefined; the callers here pass
// constants from 2 to 25.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) {
  return x >> n | x << (32 - n);
}

// Built from shifts, so neither the host's byte order nor the alignment of `p` matters. Each byte
// is widened before its shift, as a promoted int could overflow at 24 bits.
std::uint32_t BigU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

}  // namespace

Sha256::Sha256() : state_(InitialState) {}

// Reads exactly 64 bytes and folds them into state_. The pending bytes and length_ are left to
// Update.
void Sha256::Compress(const std::uint8_t* block) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = BigU32(block + 4 * t);
  // Each further word mixes four earlier ones: w[16] comes from w[0], w[1], w[9] and w[14].
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t1 =
        h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + choose + RoundConstants[t] + w[t];
    const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + majority;
    // The order matters: going from h down to a, each variable takes its neighbour's old value
    // before that neighbour is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Added to the old state, not put in its place, so that each block's result depends on all
  // blocks before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Update(const std::uint8_t* bytes, std::size_t size) {
  length_ += size;
  // With 60 bytes pending and 10 given, 4 complete the block and the other 6 become the new
  // pending bytes.
  if (pendingSize_ != 0) {
    const std::size_t take = std::min(size, BlockSize - pendingSize_);
    std::memcpy(pending_.data() + pendingSize_, bytes, take);
    pendingSize_ += take;
    bytes += take;
    size -= take;
    // Still short of a block: going on would set pendingSize_ to the remaining size, 0, and lose
    // the pending bytes.
    if (pendingSize_ < BlockSize) return;
    Compress(pending_.data());
    pendingSize_ = 0;
  }
  for (; size >= BlockSize; bytes += BlockSize, size -= BlockSize) Compress(bytes);
  if (size != 0) std::memcpy(pending_.data(), bytes, size);
  pendingSize_ = size;
}

// Sends the padding through Update, which ends on a block boundary and so leaves the whole result
// in state_. The bit count is taken first because Update adds the padding to length_.
Sha256::Digest Sha256::Finish() {
  // The padding: a one bit, zeros up to 8 bytes short of a block's end, the length in bits.
  const std::uint64_t bits = length_ * 8;
  // Large enough for the longest padding: 1 + 63 + 8 = 72 bytes, when 56 are pending.
  std::uint8_t tail[BlockSize + 8] = {0x80};
  // With 3 bytes pending this gives 52 zeros, 3 + 1 + 52 + 8 = 64; with 60 pending the length no
  // longer fits, and 59 zeros fill a second block, up to 128.
  const std::size_t zeros = (BlockSize + 56 - (pendingSize_ + 1) % BlockSize) % BlockSize;
  const std::size_t tailSize = 1 + zeros + 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Update(tail, tailSize);
  Digest digest;
  for (std::size_t i = 0; i < state_.size(); ++i) {
    for (int k = 0; k < 4; ++k)
      digest[4 * i + k] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * k));
  }
  return digest;
}

std::string Sha256Hex(const std::uint8_t* bytes, std::size_t size) {
  Sha256 hash;
  hash.Update(bytes, size);
  constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : hash.Finish()) {
    text += Digits[b >> 4];
    text += Digits[b & 0xf];
  }
  return text;
}

}  // namespace hzl
