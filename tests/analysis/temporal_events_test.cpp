// Event detection between two slices, the replicate seeds and subsamples,
// and the streamed significance against a plain per-event reading.

#include "analysis/temporal_events.hpp"

#include <gtest/gtest.h>

#include "analysis/community_helpers.hpp"
#include "core/pool.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

// Event detection is checked first on label vectors written by hand, then on a 16-node graph whose
// cliques merge and split over three slices. There, slice_leiden labels each slice, detect_events
// compares the labels of slices s - 1 and s, and bootstrap_significance rates the events found. An
// event carries the index of the later slice, so slice numbers start at 1 and s - 1 is a valid
// index. Replicates must depend on the settings and replicate number alone, or the streamed and
// the plain reading could not agree.
constexpr std::uint32_t X = kNoCommunity;
using Events = std::vector<TemporalEvent>;
using Labels = std::vector<std::uint32_t>;

// Nodes [first, first + count) labelled `label`.
void put(Labels& labels, std::uint32_t first, std::uint32_t count, std::uint32_t label) {
  // Nodes skipped over by the resize get X and so belong to no community.
  if (labels.size() < first + count) labels.resize(first + count, X);
  for (std::uint32_t v = first; v < first + count; ++v) labels[v] = label;
}

// A detected event carries significance 1.0 until the bootstrap rates it, so expected events need
// the same value to compare equal.
TemporalEvent ev(EventKind kind, Labels from, Labels to, std::uint64_t slice = 1) {
  return TemporalEvent{std::move(from), std::move(to), slice, 1.0, kind};
}

TEST(TemporalEvents, DetectionTable) {
  struct Case {
    char const* what;
    Labels before, after;
    Events events;
  };
  std::vector<Case> cases;
  {  // 30 -> 40 sharing 15: matched, and 40 > 1.2·30.
    Case c{"expansion", {}, {}, {ev(EventKind::Expansion, {1}, {2})}};
    put(c.before, 0, 30, 1);
    // Nodes 15 to 29 are shared: 15 is exactly half of the smaller community, which is enough for
    // a match.
    put(c.after, 15, 40, 2);
    cases.push_back(c);
  }
  for (std::uint32_t later : {36u, 24u}) {  // 1.2·30 and 0.8·30 are exactly 36 and 24
    Case c{"continuation", {}, {}, {ev(EventKind::Continuation, {1}, {2})}};
    put(c.before, 0, 30, 1);
    put(c.after, 0, later, 2);
    cases.push_back(c);
  }
  {  // 30 -> 23: contraction.
    Case c{"contraction", {}, {}, {ev(EventKind::Contraction, {1}, {2})}};
    put(c.before, 0, 30, 1);
    // All 23 nodes are shared, so the two match, and 23 is just below 0.8·30 = 24.
    put(c.after, 0, 23, 2);
    cases.push_back(c);
  }
  {  // 14 shared of a smaller 29: no match, a death and a birth.
    Case c{"death and birth", {}, {}, {ev(EventKind::Death, {1}, {}), ev(EventKind::Birth, {}, {2})}};
    put(c.before, 0, 40, 1);
    // Nodes 26 to 39 are shared, and 2·14 = 28 falls short of 29.
    put(c.after, 26, 29, 2);
    cases.push_back(c);
  }
  {  // 3 and 12 merge into 7, and 12 also splits into 7 and 9.
    // The comparison is sensitive to order: the split is listed before the merge, and labels
    // within an event ascend. A match that is part of a split or merge gives no continuation as
    // well.
    Case c{"merge and split", {}, {}, {ev(EventKind::Split, {12}, {7, 9}), ev(EventKind::Merge, {3, 12}, {7})}};
    put(c.before, 0, 20, 3);
    put(c.before, 20, 40, 12);
    put(c.after, 0, 40, 7);   // all of 3 and half of 12
    put(c.after, 40, 20, 9);  // the other half of 12
    cases.push_back(c);
  }
  {  // Communities below min-size take part in nothing.
    Case c{"small", {}, {}, {}};
    // The node sets are identical and would match, but 19 is one below the minimum of 20, so not
    // even a death or birth is reported.
    put(c.before, 0, 19, 1);
    put(c.after, 0, 19, 2);
    cases.push_back(c);
  }
  for (auto const& c : cases) EXPECT_EQ(detect_events(c.before, c.after, 1, 20), c.events) << c.what;

  EXPECT_TRUE(overlap_match(15, 30, 40));
  EXPECT_FALSE(overlap_match(14, 40, 29));
  EXPECT_EQ(clamp_keep(0.2), 0.5);
  EXPECT_EQ(clamp_keep(1.0), 0.99);
  EXPECT_EQ(clamp_keep(0.7), 0.7);
}

// Two dense groups that swap halves between slices, so the event list has
// merges, splits and continuations to reproduce.
struct Fixture {
  testing::TestGraph graph;
  // One list of edge ids into `graph` per slice.
  std::vector<std::vector<std::uint32_t>> slices;
};

// Each clique adds its own edges, so a pair that meets in several slices has a separate edge id in
// each. The slices hold 56, 120 and 56 edges.
Fixture fixture() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::vector<std::int64_t> times;
  std::vector<std::vector<std::uint32_t>> slices(3);
  auto clique = [&](std::vector<std::uint32_t> const& nodes, std::size_t slice) {
    for (std::size_t a = 0; a < nodes.size(); ++a)
      for (std::size_t b = a + 1; b < nodes.size(); ++b) {
        // The size before the append is the id of the edge about to be added, so this line must
        // come before emplace_back.
        slices[slice].push_back(static_cast<std::uint32_t>(edges.size()));
        edges.emplace_back(nodes[a], nodes[b]);
        times.push_back(static_cast<std::int64_t>(slice));
      }
  };
  auto range = [](std::uint32_t lo, std::uint32_t hi) {
    std::vector<std::uint32_t> r;
    for (auto v = lo; v < hi; ++v) r.push_back(v);
    return r;
  };
  clique(range(0, 8), 0);
  clique(range(8, 16), 0);
  clique(range(0, 16), 1);  // merge
  clique(range(0, 8), 2);   // split
  clique(range(8, 16), 2);
  Fixture f{testing::make_graph(16, edges), slices};
  f.graph.t0 = times;
  return f;
}

TEST(TemporalEvents, ReplicatesAreTheSameOnAnyThreadCount) {
  auto const f = fixture();
  BootstrapSettings settings{3, 0.8, 4, {11, true}, 1};
  auto const g = f.graph.arrays();
  auto one = core::PrivatePool(1).run([&] { return bootstrap_replicate(g, f.slices, 2, settings, nullptr); });
  auto many = core::PrivatePool(4).run([&] { return bootstrap_replicate(g, f.slices, 2, settings, nullptr); });
  ASSERT_TRUE(one && many);
  // Labels are compared exactly: sampling and clustering may not depend on how the work is spread
  // over threads.
  EXPECT_EQ(*one, *many);
  ASSERT_EQ(one->size(), 3u);
  // Replicates differ from each other.
  auto other = bootstrap_replicate(g, f.slices, 0, settings, nullptr);
  ASSERT_TRUE(other);
  // The seeds are compared, not the labels, because different subsamples of dense cliques can
  // still produce the same communities.
  EXPECT_NE(replicate_seed(11, 0), replicate_seed(11, 2));

  std::atomic<bool> cancel{true};
  EXPECT_EQ(bootstrap_replicate(g, f.slices, 0, settings, &cancel).error().display(), "cancelled");
}

TEST(TemporalEvents, StreamedSignificanceEqualsThePlainReading) {
  auto const f = fixture();
  auto const g = f.graph.arrays();
  BootstrapSettings settings{6, 0.6, 4, {3, false}, 2};
  std::vector<std::vector<std::uint32_t>> run;
  for (std::uint64_t s = 0; s < f.slices.size(); ++s)
    run.push_back(*slice_leiden(g, f.slices[s], s, settings.leiden, std::nullopt, nullptr));
  Events events;
  for (std::uint64_t s = 1; s < run.size(); ++s) {
    auto step = detect_events(run[s - 1], run[s], s, settings.min_size);
    events.insert(events.end(), step.begin(), step.end());
  }
  // Without events the comparison loops below would pass without checking anything.
  ASSERT_FALSE(events.empty());

  // The plain reading: every replicate's labels kept, each event checked
  // against every replicate event of its kind.
  std::vector<double> expected(events.size(), 0.0);
  for (std::uint64_t r = 0; r < settings.replicates; ++r) {
    auto const rep = bootstrap_replicate(g, f.slices, r, settings, nullptr);
    ASSERT_TRUE(rep);
    for (std::size_t i = 0; i < events.size(); ++i) {
      auto const& e = events[i];
      auto const s = e.slice;
      auto const theirs = detect_events((*rep)[s - 1], (*rep)[s], s, settings.min_size);
      auto in = [](Labels const& set, std::uint32_t l) { return std::find(set.begin(), set.end(), l) != set.end(); };
      for (auto const& gv : theirs) {
        if (gv.kind != e.kind) continue;
        // `a` counts the nodes in the event's earlier communities and `ah` those of them that the
        // replicate's event also covers; `b` and `bh` do the same for the later side.
        std::uint64_t a = 0, ah = 0, b = 0, bh = 0;
        for (std::size_t v = 0; v < run[s].size(); ++v) {
          if (in(e.from, run[s - 1][v])) ++a, ah += in(gv.from, (*rep)[s - 1][v]);
          if (in(e.to, run[s][v])) ++b, bh += in(gv.to, (*rep)[s][v]);
        }
        // Each side needs at least half of its nodes recovered, so 4 of 8 is enough. A birth has
        // no earlier side and a death no later one; their count of 0 lets that side pass.
        if ((a == 0 || 2 * ah >= a) && (b == 0 || 2 * bh >= b)) {
          // One matching event is enough, and the break keeps a replicate from counting twice: a
          // match in 3 of 6 replicates gives 0.5.
          expected[i] += 1.0 / static_cast<double>(settings.replicates);
          break;
        }
      }
    }
  }
  // The significances are written into this copy, in place and in the same order, so index i means
  // the same event in both lists.
  auto streamed = events;
  ASSERT_TRUE(bootstrap_significance(g, f.slices, run, streamed, settings, nullptr));
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_NEAR(streamed[i].significance, expected[i], 1e-12) << i;

  // No replicates: every significance stays 1.
  settings.replicates = 0;
  auto unchanged = events;
  ASSERT_TRUE(bootstrap_significance(g, f.slices, run, unchanged, settings, nullptr));
  for (auto const& e : unchanged) EXPECT_EQ(e.significance, 1.0);
}

}  // namespace
}  // namespace orbel::analysis
