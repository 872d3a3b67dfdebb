// exact_cost_beam FILE WIDTH [OFFSET LENGTH]: how small a parse gets when every path is charged
// what it really costs. A beam search over literals and matches keeps, at every position, the
// WIDTH cheapest paths that reach it, each with its own copy of the adaptive model, so that an
// item costs exactly the bits of its code in the model as that path leaves it. The stream of the
// cheapest path is expanded again and compared with the input, and its size is printed beside
// that of `hzl pack -9` and `-6` on the same bytes.
//
// It measures how far the packer's parse, priced from the model at the start of each block, is
// from parses that follow the model exactly; it is not a packer (a few seconds per megabyte and
// width).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "expand/lzh_decode_entry.h"
#include "pack/adaptive_model.h"
#include "pack/binary_tree.h"
#include "pack/lzh_encoder.h"
#include "pack/packer.h"
#include "pack/window.h"

namespace {

using expand::MatchSymbolBias;
using expand::MaxMatch;
using expand::MinMatch;
using expand::SymbolCount;
using pack::AdaptiveModel;
using pack::Match;
using pack::Window;

// Every match the packer's deepest search finds at every position: for each length, the closest.
struct AllMatches {
  std::vector<Match> matches;
  std::vector<std::uint32_t> first;  // matches of position k: first[k] to first[k + 1] - 1

  explicit AllMatches(const Window& window) : first(1, 0) {
    pack::BinaryTreeFinder finder(window, 256);
    Match found[MaxMatch];
    for (std::int64_t p = Window::Begin(); p < window.End(); ++p) {
      const int longest = static_cast<int>(std::min<std::int64_t>(MaxMatch, window.End() - p));
      const int count = finder.FindAndInsert(p, longest, found);
      matches.insert(matches.end(), found, found + count);
      first.push_back(static_cast<std::uint32_t>(matches.size()));
    }
  }
};

// One item of a path, and the path before it.
struct PathStep {
  std::int32_t before;   // index of the previous step, -1 at the start
  std::uint16_t length;  // 0 for a literal
  std::uint16_t distance;
};

// A way to reach a position: the path so far and the item that arrives.
struct Arrival {
  std::uint64_t bits;
  int from;  // the state (a slot of the model ring) the item leaves from
  std::uint16_t length;
  std::uint16_t distance;
};

struct Parse {
  std::vector<PathStep> items;  // in order
  std::uint64_t bits = 0;
};

Parse BeamParse(const Window& window, int width) {
  const AllMatches all(window);
  const std::uint8_t* const data = window.At(Window::Begin());
  const int n = static_cast<int>(window.End() - Window::Begin());

  // States live in a ring of positions; an item reaches at most MaxMatch positions ahead, so a
  // position's states are still there when its last arrival is made.
  constexpr int Ring = 64;
  std::vector<AdaptiveModel> model(static_cast<std::size_t>(Ring) * width);
  std::vector<std::uint64_t> bits(model.size());
  std::vector<std::int32_t> step(model.size());
  std::vector<int> states(Ring, 0);
  std::vector<std::vector<Arrival>> arrivals(Ring);
  std::vector<PathStep> steps{{-1, 0, 0}};
  states[0] = 1;
  bits[0] = 0;
  step[0] = 0;

  const auto arrive = [&](int at, const Arrival& a) {
    std::vector<Arrival>& list = arrivals[at % Ring];
    if (static_cast<int>(list.size()) < width) {
      list.push_back(a);
      return;
    }
    const auto worst =
        std::max_element(list.begin(), list.end(),
                         [](const Arrival& x, const Arrival& y) { return x.bits < y.bits; });
    if (a.bits < worst->bits) *worst = a;
  };

  std::array<std::uint8_t, SymbolCount> codeLength;
  for (int k = 0;; ++k) {
    const int slot = k % Ring;
    if (k > 0) {
      // The cheapest arrivals become the states of this position.
      std::vector<Arrival>& list = arrivals[slot];
      std::sort(list.begin(), list.end(),
                [](const Arrival& x, const Arrival& y) { return x.bits < y.bits; });
      states[slot] = static_cast<int>(list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        const Arrival& a = list[i];
        const std::size_t s = static_cast<std::size_t>(slot) * width + i;
        model[s] = model[a.from];
        model[s].Update(a.length ? a.length + MatchSymbolBias : data[k - 1]);
        bits[s] = a.bits;
        step[s] = static_cast<std::int32_t>(steps.size());
        steps.push_back({step[a.from], a.length, a.distance});
      }
      list.clear();
    }
    if (k == n) break;
    for (int i = 0; i < states[slot]; ++i) {
      const int s = slot * width + i;
      model[s].SymbolLengths(codeLength);
      arrive(k + 1, {bits[s] + codeLength[data[k]], s, 0, 0});
      int shorter = MinMatch - 1;
      for (std::uint32_t j = all.first[k]; j < all.first[k + 1]; ++j) {
        const Match& m = all.matches[j];
        const std::uint64_t base = bits[s] + pack::DistanceBits(m.distance);
        for (int length = shorter + 1; length <= m.length; ++length) {
          arrive(k + length,
                 {base + codeLength[length + MatchSymbolBias], s,
                  static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(m.distance)});
        }
        shorter = m.length;
      }
    }
  }

  Parse best;
  const std::size_t end = static_cast<std::size_t>(n % Ring) * width;
  best.bits = bits[end];
  for (std::int32_t i = step[end]; steps[i].before >= 0; i = steps[i].before) {
    best.items.push_back(steps[i]);
  }
  std::reverse(best.items.begin(), best.items.end());
  return best;
}

std::vector<std::uint8_t> Code(const Window& window, const Parse& parse) {
  std::vector<std::uint8_t> stream;
  pack::LzhEncoder encoder([&stream](const std::uint8_t* data, std::size_t size) {
    stream.insert(stream.end(), data, data + size);
  });
  std::int64_t p = Window::Begin();
  for (const PathStep& item : parse.items) {
    if (item.length == 0) {
      encoder.Literal(*window.At(p++));
    } else {
      encoder.Match(item.length, item.distance);
      p += item.length;
    }
  }
  encoder.Finish();
  return stream;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fputs("usage: exact_cost_beam FILE WIDTH [OFFSET LENGTH]\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(file)), {});
  const int width = std::atoi(argv[2]);
  if (!file.is_open() || width < 1 || input.size() > pack::MaxPackInput) {
    std::fprintf(stderr, "%s: cannot be read, or WIDTH is not at least 1\n", argv[1]);
    return 1;
  }
  if (argc == 5) {
    const std::size_t offset =
        std::min<std::size_t>(std::strtoull(argv[3], nullptr, 10), input.size());
    const std::size_t length =
        std::min<std::size_t>(std::strtoull(argv[4], nullptr, 10), input.size() - offset);
    input = std::vector<std::uint8_t>(input.begin() + offset, input.begin() + offset + length);
  }

  const Window window(input);
  const Parse parse = BeamParse(window, width);
  const std::vector<std::uint8_t> stream = Code(window, parse);
  if (expand::DecodeBuffer(stream, static_cast<std::int32_t>(input.size())).Bytes != input) {
    std::fputs("the beam's stream does not expand to the input\n", stderr);
    return 1;
  }
  const std::size_t level9 = pack::PackStream(input, 9).size();
  const std::size_t level6 = pack::PackStream(input, 6).size();
  std::printf("%zu bytes, width %d: stream %zu bytes (%.4f%% of -9's %zu; -6: %zu)\n", input.size(),
              width, stream.size(),
              100.0 * static_cast<double>(stream.size()) / static_cast<double>(level9), level9,
              level6);
  return 0;
}
