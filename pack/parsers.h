// The three ways the packer splits its input into literals and matches, from fastest to smallest.
// Each hands its items, in order, to an ItemSink, which codes them.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/lzh_encoder.h"
#include "pack/packer.h"
#include "pack/window.h"

namespace pack {

// Where a parser's items go: coded through the encoder, listed when asked for, with the progress
// reported every ProgressStep input bytes.
class ItemSink {
 public:
  static constexpr std::int64_t ProgressStep = 1 << 18;

  ItemSink(LzhEncoder& encoder, std::vector<Item>* items, const ProgressFn& progress)
      : encoder_(encoder), items_(items), progress_(progress) {}

  void Literal(std::int64_t p, std::uint8_t byte) {
    encoder_.Literal(byte);
    if (items_) items_->push_back({p - Window::Begin(), 0, 0});
    Advanced(p + 1);
  }
  void Match(std::int64_t p, const pack::Match& m) {
    encoder_.Match(m.length, m.distance);
    if (items_) items_->push_back({p - Window::Begin(), m.length, m.distance});
    Advanced(p + m.length);
  }

  // The model as the next item will be coded with.
  const AdaptiveModel& Model() const { return encoder_.Model(); }

 private:
  void Advanced(std::int64_t p) {
    if (p >= nextReport_ && progress_) {
      progress_(static_cast<std::uint64_t>(p - Window::Begin()));
      nextReport_ = p + ProgressStep;
    }
  }

  LzhEncoder& encoder_;
  std::vector<Item>* items_;
  const ProgressFn& progress_;
  std::int64_t nextReport_ = Window::Begin() + ProgressStep;
};

// At every position the longest match among the `maxChain` closest hash-chain candidates, on
// chains of positions alike in their first `chainBytes` (3 or 4) bytes (see HashChainFinder).
void ParseGreedy(Window& window, int maxChain, int chainBytes, ItemSink& sink);

// Like greedy, but a match is put off by one literal whenever the next position starts a longer
// one; matches of `goodLength` bytes or more are taken at once.
void ParseLazy(Window& window, int maxChain, int chainBytes, int goodLength, ItemSink& sink);

struct OptimalSettings {
  int maxDepth;     // tree nodes visited per position
  int blockLength;  // positions parsed together, with the prices of the model at their start;
                    // a block and the matches after it stay within Window::Lookahead
  int niceLength;   // a match this long is taken at once, ending the block
};

// A shortest path through each block, where a literal or match costs the bits it would take in
// the model's current state and every candidate length of every match found is tried.
void ParseOptimal(Window& window, const OptimalSettings& settings, ItemSink& sink);

}  // namespace pack
