// Edge-list generation: validation, the worked cases of every topology (one
// table), and the promise that the arrays depend on the parameters alone.

#include "gen/edge_list.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "gen/shapes.hpp"
#include "gen/streams.hpp"
#include "gen/test_params.hpp"

namespace orbel::gen {
namespace {

// This is 16 GiB. An edge takes 8 bytes, so no case here that is meant to succeed comes near the
// limit.
core::MemoryBudget budget() { return core::MemoryBudget(1ull << 34); }


// Parallel arrays: s[i] and t[i] are the source and target of edge i.
struct Edges {
  std::vector<std::uint32_t> s, t;
};

// Copies both arrays into plain vectors, so the result does not depend on the edge list's
// lifetime. The check is an EXPECT because ASSERT needs a function returning void; on failure the
// caller gets empty arrays.
Edges generate(GeneratorParams const& p) {
  auto list = generate_edge_list(p, budget());
  EXPECT_TRUE(list) << (list ? "" : list.error().display());
  if (!list) return {};
  return {{list->source().begin(), list->source().end()}, {list->target().begin(), list->target().end()}};
}

TEST(EdgeList, ValidationComesFirstInOrder) {
  struct Case {
    GeneratorParams p;
    std::string display;
  };
  // The second case breaks both limits at 2^32 and expects the node message, so nodes are checked
  // before edges.
  const Case cases[] = {
      {params(Topology::Mixed, 0, 1), "validation error: cannot generate edges without nodes"},
      {params(Topology::Mixed, 4294967296ull, 4294967296ull), "limit exceeded: nodes = 4294967296 exceeds u32 range"},
      {params(Topology::Mixed, 5, 4294967296ull), "limit exceeded: edges = 4294967296 exceeds u32 range"},
      {params(Topology::Temporal, 3, 1), "validation error: the temporal topology needs at least 4 nodes"},
  };
  for (auto const& c : cases) {
    auto r = generate_edge_list(c.p, budget());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.display);
  }
  // The largest node count passes validation (no edges to allocate).
  EXPECT_TRUE(generate_edge_list(params(Topology::Mixed, 4294967295ull, 0), budget()));
  // The four-node minimum of the temporal topology applies only when there are edges to place;
  // likewise zero nodes are fine with zero edges below.
  EXPECT_TRUE(generate_edge_list(params(Topology::Temporal, 3, 0), budget()));
  auto empty = generate_edge_list(params(Topology::Mixed, 0, 0), budget());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

TEST(EdgeList, EdgeListIsReservedFromTheBudget) {
  // 1000 edges need two 4-byte indexes each, 8000 bytes in all. This budget is one byte short and
  // the one below fits exactly.
  auto r = generate_edge_list(params(Topology::Sbm, 100, 1000), core::MemoryBudget(7999));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::AdmissionRefused);
  EXPECT_NE(r.error().text().find("generate edge list"), std::string::npos);
  core::MemoryBudget b(8000);
  auto ok = generate_edge_list(params(Topology::Sbm, 100, 1000), b);
  ASSERT_TRUE(ok);
  // The reservation is still counted here because ok, which holds the list, is still alive.
  EXPECT_EQ(b.reserved(), 8000u);
}

// Each case checks a property every edge (or the listed edges) must have.
struct TopologyCase {
  std::string name;
  GeneratorParams p;
  std::function<void(Edges const&)> check;
};

// Half-open: lo belongs to the range and hi does not, so neighbouring ranges can share a bound.
bool in_range(std::uint32_t v, std::uint64_t lo, std::uint64_t hi) { return v >= lo && v < hi; }

std::vector<TopologyCase> topology_cases() {
  std::vector<TopologyCase> cases;
  // Turns a predicate on index, source and target into a check over all edges. The predicate is
  // captured by value because the check is called after topology_cases has returned. The ASSERT
  // stops at the first bad edge, which keeps the output to one message per case.
  auto every = [](auto pred) {
    return [pred](Edges const& e) {
      for (std::size_t i = 0; i < e.s.size(); ++i) ASSERT_TRUE(pred(i, e.s[i], e.t[i])) << "edge " << i << ": " << e.s[i] << " -> " << e.t[i];
    };
  };
  // 19 is 95 % of 20, the same share that leaves nodes 95 to 99 of 100 without a planted block.
  cases.push_back({"mixed n=20 leaves node 19 isolated", params(Topology::Mixed, 20, 5000, 4),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s < 19 && t < 19; })});
  cases.push_back({"mixed n=1 is all self-loops", params(Topology::Mixed, 1, 500),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s == 0 && t == 0; })});
  {
    auto p = params(Topology::Sbm, 100, 5000, 10);
    p.mixing = 0;
    // 100 nodes with community size 10 make 10 communities, and a node's community is its index
    // modulo 10. With mixing at 0 no edge may cross between them. The case stores a copy of p, so
    // mixing has to be set before this line.
    cases.push_back({"sbm without mixing stays in residue classes", p,
                     every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s % 10 == t % 10; })});
  }
  for (std::uint64_t n : {99999ull, 250000ull}) {
    // The two sizes stand on either side of 100000: 99999 nodes still have one hub, while 250000
    // have two.
    const std::uint64_t hubs = n < 100000 ? 1 : 2;
    cases.push_back({"hubs n=" + std::to_string(n), params(Topology::Hubs, n, 20000), [hubs](Edges const& e) {
                       // Counts the edges aimed at nodes 0, 1 and 2. Node 2 is not a hub at either
                       // size and serves as the control.
                       std::vector<std::size_t> at(3, 0);
                       for (auto t : e.t) if (t < 3) ++at[t];
                       EXPECT_GT(at[0] + at[1] + at[2], e.t.size() * 2 / 5);  // half aim at the hubs
                       // Tested both ways: node 1 must pass 500 with two hubs and must stay at or
                       // below it with one. Uniform targets alone would give it less than one edge
                       // on average.
                       EXPECT_EQ(at[1] > 500, hubs == 2);
                       EXPECT_LT(at[2], 20u);
                     }});
  }
  // 3500 nodes hold three full blocks of 1000, and the 500 left over form no block.
  cases.push_back({"dense blocks start at 0, 1000, 2000", params(Topology::Dense, 3500, 20000, 1000), [](Edges const& e) {
                     std::size_t inside = 0, in_last = 0;
                     for (std::size_t i = 0; i < e.s.size(); ++i) {
                       if (e.s[i] < 3000 && e.s[i] / 1000 == e.t[i] / 1000) ++inside;
                       if (e.s[i] >= 3000 && e.t[i] >= 3000) ++in_last;
                     }
                     EXPECT_GT(inside, e.s.size() / 2);   // half are block edges, plus chance
                     // Uniform edges have both ends among the last 500 nodes with chance 1/49,
                     // about 204 of 10000. The limit is 500, and a fourth block there would draw
                     // far more.
                     EXPECT_LT(in_last, e.s.size() / 40);  // only the uniform half reaches 3000..3499
                   }});
  cases.push_back({"isolates use the first tenth", params(Topology::Isolates, 1000, 5000),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s < 100 && t < 100; })});
  // Only the target is checked: every edge has to end in the core, while its source may be any
  // node.
  cases.push_back({"core-periphery n<120 has core {0,1}", params(Topology::CorePeriphery, 119, 5000),
                   every([](std::size_t, std::uint32_t, std::uint32_t t) { return t < 2; })});
  // s < 2 is tested first, so 1 - s cannot wrap around in unsigned arithmetic.
  cases.push_back({"core-periphery n=2 has only core edges, no loops", params(Topology::CorePeriphery, 2, 500),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s < 2 && t == 1 - s; })});
  cases.push_back({"core-periphery n=1", params(Topology::CorePeriphery, 1, 100),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s == 0 && t == 0; })});
  // The core of 4000 nodes is 0 to 99, so sources from 100 on are let through without a look at
  // the target.
  cases.push_back({"core edges of core-periphery are never loops", params(Topology::CorePeriphery, 4000, 20000),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s >= 100 || s != t; })});
  // The left side is a third of the nodes, as 1000 of 3000 shows below, but at least one: with two
  // nodes every edge has to be 0 to 1.
  cases.push_back({"bipartite n=2", params(Topology::Bipartite, 2, 200),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s == 0 && t == 1; })});
  cases.push_back({"bipartite n=1", params(Topology::Bipartite, 1, 200),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s == 0 && t == 0; })});
  cases.push_back({"bipartite sides", params(Topology::Bipartite, 3000, 10000),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s < 1000 && t >= 1000 && t < 3000; })});
  cases.push_back({"chain m=n-1 is the path", params(Topology::Chain, 50, 49),
                   every([](std::size_t i, std::uint32_t s, std::uint32_t t) { return s == i && t == i + 1; })});
  cases.push_back({"chain jumps 1..8 forward after the path", params(Topology::Chain, 50, 5000),
                   every([](std::size_t i, std::uint32_t s, std::uint32_t t) {
                     if (i < 49) return s == i && t == i + 1;
                     // Adding 50 before subtracting keeps the unsigned value from wrapping below
                     // zero. For s = 48 and t = 3 it gives (3 + 50 - 48) % 50 = 5, a forward jump
                     // across the end.
                     const auto jump = (t + 50 - s) % 50;
                     return jump >= 1 && jump <= 8;
                   })});
  // Ten nodes lie in rows of four. Edge 2i is node i's step right and edge 2i + 1 its step down,
  // so edge 1 is 0 to 4 and edge 7 is 3 to 7.
  cases.push_back({"grid n=10", params(Topology::Grid, 10, 20), [](Edges const& e) {
                     EXPECT_EQ(e.s[0], 0u); EXPECT_EQ(e.t[0], 1u);
                     EXPECT_EQ(e.s[1], 0u); EXPECT_EQ(e.t[1], 4u);
                     EXPECT_EQ(e.s[2], 1u); EXPECT_EQ(e.t[2], 2u);
                     EXPECT_EQ(e.s[7], 3u); EXPECT_EQ(e.t[7], 7u);
                     EXPECT_EQ(e.s[6], 3u);  // node 3 has no right neighbour: a random edge
                     // Node 9 is the last node: 10 to its right and 13 below it do not exist, so
                     // both its edges are random and only their range is checked.
                     for (std::size_t i : {18u, 19u}) {
                       EXPECT_EQ(e.s[i], 9u);
                       // Row 2, column 1: at most two rows and columns away (wrapped into 0..9).
                       const std::uint32_t t = e.t[i];
                       EXPECT_LT(t, 10u);
                     }
                   }});
  cases.push_back({"grid lattice edges go right or down", params(Topology::Grid, 100, 200),
                   every([](std::size_t i, std::uint32_t s, std::uint32_t t) {
                     // Rows are ten wide. Targets are not checked where the step would leave the
                     // grid: right from column 9, or down from the last row, 90 to 99.
                     return s == i / 2 && (i % 2 == 0 ? (s % 10 == 9 || t == s + 1) : (s >= 90 || t == s + 10));
                   })});
  cases.push_back({"dag n=1", params(Topology::Dag, 1, 50),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s == 0 && t == 0; })});
  cases.push_back({"dag n=2", params(Topology::Dag, 2, 50),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s == 0 && t == 1; })});
  // s < t comes first, so the unsigned difference is taken only when it cannot wrap.
  cases.push_back({"dag edges point forward at most 1000", params(Topology::Dag, 5000, 20000),
                   every([](std::size_t, std::uint32_t s, std::uint32_t t) { return s < t && t - s <= 1000; })});
  cases.push_back({"scc-chain n=10 cs=4", params(Topology::SccChain, 10, 2000, 4), [](Edges const& e) {
                     // The first ten edges close one cycle per block: 0 to 3, 4 to 7, and the
                     // short block 8 and 9. The last node of each block points back to its first,
                     // so 3 goes to 0 and 9 to 8.
                     const std::uint32_t cycle_t[] = {1, 2, 3, 0, 5, 6, 7, 4, 9, 8};
                     for (std::uint32_t i = 0; i < 10; ++i) {
                       EXPECT_EQ(e.s[i], i);
                       EXPECT_EQ(e.t[i], cycle_t[i]);
                     }
                     for (std::size_t i = 10; i < e.s.size(); ++i) {
                       // Blocks are runs of four consecutive indexes, so dividing by 4 gives the
                       // block; nodes 8 and 9 are block 2.
                       const auto bs = e.s[i] / 4, bt = e.t[i] / 4;
                       ASSERT_TRUE(bt >= bs) << i;     // never backwards
                       if (bs == 2) {
                         ASSERT_EQ(bt, 2u);  // the last block has no forward edges
                       }
                     }
                   }});
  cases.push_back({"bow-tie n=100 structure", params(Topology::BowTie, 100, 1000), [](Edges const& e) {
                     const auto b = bow_tie_bounds(100);
                     // The entries are running ends, not sizes. Sizes are 30 for the core, 20 each
                     // for IN and OUT, 7 for each kind of tendril and 6 for the tubes; nodes 90 to
                     // 99 lie outside the structure.
                     EXPECT_EQ(b.c, (std::array<std::uint64_t, 6>{30, 50, 70, 77, 84, 90}));
                     for (std::uint32_t g = 0; g < 30; ++g) {
                       EXPECT_EQ(e.s[g], g);
                       // The core is a single cycle, so its last node 29 goes back to 0.
                       EXPECT_EQ(e.t[g], g == 29 ? 0u : g + 1);
                     }
                     // From here to 83 the edge index is also the index of the node being
                     // attached: IN nodes point into the core, OUT nodes are reached from it,
                     // tendrils hang from IN, and the others lead into OUT.
                     for (std::uint32_t g = 30; g < 50; ++g) EXPECT_TRUE(e.s[g] == g && e.t[g] < 30);
                     for (std::uint32_t g = 50; g < 70; ++g) EXPECT_TRUE(e.s[g] < 30 && e.t[g] == g);
                     for (std::uint32_t g = 70; g < 77; ++g) EXPECT_TRUE(in_range(e.s[g], 30, 50) && e.t[g] == g);
                     for (std::uint32_t g = 77; g < 84; ++g) EXPECT_TRUE(e.s[g] == g && in_range(e.t[g], 50, 70));
                     for (std::uint32_t g = 84; g < 96; ++g) {
                       // Each of the six tubes takes two edges, one in from IN and one out to OUT.
                       // Edge 87 gives 84 + 3 / 2 = 85 and is odd, so it runs from tube 85 to OUT.
                       const std::uint32_t tube = 84 + (g - 84) / 2;
                       if ((g - 84) % 2 == 0)
                         EXPECT_TRUE(in_range(e.s[g], 30, 50) && e.t[g] == tube) << g;
                       else
                         EXPECT_TRUE(e.s[g] == tube && in_range(e.t[g], 50, 70)) << g;
                     }
                     // Random edges never touch the tubes and never leave OUT or a tendril backwards.
                     for (std::size_t g = 96; g < e.s.size(); ++g) {
                       ASSERT_FALSE(in_range(e.s[g], 84, 90) || in_range(e.t[g], 84, 90)) << g;
                       if (in_range(e.s[g], 50, 70)) {
                         ASSERT_TRUE(in_range(e.t[g], 50, 70)) << g;
                       }
                     }
                   }});
  cases.push_back({"temporal blocks over the weeks", params(Topology::Temporal, 1000, 40000, 1000, 5), [](Edges const& e) {
                     std::size_t bursts = 0;
                     for (std::size_t g = 0; g < e.s.size(); ++g) {
                       // The 5 has to be the seed passed to params above, as the week is worked
                       // out again from seed and edge index alone.
                       const auto w = edge_week(5, g);
                       const auto s = e.s[g], t = e.t[g];
                       // Blocks are 250 nodes each, so through week 3 the fourth block, 750 to
                       // 999, has no edges yet.
                       if (w <= 3) {
                         ASSERT_TRUE(s < 750 && t < 750) << g;
                       }
                       // From week 6 on the third block, 500 to 749, is no longer a target. Its
                       // only remaining edges are the week 6 bursts from its first 20 nodes to the
                       // first five of the fourth block. Weeks 4 and 5 are not checked.
                       if (w >= 6) {
                         ASSERT_FALSE(in_range(t, 500, 750)) << g;
                         if (in_range(s, 500, 750)) {
                           ASSERT_TRUE(w == 6 && s < 520 && in_range(t, 750, 755)) << g;
                           ++bursts;
                         }
                       }
                     }
                     // The burst condition above would pass unnoticed if no such edge occurred, so
                     // at least one is required.
                     EXPECT_GT(bursts, 0u);
                   }});
  return cases;
}

TEST(EdgeList, TopologyWorkedCases) {
  for (auto const& c : topology_cases()) {
    SCOPED_TRACE(c.name);
    auto e = generate(c.p);
    // The size is checked before c.check because several checks index fixed edges. It also catches
    // a failed generate, which returns empty arrays.
    ASSERT_EQ(e.s.size(), c.p.edges);
    for (std::size_t i = 0; i < e.s.size(); ++i) ASSERT_TRUE(e.s[i] < c.p.nodes && e.t[i] < c.p.nodes);
    // An ASSERT inside a check returns only from that check, so the remaining cases still run.
    c.check(e);
  }
}

TEST(EdgeList, SameArraysForAnyThreadCountAndRun) {
  // Several chunks, the last one partial.
  const std::uint64_t m = 3 * kChunkEdges + 17;
  // The cast relies on the topologies being numbered from 0 without gaps, so that the loop reaches
  // each one.
  for (std::size_t t = 0; t < kTopologyCount; ++t) {
    auto p = params(static_cast<Topology>(t), 5000, m, 40, 99);
    SCOPED_TRACE(std::string(topology_name(p.topology)));
    // The same parameters run on one thread, on eight, and then outside both pools, and all three
    // results must match.
    core::PrivatePool one(1), many(8);
    auto a = one.run([&] { return generate(p); });
    auto b = many.run([&] { return generate(p); });
    auto c = generate(p);
    ASSERT_EQ(a.s, b.s);
    ASSERT_EQ(a.t, b.t);
    ASSERT_EQ(a.s, c.s);
    ASSERT_EQ(a.t, c.t);
  }
}

TEST(EdgeList, MoreEdgesKeepTheCommonPrefixAndSeedsChangeEveryChunk) {
  for (auto t : {Topology::Mixed, Topology::Temporal, Topology::BowTie}) {
    // The shorter list ends 1000 edges into its second chunk and the longer one fills that chunk.
    // An equal prefix therefore shows that a chunk's edges do not depend on how many the chunk
    // holds.
    auto shorter = generate(params(t, 3000, kChunkEdges + 1000, 100, 4));
    auto longer = generate(params(t, 3000, 2 * kChunkEdges + 5, 100, 4));
    ASSERT_TRUE(std::equal(shorter.s.begin(), shorter.s.end(), longer.s.begin()));
    ASSERT_TRUE(std::equal(shorter.t.begin(), shorter.t.end(), longer.t.begin()));
  }
  auto a = generate(params(Topology::Sbm, 100000, 2 * kChunkEdges, 100, 1));
  auto b = generate(params(Topology::Sbm, 100000, 2 * kChunkEdges, 100, 2));
  for (std::uint64_t c = 0; c < 2; ++c) {
    // Chunks are compared one by one, so a seed that reached only the first chunk would fail at c
    // = 1. With 100000 nodes, 100 equal sources in a row are not a chance event.
    auto first = a.s.begin() + static_cast<std::ptrdiff_t>(c * kChunkEdges);
    EXPECT_FALSE(std::equal(first, first + 100, b.s.begin() + static_cast<std::ptrdiff_t>(c * kChunkEdges))) << c;
  }
}

TEST(EdgeList, FirstEdgeOfAChunkNeverRepeatsOrReverses) {
  // Find a seed whose second chunk starts with a draw below 0.03.
  std::uint64_t seed = 0;
  while (chunk_stream(seed, 1).unit() >= 0.03) ++seed;
  // One edge more than a full chunk: edge g is the first and only one of chunk 1, and g - 1 is the
  // last of chunk 0. With a million nodes a match by chance is very unlikely.
  auto e = generate(params(Topology::Mixed, 1000000, kChunkEdges + 1, 1000, seed));
  const auto g = kChunkEdges;
  const bool repeat = e.s[g] == e.s[g - 1] && e.t[g] == e.t[g - 1];
  const bool reverse = e.s[g] == e.t[g - 1] && e.t[g] == e.s[g - 1];
  EXPECT_FALSE(repeat || reverse);
  // Inside a chunk the same draw would have copied the previous edge: about
  // 3% of edges repeat or reverse their predecessor.
  std::size_t copies = 0;
  // Starts at 1 because edge 0 has no predecessor, and stops before g so that only edges of the
  // first chunk are counted.
  for (std::size_t i = 1; i < g; ++i)
    copies += (e.s[i] == e.s[i - 1] && e.t[i] == e.t[i - 1]) || (e.s[i] == e.t[i - 1] && e.t[i] == e.s[i - 1]);
  EXPECT_NEAR(static_cast<double>(copies) / static_cast<double>(g), 0.03, 0.005);
}

}  // namespace
}  // namespace orbel::gen
