// greedy_baseline FILE [OUT.hzl]: the size of the "!HZL" file that a classic greedy packer of the
// format makes of FILE, the yardstick of bench/run's "of greedy" column. At every position it
// takes the longest match among all earlier positions within the window (the closest one on
// ties), if it is at least 3 bytes long, else a literal; the search is exhaustive, as a binary
// tree without a depth limit would be. The stream is expanded again and compared with FILE.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "expand/lzh_model.h"
#include "pack/lzh_encoder.h"
#include "pack/packer.h"

namespace {

using expand::FirstRingPos;
using expand::MaxMatch;
using expand::MinMatch;
using expand::RingSize;

std::vector<std::uint8_t> GreedyStream(const std::vector<std::uint8_t>& input) {
  // The decoder's view: the pre-filled spaces, then the input; position p is ring position
  // p mod 4096, and a copy for p may start at any position from max(p - 4096, 0) on.
  std::vector<std::uint8_t> data(FirstRingPos + input.size(), expand::PreFill);
  std::copy(input.begin(), input.end(), data.begin() + FirstRingPos);
  const auto end = static_cast<std::int64_t>(data.size());
  // Chains of the earlier positions whose next three bytes are the same, newest first.
  constexpr int HashSize = 1 << 24;
  std::vector<std::int32_t> head(HashSize, -1), previous(data.size(), -1);
  auto hash = [&](std::int64_t p) {
    return static_cast<std::size_t>(data[p] | data[p + 1] << 8 | data[p + 2] << 16);
  };
  std::int64_t entered = 0;  // positions below this are in the chains
  auto enter = [&](std::int64_t upTo) {
    for (; entered < upTo && entered + MinMatch <= end; ++entered) {
      const std::size_t h = hash(entered);
      previous[entered] = head[h];
      head[h] = static_cast<std::int32_t>(entered);
    }
  };

  std::vector<std::uint8_t> stream;
  pack::LzhEncoder encoder([&](const std::uint8_t* bytes, std::size_t n) {
    stream.insert(stream.end(), bytes, bytes + n);
  });
  std::int64_t p = FirstRingPos;
  while (p < end) {
    enter(p);
    const int limit = static_cast<int>(std::min<std::int64_t>(MaxMatch, end - p));
    int bestLength = 0;
    std::int64_t best = 0;
    if (limit >= MinMatch) {
      const std::int64_t oldest = std::max<std::int64_t>(p - RingSize, 0);
      for (std::int64_t q = head[hash(p)]; q >= oldest; q = previous[q]) {
        int n = 0;
        while (n < limit && data[q + n] == data[p + n]) ++n;
        if (n > bestLength) {  // strictly longer: the closest keeps a tie
          bestLength = n;
          best = q;
          if (n == limit) break;
        }
      }
    }
    if (bestLength >= MinMatch) {
      encoder.Match(bestLength, static_cast<int>(p - best - 1));
      p += bestLength;
    } else {
      encoder.Literal(data[p]);
      ++p;
    }
  }
  encoder.Finish();
  return stream;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: greedy_baseline FILE [OUT.hzl]\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)), {});
  if (!in.is_open() || input.size() > pack::MaxPackInput) {
    std::fprintf(stderr, "%s: cannot be read or is too large\n", argv[1]);
    return 1;
  }
  const auto length = static_cast<std::int32_t>(input.size());
  const std::vector<std::uint8_t> stream = GreedyStream(input);
  if (expand::DecodeBuffer(stream, length).Bytes != input) {
    std::fprintf(stderr, "%s: the greedy stream does not expand back\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> file = expand::MakeCompressedFile(length, stream);
  if (argc == 3) {
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
      return 1;
    }
  }
  std::printf("%zu\n", file.size());
  return 0;
}
