// Building and repairing the decoder's lookup table over the top levels of the code tree.
#include "expand/lzh_symbol_lookup.h"

#include <cstring>

namespace expand {
namespace {

// Marks node n, at `depth` with path `code`, and everything covered below it, and writes the
// entries whose walks pass through n.
void Fill(DecodeTable& t, const std::uint16_t* child, unsigned n, unsigned depth, unsigned code) {
  for (;;) {
    t.Depth[n] = static_cast<std::uint8_t>(depth);
    t.Code[n] = static_cast<std::uint16_t>(code);
    const unsigned v = child[n];
    if (v >= NodeCount) {
      const unsigned shift = DecodeTableBits - depth;
      DecodeEntry* const first = &t.Entries[code << shift];
      const DecodeEntry e{static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(depth),
                          static_cast<std::uint16_t>(n), 0};
      for (unsigned k = 0; k < (1u << shift); ++k) first[k] = e;
      return;
    }
    if (depth + 1 == DecodeTableBits) {
      t.Entries[code << 1] = {static_cast<std::uint16_t>(v), DecodeTableBits,
                              static_cast<std::uint16_t>(v), 0};
      t.Entries[code << 1 | 1] = {static_cast<std::uint16_t>(v + 1), DecodeTableBits,
                                  static_cast<std::uint16_t>(v + 1), 0};
      return;
    }
    Fill(t, child, v, depth + 1, code << 1);
    n = v + 1;
    depth += 1;
    code = code << 1 | 1;
  }
}

// Unmarks the covered nodes below n, which hold marks from the place their subtree has left.
void ClearBelow(DecodeTable& t, const std::uint16_t* child, unsigned n) {
  for (;;) {
    const unsigned v = child[n];
    if (v >= NodeCount || t.Depth[v] == NotCovered) return;  // a pair is covered as a whole
    t.Depth[v] = NotCovered;
    t.Depth[v + 1] = NotCovered;
    ClearBelow(t, child, v);
    n = v + 1;
  }
}

// The two entries below node n on the last covered level.
void FillLastLevel(DecodeTable& t, const std::uint16_t* child, unsigned n) {
  const unsigned v = child[n];
  DecodeEntry* const e = &t.Entries[t.Code[n] << 1];
  if (v >= NodeCount) {
    e[0] = e[1] = {static_cast<std::uint16_t>(v), DecodeTableBits - 1,
                   static_cast<std::uint16_t>(n), 0};
  } else {
    e[0] = {static_cast<std::uint16_t>(v), DecodeTableBits, static_cast<std::uint16_t>(v), 0};
    e[1] = {static_cast<std::uint16_t>(v + 1), DecodeTableBits, static_cast<std::uint16_t>(v + 1),
            0};
  }
}

}  // namespace

void BuildDecodeTable(DecodeTable& t, const ModelTables& m) {
  std::memset(t.Depth, NotCovered, sizeof t.Depth);
  Fill(t, m.ChildTable, RootNode, 0, 0);
}

void RepairDecodeTable(DecodeTable& t, const ModelTables& m, unsigned n, unsigned l) {
  const std::uint16_t* const child = m.ChildTable;
  if (t.Depth[n] == DecodeTableBits - 1 && t.Depth[l] == DecodeTableBits - 1) {
    // The common case: nothing below either node is covered, before or after.
    FillLastLevel(t, child, n);
    FillLastLevel(t, child, l);
    return;
  }
  // Neither node is an ancestor of the other (they weigh the same), so the two subtrees are
  // disjoint; n and l keep their own places, so their own marks stay right.
  ClearBelow(t, child, n);
  ClearBelow(t, child, l);
  if (t.Depth[n] != NotCovered) Fill(t, child, n, t.Depth[n], t.Code[n]);
  if (t.Depth[l] != NotCovered) Fill(t, child, l, t.Depth[l], t.Code[l]);
}

}  // namespace expand
