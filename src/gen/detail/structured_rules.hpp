#pragma once
// The edge rules that lay down a known structure from the edge index and fill
// the rest with random edges: chain (a path), grid (a lattice), dag (forward
// edges only), scc-chain (cycles joined forward), bow-tie (its seven regions)
// and temporal (blocks that merge, split and dissolve over eight weeks).
// Structural edges make no draws; the draws written here, in this order, are
// all the draws a rule makes.

#include <algorithm>
#include <cstdint>

#include "gen/detail/community_rules.hpp"

namespace orbel::gen::detail {

// The path 0 -> 1 -> ... -> n-1, then forward skips of 1 to 8 (mod n).
struct ChainRule {
  u64 n;
  explicit ChainRule(GeneratorParams const& p) : n(p.nodes) {}
  void operator()(Stream& s, u64 g, std::size_t e, u32* src, u32* dst) const {
    if (g + 1 < n) {
      src[e] = node(g);
      dst[e] = node(g + 1);
      return;
    }
    const u64 source = s.below(n);
    const u64 jump = 1 + (s.next() >> 61);
    src[e] = node(source);
    dst[e] = node((source + jump) % n);
  }
};

// A square lattice of width w (edges 2t and 2t + 1 from node t go right and
// down), then random edges to a node at most two rows and columns away.
struct GridRule {
  u64 n, w;
  explicit GridRule(GeneratorParams const& p) : n(p.nodes), w(grid_width(p.nodes)) {}
  void operator()(Stream& s, u64 g, std::size_t e, u32* src, u32* dst) const {
    const u64 t = (g / 2) % n;
    const u64 row = t / w, col = t % w;
    src[e] = node(t);
    if (g < 2 * n) {
      const u64 p = g % 2;
      const u64 ncol = col + 1 - p, nrow = row + p;
      if (ncol < w && nrow * w + ncol < n) {
        dst[e] = node(nrow * w + ncol);
        return;
      }
    }
    const auto dc = static_cast<std::int64_t>(s.below(5)) - 2;
    const auto dr = static_cast<std::int64_t>(s.below(5)) - 2;
    const auto last = static_cast<std::int64_t>(w) - 1;
    const auto c2 = static_cast<u64>(std::clamp<std::int64_t>(static_cast<std::int64_t>(col) + dc, 0, last));
    const auto r2 = static_cast<u64>(std::clamp<std::int64_t>(static_cast<std::int64_t>(row) + dr, 0, last));
    dst[e] = node((r2 * w + c2) % n);
  }
};

// Forward edges reaching at most 1000 positions: acyclic.
struct DagRule {
  u64 n;
  explicit DagRule(GeneratorParams const& p) : n(p.nodes) {}
  void operator()(Stream& s, u64, std::size_t e, u32* src, u32* dst) const {
    if (n < 2) {
      src[e] = dst[e] = 0;
      return;
    }
    const u64 source = s.below(n - 1);
    const u64 span = std::min<u64>(n - 1 - source, 1000);
    src[e] = node(source);
    dst[e] = node(source + 1 + s.below(span));
  }
};

// Blocks of k nodes closed into cycles by the first n edges, then edges
// inside a block or forward to a later block: every block is one strongly
// connected component and the blocks form a chain.
struct SccChainRule {
  u64 n, k, blocks;
  explicit SccChainRule(GeneratorParams const& p)
      : n(p.nodes), k(std::max<u64>(std::min(p.community_size, p.nodes), 1)), blocks((n + k - 1) / k) {}
  void operator()(Stream& s, u64 g, std::size_t e, u32* src, u32* dst) const {
    const u64 a = g % n, b = a / k, lo = b * k, hi = std::min(n, (b + 1) * k);
    if (g < n) {
      src[e] = node(a);
      dst[e] = node(a + 1 < hi ? a + 1 : lo);
      return;
    }
    const double u = s.unit();
    if (b + 1 < blocks && u >= 0.8) {
      const u64 start = (b + 1 + s.below(blocks - b - 1)) * k;
      src[e] = node(a);
      dst[e] = node(std::min(n - 1, start + s.below(k)));
      return;
    }
    src[e] = node(lo + s.below(hi - lo));
    dst[e] = node(lo + s.below(hi - lo));
  }
};

// The seven regions of a web-graph bow-tie: structural edges first (the core
// cycle, IN -> core, core -> OUT, tendrils, tubes), then random edges between
// region pairs.
struct BowTieRule {
  u64 n, c1, c2, c3, c4, c5, c6, in_size, out_size, core_size;
  explicit BowTieRule(GeneratorParams const& p) : n(p.nodes) {
    const auto b = bow_tie_bounds(n);
    c1 = b.c[0], c2 = b.c[1], c3 = b.c[2], c4 = b.c[3], c5 = b.c[4], c6 = b.c[5];
    in_size = std::max<u64>(c2 - c1, 1);
    out_size = std::max<u64>(c3 - c2, 1);
    core_size = std::max<u64>(c1, 1);
  }
  void operator()(Stream& s, u64 g, std::size_t e, u32* src, u32* dst) const {
    u64 source = 0, target = 0;
    if (g < c1) {
      source = g, target = g + 1 == c1 ? 0 : g + 1;
    } else if (g < c2) {
      source = g, target = s.below(core_size);
    } else if (g < c3) {
      source = s.below(core_size), target = g;
    } else if (g < c4) {
      source = c1 + s.below(in_size), target = g;
    } else if (g < c5) {
      source = g, target = c2 + s.below(out_size);
    } else if (g - c5 < 2 * (c6 - c5)) {
      const u64 x = g - c5, tube = c5 + x / 2;
      if (x % 2 == 0)
        source = c1 + s.below(in_size), target = tube;
      else
        source = tube, target = c2 + s.below(out_size);
    } else {
      random_edge(s, source, target);
    }
    src[e] = node(source);
    dst[e] = node(target);
  }

 private:
  // Region r as [start, end): 0 core, 1 IN, 2 OUT, 3 in-tendrils,
  // 4 out-tendrils, 6 disconnected.
  void region(int r, u64& start, u64& end) const {
    const u64 ends[7] = {c1, c2, c3, c4, c5, c6, n};
    start = r == 0 ? 0 : ends[r - 1];
    end = ends[r];
  }
  void random_edge(Stream& s, u64& source, u64& target) const {
    struct Pair {
      double below;
      int from, to;
    };
    static constexpr Pair kPairs[] = {{0.4, 0, 0}, {0.5, 1, 1},  {0.6, 1, 0},  {0.7, 0, 2},  {0.8, 2, 2},
                                      {0.84, 1, 3}, {0.88, 4, 2}, {0.92, 3, 3}, {0.95, 4, 4}, {1.0, 6, 6}};
    const double u = s.unit();
    std::size_t i = 0;
    while (i + 1 < std::size(kPairs) && !(u < kPairs[i].below)) ++i;
    u64 fs, fe, ts, te;
    region(kPairs[i].from, fs, fe);
    region(kPairs[i].to, ts, te);
    if (fe > fs && te > ts) {
      source = fs + s.below(fe - fs);
      target = ts + s.below(te - ts);
    } else {
      source = target = s.below(core_size);  // a self-loop on a core node
    }
  }
};

// Blocks that appear, merge, split and dissolve over eight weeks: the last
// block exists from week 4, blocks 0 and 1 merge from week 3, block 2 splits
// from week 5 and dissolves in weeks 6-7, when bursts run from block u/2 to
// the next one. Needs n >= 4 (checked before generation).
struct TemporalRule {
  u64 n, seed, t, u;
  double mixing;
  explicit TemporalRule(GeneratorParams const& p) : n(p.nodes), seed(p.seed), mixing(p.mixing) {
    const auto b = temporal_blocks(p.nodes, p.community_size);
    t = b.size, u = b.count;
  }
  u64 start_of(u64 d) const { return std::min(n, d * t); }
  u64 end_of(u64 d) const { return std::min(n, (d + 1) * t); }
  u64 draw_block(Stream& s, u64 week) const {
    u64 d = s.below(u);
    if (week <= 3)
      while (d == u - 1) d = s.below(u);  // the last block does not exist yet
    else if (week >= 6)
      while (d == u - 2) d = s.below(u);  // block u-2 has dissolved
    return d;
  }
  u64 in_block(Stream& s, u64 d) const { return start_of(d) + s.below(std::max<u64>(end_of(d) - start_of(d), 1)); }

  void operator()(Stream& s, u64 g, std::size_t e, u32* src, u32* dst) const {
    const u64 week = edge_week(seed, g);
    if (week == 6) {
      const double x = s.unit();
      if (x < 0.05) {
        const u64 m = u / 2;
        const u64 lo = std::min(n, m * t), hi = std::min(n, (m + 1) * t), hi2 = std::min(n, (m + 2) * t);
        src[e] = node(lo + s.below(std::min<u64>(std::max<u64>(hi - lo, 1), 20)));
        dst[e] = node(hi + s.below(std::min<u64>(std::max<u64>(hi2 - hi, 1), 5)));
        return;
      }
    }
    const u64 d = draw_block(s, week);
    const u64 source = in_block(s, d);
    src[e] = node(source);
    const double y = s.unit();
    if (mixing > y) {
      dst[e] = node(in_block(s, draw_block(s, week)));
    } else if (week >= 3 && d < 2) {
      dst[e] = node(s.below(std::max<u64>(std::min(n, 2 * t), 1)));  // blocks 0 and 1 have merged
    } else if (week >= 5 && d == 2) {
      const u64 lo = start_of(d), half = (end_of(d) - lo) / 2, mid = lo + half;
      dst[e] = node(source < mid ? lo + s.below(std::max<u64>(half, 1)) : mid + s.below(std::max<u64>(end_of(d) - mid, 1)));
    } else {
      dst[e] = node(in_block(s, d));
    }
  }
};

}  // namespace orbel::gen::detail
