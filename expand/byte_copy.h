// Exact copies of short byte runs (up to a match's length) between regions that do not overlap,
// in a few word moves instead of a loop over bytes; nothing outside the run is read or written.
#pragma once

#include <cstdint>
#include <cstring>

namespace expand {

// Copies `n` bytes, 3 or more, from `src` to `dst`; the two runs must not overlap.
[[gnu::always_inline]] inline void CopyShortRun(std::uint8_t* dst, const std::uint8_t* src,
                                                unsigned n) {
  if (n >= 8) {
    // Whole words, then one last word that ends where the run ends (it may cover bytes that the
    // loop already copied, with the same values).
    std::uint64_t w;
    for (unsigned i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, src + i, 8);
      std::memcpy(dst + i, &w, 8);
    }
    std::memcpy(&w, src + n - 8, 8);
    std::memcpy(dst + n - 8, &w, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else {
    std::uint16_t head;
    std::memcpy(&head, src, 2);
    const std::uint8_t last = src[n - 1];
    std::memcpy(dst, &head, 2);
    dst[n - 1] = last;
  }
}

}  // namespace expand
