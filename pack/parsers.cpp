// Greedy, lazy and price-driven parsing.
#include "pack/parsers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "pack/adaptive_model.h"
#include "pack/binary_tree.h"
#include "pack/hash_chain.h"

namespace pack {
namespace {

using expand::MatchSymbolBias;
using expand::MaxMatch;
using expand::MinMatch;

int MaxLengthAt(const Window& window, std::int64_t p) {
  return static_cast<int>(std::min<std::int64_t>(MaxMatch, window.End() - p));
}

}  // namespace

namespace {

template <int ChainBytes>
void ParseGreedyOver(Window& window, int maxChain, ItemSink& sink) {
  HashChainFinder<ChainBytes> finder(window);
  for (std::int64_t p = Window::Begin(); window.Reach(p), p < window.End();) {
    const Match m = finder.Find(p, MaxLengthAt(window, p), maxChain);
    if (m.length >= MinMatch) {
      sink.Match(p, m);
      for (const std::int64_t stop = p + m.length; p < stop; ++p) finder.Insert(p);
    } else {
      sink.Literal(p, *window.At(p));
      finder.Insert(p);
      ++p;
    }
  }
}

}  // namespace

void ParseGreedy(Window& window, int maxChain, int chainBytes, ItemSink& sink) {
  if (chainBytes == 4) {
    ParseGreedyOver<4>(window, maxChain, sink);
  } else {
    ParseGreedyOver<3>(window, maxChain, sink);
  }
}

namespace {

template <int ChainBytes>
void ParseLazyOver(Window& window, int maxChain, int goodLength, ItemSink& sink) {
  HashChainFinder<ChainBytes> finder(window);
  std::int64_t p = Window::Begin();
  window.Reach(p);
  Match m = finder.Find(p, MaxLengthAt(window, p), maxChain);
  // The window reaches far enough for the item at p and the search at the position after it.
  while (window.Reach(p), p < window.End()) {
    finder.Insert(p);
    if (m.length < MinMatch) {
      sink.Literal(p, *window.At(p));
      ++p;
      if (p < window.End()) m = finder.Find(p, MaxLengthAt(window, p), maxChain);
      continue;
    }
    if (m.length < goodLength && p + 1 < window.End()) {
      const Match next = finder.Find(p + 1, MaxLengthAt(window, p + 1), maxChain, m.length);
      if (next.length > m.length) {
        sink.Literal(p, *window.At(p));
        ++p;
        m = next;
        continue;
      }
    }
    sink.Match(p, m);
    for (const std::int64_t stop = p + m.length; ++p < stop;) finder.Insert(p);
    if (p < window.End()) m = finder.Find(p, MaxLengthAt(window, p), maxChain);
  }
}

}  // namespace

void ParseLazy(Window& window, int maxChain, int chainBytes, int goodLength, ItemSink& sink) {
  if (chainBytes == 4) {
    ParseLazyOver<4>(window, maxChain, goodLength, sink);
  } else {
    ParseLazyOver<3>(window, maxChain, goodLength, sink);
  }
}

namespace {

// Bits of each choice, in 1/Scale bits. A symbol is priced halfway between its code length and
// its share of the root weight: the code length is what it costs now, and the share is what it
// tends to as the model adapts within the block (measured: slightly smaller files than either).
struct Prices {
  static constexpr int Scale = 16;
  std::array<std::uint16_t, expand::SymbolCount> symbol;
  std::array<std::uint16_t, 64> distanceHigh;  // distance bits by the upper 6 bits of a distance

  Prices() {
    for (int v = 0; v < 64; ++v) {
      distanceHigh[v] = static_cast<std::uint16_t>(Scale * DistanceBits(v << 6));
    }
  }

  void Refresh(const AdaptiveModel& model) {
    std::array<std::uint8_t, expand::SymbolCount> lengths;
    model.SymbolLengths(lengths);
    std::array<std::uint16_t, expand::SymbolCount> weights;
    const double root = model.SymbolWeights(weights);
    for (int s = 0; s < expand::SymbolCount; ++s) {
      const double share = std::log2(root / weights[s]);
      symbol[s] = static_cast<std::uint16_t>(std::lround((share + lengths[s]) * Scale / 2));
    }
  }

  unsigned Literal(std::uint8_t byte) const { return symbol[byte]; }
  unsigned Length(int length) const { return symbol[length + MatchSymbolBias]; }
  unsigned Distance(int distance) const { return distanceHigh[distance >> 6]; }
};

// How the cheapest known way reaches a position of the block: by a literal (length 0) or a match.
struct Step {
  std::uint32_t cost;
  std::uint16_t length;
  std::uint16_t distance;
};

// The matches found at the positions of one block.
struct BlockMatches {
  std::vector<Match> matches;
  std::vector<std::uint32_t> first;  // matches of position k: first[k] to first[k + 1] - 1
};

// The cheapest path through positions 0 to n of the block under `prices`, as the steps reaching
// each position on it, last first.
void ShortestPath(const std::uint8_t* data, int n, const BlockMatches& found, const Prices& prices,
                  std::vector<Step>& steps, std::vector<Step>& path) {
  constexpr std::uint32_t Unreached = std::numeric_limits<std::uint32_t>::max();
  steps[0].cost = 0;
  for (int k = 1; k <= n; ++k) steps[k].cost = Unreached;
  // Forward: each position is final when reached, and relaxes what it reaches.
  for (int k = 0; k < n; ++k) {
    const std::uint32_t here = steps[k].cost;
    const std::uint32_t literal = here + prices.Literal(data[k]);
    if (literal < steps[k + 1].cost) steps[k + 1] = {literal, 0, 0};
    int shorter = MinMatch - 1;
    for (std::uint32_t j = found.first[k]; j < found.first[k + 1]; ++j) {
      const Match& m = found.matches[j];
      const std::uint32_t base = here + prices.Distance(m.distance);
      const int longest = std::min(m.length, n - k);
      for (int length = shorter + 1; length <= longest; ++length) {
        const std::uint32_t cost = base + prices.Length(length);
        Step& to = steps[k + length];
        if (cost < to.cost) {
          to = {cost, static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(m.distance)};
        }
      }
      shorter = m.length;
    }
  }
  path.clear();
  for (int k = n; k > 0; k -= std::max<int>(steps[k].length, 1)) path.push_back(steps[k]);
}

}  // namespace

void ParseOptimal(Window& window, const OptimalSettings& settings, ItemSink& sink) {
  BinaryTreeFinder finder(window, settings.maxDepth);
  Prices prices;
  std::vector<Step> steps(2 * static_cast<std::size_t>(settings.blockLength) + 1);
  std::vector<Step> path;
  BlockMatches found;
  std::array<Match, MaxMatch> matches;
  std::int64_t pricedAt = -settings.blockLength;

  for (std::int64_t p = Window::Begin(); window.Reach(p), p < window.End();) {
    const std::uint8_t* const data = window.At(p);
    // Find the matches of the block. It ends at the first position past blockLength that no
    // match crosses, so that no match is clipped at its end, or at twice blockLength; a match of
    // niceLength or more ends it at once and is taken as it is.
    const int n =
        static_cast<int>(std::min<std::int64_t>(2 * settings.blockLength, window.End() - p));
    found.matches.clear();
    found.first.assign(1, 0);
    int stop = n;
    int reach = 0;
    Match forced;
    for (int k = 0; k < n; ++k) {
      if (k >= settings.blockLength && reach <= k) {
        stop = k;
        break;
      }
      const int count = finder.FindAndInsert(p + k, MaxLengthAt(window, p + k), matches.data());
      if (count > 0) {
        const int longest = matches[count - 1].length;
        if (longest >= settings.niceLength) {
          stop = k;
          forced = matches[count - 1];
          break;
        }
        reach = std::max(reach, k + longest);
      }
      found.matches.insert(found.matches.end(), matches.begin(), matches.begin() + count);
      found.first.push_back(static_cast<std::uint32_t>(found.matches.size()));
    }

    // Refreshing the prices costs about as much as parsing a few hundred positions, and fresher
    // prices barely change the parse (measured), so blocks cut short by a long match share them.
    if (p - pricedAt >= settings.blockLength / 2) {
      prices.Refresh(sink.Model());
      pricedAt = p;
    }
    ShortestPath(data, stop, found, prices, steps, path);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (it->length == 0) {
        sink.Literal(p, *window.At(p));
        ++p;
      } else {
        sink.Match(p, {it->length, it->distance});
        p += it->length;
      }
    }
    if (forced.length > 0) {
      sink.Match(p, forced);
      for (const std::int64_t skipEnd = p + forced.length; ++p < skipEnd;)
        finder.Insert(p, MaxLengthAt(window, p));
    }
  }
}

}  // namespace pack
