#pragma once
// The edge rules that draw every edge at random, shaping the graph through
// planted blocks, skewed endpoints or a restricted node range: mixed, sbm,
// hubs, dense, isolates, core-periphery and bipartite. Each rule writes edge
// e of its chunk (global index g) into src[e] and dst[e]; the draws written
// here, in this order, are all the draws the rule makes. Node counts are
// below 2^32 (checked before generation), so every index fits the arrays.

#include <algorithm>
#include <cstdint>

#include "gen/params.hpp"
#include "gen/shapes.hpp"
#include "gen/streams.hpp"

namespace orbel::gen::detail {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline u32 node(u64 v) { return static_cast<u32>(v); }

// Communities over 95% of the nodes with hub-skewed sources, repeated and
// reversed edges, rare self-loops; nodes C .. n-1 stay isolated.
struct MixedRule {
  u64 c, cs;
  double mixing;
  explicit MixedRule(GeneratorParams const& p)
      : c(mixed_community_nodes(p.nodes)), cs(p.community_size), mixing(p.mixing) {}
  void operator()(Stream& s, u64, std::size_t e, u32* src, u32* dst) const {
    const double u = s.unit();
    // The first edge of a chunk has no previous edge to repeat or reverse.
    if (e > 0 && u < 0.01) {
      src[e] = src[e - 1];
      dst[e] = dst[e - 1];
      return;
    }
    if (e > 0 && u < 0.03) {
      src[e] = dst[e - 1];
      dst[e] = src[e - 1];
      return;
    }
    const double v = s.unit();
    const u64 source = v >= 0.7 ? skewed_below(s, c) : s.below(c);
    const double w = s.unit();
    src[e] = node(source);
    dst[e] = node(w < 0.001 ? source : pick_partner(s, source, c, cs, mixing));
  }
};

// A planted partition.
struct SbmRule {
  u64 n, cs;
  double mixing;
  explicit SbmRule(GeneratorParams const& p) : n(p.nodes), cs(p.community_size), mixing(p.mixing) {}
  void operator()(Stream& s, u64, std::size_t e, u32* src, u32* dst) const {
    const u64 source = s.below(n);
    src[e] = node(source);
    dst[e] = node(pick_partner(s, source, n, cs, mixing));
  }
};

// Half of the edges point at a few hubs (1 below 100,000 nodes, at most 64).
struct HubsRule {
  u64 n, hubs;
  explicit HubsRule(GeneratorParams const& p)
      : n(p.nodes), hubs(p.nodes < 100000 ? 1 : std::min<u64>(p.nodes / 100000, 64)) {}
  void operator()(Stream& s, u64, std::size_t e, u32* src, u32* dst) const {
    src[e] = node(s.below(n));
    const double v = s.unit();
    dst[e] = node(v >= 0.5 ? s.below(n) : skewed_below(s, hubs));
  }
};

// Half of the edges fall inside at most four dense blocks of size k.
struct DenseRule {
  u64 n, k, blocks;
  explicit DenseRule(GeneratorParams const& p) : n(p.nodes) {
    k = std::min(p.community_size, n);
    if (k < 3) k = 2;
    blocks = std::min<u64>(std::max<u64>(n / k, 1), 4);
  }
  void operator()(Stream& s, u64, std::size_t e, u32* src, u32* dst) const {
    const double u = s.unit();
    if (u >= 0.5) {
      src[e] = node(s.below(n));
      dst[e] = node(s.below(n));
      return;
    }
    const u64 start = s.below(blocks) * k;
    src[e] = node((start + s.below(k)) % n);
    dst[e] = node((start + s.below(k)) % n);
  }
};

// All edges among the first tenth of the nodes.
struct IsolatesRule {
  u64 k;
  explicit IsolatesRule(GeneratorParams const& p) {
    k = p.nodes / 10;
    if (k < 3) k = 2;
    k = std::min(k, p.nodes);
  }
  void operator()(Stream& s, u64, std::size_t e, u32* src, u32* dst) const {
    src[e] = node(s.below(k));
    dst[e] = node(s.below(k));
  }
};

// A dense core of about 2.5% of the nodes and a periphery linking into it.
struct CorePeripheryRule {
  u64 n, k, core;
  explicit CorePeripheryRule(GeneratorParams const& p)
      : n(p.nodes), k(core_periphery_k(p.nodes)), core(std::min(k, p.nodes)) {}
  void operator()(Stream& s, u64, std::size_t e, u32* src, u32* dst) const {
    const double u = s.unit();
    if (k >= n || u >= 0.6) {
      const u64 source = s.below(core);
      const u64 w = skewed_below(s, core);
      src[e] = node(source);
      // Never a self-loop while the core has two nodes.
      dst[e] = node(w != source ? w : w + 1 == core ? 0 : w + 1);
      return;
    }
    src[e] = node(core + s.below(n - core));
    const double v = s.unit();
    const u64 range = v >= 0.7 ? core : std::max<u64>(core / 100, 1);
    dst[e] = node(skewed_below(s, range));
  }
};

// From a left third to the right two thirds, skewed to the right side's start.
struct BipartiteRule {
  u64 n, k;
  explicit BipartiteRule(GeneratorParams const& p) : n(p.nodes), k(bipartite_left(p.nodes)) {}
  void operator()(Stream& s, u64, std::size_t e, u32* src, u32* dst) const {
    src[e] = node(s.below(k));
    dst[e] = node(k + skewed_below(s, n - k));
  }
};

}  // namespace orbel::gen::detail
