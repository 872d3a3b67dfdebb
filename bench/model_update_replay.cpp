// The adaptive model's update alone, as the decoder runs it: the symbols of a compressed file are
// taken from one decode, then fed to the update with the decoder's hooks (lookup table and node
// depths) five times over; each round prints its time and a checksum of the tables it ends with.
//
//   model_update_replay FILE.hzl
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "expand/lzh_decode_loop.h"

namespace {

// An output that keeps the symbol of every item: the byte of a literal, the length code of a
// match.
struct Symbols {
  std::vector<int>& list;
  void Literal(std::uint8_t c) { list.push_back(c); }
  void Match(unsigned, unsigned length) {
    list.push_back(static_cast<int>(length) + expand::MatchSymbolBias);
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace expand;
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_update_replay FILE.hzl\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  const auto parsed = ParseCompressedFile(file);
  if (!parsed) {
    std::fprintf(stderr, "%s: not in hzl format\n", argv[1]);
    return 1;
  }
  std::vector<int> list;
  Symbols symbols{list};
  MemoryPieces source(parsed->Stream, std::size_t{1} << 16);
  LzhDecodePieces(parsed->Length, source, symbols);
  std::printf("%zu symbols\n", list.size());

  for (int round = 0; round < 5; ++round) {
    std::vector<std::uint16_t> freq(FreqTableSize), child(ChildTableSize), parent(ParentTableSize);
    const ModelTables m{freq.data(), child.data(), parent.data()};
    InitModel(m);
    DecodeTable table;
    BuildDecodeTable(table, m);
    NodeDepths depths;
    BuildNodeDepths(depths, m);
    detail::DecoderHooks hooks{{table, m}, {depths, m}};

    // As the decode loop does it, with the leaf and the code's length that a decode would give.
    const auto start = std::chrono::steady_clock::now();
    unsigned untilRebuild = UpdatesBeforeRebuild(m);
    for (const int s : list) {
      if (untilRebuild == 0) {
        UpdateModelWith(m, s, hooks);
        untilRebuild = UpdatesBeforeRebuild(m);
      } else {
        --untilRebuild;
        const std::size_t leaf = parent[NodeCount + s];
        detail::UpdateDecodedSymbol(m, leaf, depths.Depth[leaf], hooks);
      }
    }
    const auto stop = std::chrono::steady_clock::now();

    std::uint32_t sum = 0;
    for (const std::uint16_t w : freq) sum = sum * 31 + w;
    for (const std::uint16_t c : child) sum = sum * 31 + c;
    std::printf("%.1f ms, checksum %u\n",
                std::chrono::duration<double, std::milli>(stop - start).count(), sum);
  }
  return 0;
}
