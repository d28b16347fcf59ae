// The triad census: small triads of every kind, the exact census against a
// plain enumeration of all triples, the sampled census against the exact one
// within a few standard errors, replicas and their z-scores, undirected
// datasets, thread independence, cancellation and memory refusal.

#include "analysis/triads.hpp"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "analysis/triangle_runs.hpp"
#include "core/pool.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Counts = std::array<double, kTriadClasses>;

// The stats below follow from these four settings: a view with more edges than exact_limit is
// sampled with `samples` draws, one at or below it is counted exactly, and `replicas` above 0 also
// asks for a null model.
ParamValues triad_params(std::uint64_t exact_limit, std::uint64_t samples, std::uint64_t replicas,
                         std::uint64_t seed = 1) {
  ParamValues p;
  p["exact-limit"] = json::Value(exact_limit);
  p["samples"] = json::Value(samples);
  p["null"] = json::Value(replicas);
  p["seed"] = json::Value(seed);
  return p;
}

// Runs the census on a pool of its own, so a test can compare thread counts without touching a
// shared pool. The default budget of 2^32 bytes is large enough that only tests passing their own
// budget, or a huge replica count, meet a refusal.
core::Result<AnalysisResult> run_census(GraphView const& view, ParamValues params, std::size_t threads = 8,
                                        std::uint64_t budget = 1ull << 32) {
  testing::AdapterCall call;
  call.params = std::move(params);
  call.budget = core::MemoryBudget(budget);
  core::PrivatePool pool(threads);
  return pool.run([&] { return call(&run_triads, view); });
}

// Slot k holds the stat named "t" plus kTriadClassNames[k], so results can be compared slot by
// slot with brute_force, which uses the same order.
Counts counts_of(AnalysisResult const& r) {
  Counts c{};
  for (std::size_t k = 0; k < kTriadClasses; ++k) c[k] = testing::stat_of(r, "t" + std::string(kTriadClassNames[k]));
  return c;
}

// Every triple of in-scope nodes classified from a plain edge set.
Counts brute_force(testing::TestGraph const& g, std::vector<bool> const& in_scope) {
  // A set merges parallel edges, since the census classifies a pair by which directions are linked
  // and not by how often.
  std::set<std::pair<std::uint32_t, std::uint32_t>> links;
  for (std::size_t e = 0; e < g.src.size(); ++e) {
    auto s = g.src[e], t = g.dst[e];
    // Loops are dropped because a triad only looks at links between distinct nodes. Links with an
    // end out of scope go too, which matches a view that hides that node.
    if (s == t || !in_scope[s] || !in_scope[t]) continue;
    links.emplace(s, t);
    // An undirected edge is entered both ways, so its pair counts as mutual and never as
    // asymmetric.
    if (!g.directed) links.emplace(t, s);
  }
  auto has = [&](std::uint32_t a, std::uint32_t b) { return links.contains({a, b}); };
  // The dyad counts (mutual, asymmetric, empty) name the class up to its
  // letter; the letter follows from the nodes' in- and out-degrees in the triad.
  Counts c{};
  // The order a < b < d visits each unordered triple once; 30 nodes give 30 * 29 * 28 / 6 = 4060
  // triples.
  for (std::uint32_t a = 0; a < g.n; ++a)
    for (std::uint32_t b = a + 1; b < g.n; ++b)
      for (std::uint32_t d = b + 1; d < g.n; ++d) {
        if (!in_scope[a] || !in_scope[b] || !in_scope[d]) continue;
        std::uint32_t const v[3] = {a, b, d};
        int mutual = 0, asym = 0, out[3] = {0, 0, 0}, in[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
          for (int j = i + 1; j < 3; ++j) {
            bool const ij = has(v[i], v[j]), ji = has(v[j], v[i]);
            // Both directions present make the pair mutual, exactly one makes it asymmetric, and
            // neither leaves it to the third digit, which is 3 minus the other two.
            mutual += ij && ji;
            asym += ij != ji;
            if (ij) ++out[i], ++in[j];
            if (ji) ++out[j], ++in[i];
          }
        // The cycle 0-1, 1-2, 2-0 has no mutual, three asymmetric and no empty pairs, so its name
        // starts as "030".
        std::string name = std::to_string(mutual) + std::to_string(asym) + std::to_string(3 - mutual - asym);
        bool const some_out2 = std::ranges::count(out, 2) > 0, some_in2 = std::ranges::count(in, 2) > 0;
        // Two asymmetric pairs share one node. If both links leave it, its out-degree is 2 (D); if
        // both enter it, its in-degree is 2 (U); otherwise they form a chain (C). The links 0-1
        // and 0-2 give out[0] = 2 and so "021D".
        if (name == "021") name += some_out2 ? "D" : some_in2 ? "U" : "C";
        // In a cycle each node has out-degree 1, while a transitive triple has one node that links
        // to both others.
        if (name == "030") name += some_out2 ? "T" : "C";
        // The sum of in- and out-degree singles out one node. In 111 the sums are 3 for the
        // joining node, 2 for the other end of the mutual pair and 1 for the last node. In 120
        // both ends of the mutual pair have 3 and the outside node has 2. Once a letter is added
        // the name no longer equals "111" or "120", so a second one can't follow.
        for (int i = 0; i < 3; ++i) {
          // The node joining the two linked dyads (111) or outside the
          // mutual pair (120).
          if (name == "111" && out[i] + in[i] == 3) name += in[i] == 2 ? "D" : "U";
          if (name == "120" && out[i] + in[i] == 2) name += out[i] == 2 ? "D" : in[i] == 2 ? "U" : "C";
        }
        // The loop ends only on a match, so the built name has to be spelled exactly as in
        // kTriadClassNames, including the classes without a letter such as "201" and "210".
        std::size_t k = 0;
        while (kTriadClassNames[k] != name) ++k;
        c[k] += 1;
      }
  return c;
}

TEST(Triads, SmallTriads) {
  struct Case {
    char const* what;
    std::uint64_t n;
    Edges edges;
    std::vector<std::pair<std::size_t, double>> nonzero;  // (class, count); the rest 0
  };
  // In the last case the repeat of 0-2 and the loop 1-1 add nothing. Triple 0,1,2 is an out-star
  // (class 3), 0,1,3 and 0,2,3 have one link each (class 1), and 1,2,3 is empty.
  Case const cases[] = {
      {"two nodes", 2, {{0, 1}}, {}},
      {"one link", 3, {{0, 1}}, {{1, 1}}},
      {"one mutual pair", 3, {{0, 1}, {1, 0}}, {{2, 1}}},
      {"cycle", 3, {{0, 1}, {1, 2}, {2, 0}}, {{9, 1}}},
      {"transitive triple", 3, {{0, 1}, {1, 2}, {0, 2}}, {{8, 1}}},
      {"three mutual pairs", 3, {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {0, 2}, {2, 0}}, {{15, 1}}},
      {"out-star with loops and repeats", 4, {{0, 1}, {0, 2}, {0, 2}, {1, 1}}, {{3, 1}, {1, 2}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const g = testing::make_graph(c.n, c.edges);
    auto r = run_census(testing::full_view(g), triad_params(1000, 0, 0));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    Counts want{};
    for (auto [k, x] : c.nonzero) want[k] = x;
    double const n = static_cast<double>(c.n);
    // The empty triads are what remains of all n(n-1)(n-2)/6 triples. For the out-star that is 4 -
    // 1 - 2 = 1.
    double rest = c.n < 3 ? 0 : n * (n - 1) * (n - 2) / 6;
    for (auto [k, x] : c.nonzero) rest -= x;
    want[0] = rest;
    EXPECT_EQ(counts_of(*r), want);
    EXPECT_EQ(testing::stat_of(*r, "exact"), 1);
    // The limit of 1000 is above each edge count here, so the exact method has to be the one
    // reported.
    EXPECT_EQ(r->meta.algorithm, "Batagelj–Mrvar exact census");
  }
}

TEST(Triads, ExactCensusMatchesEveryTriple) {
  for (auto [n, m, seed, directed] : {std::tuple{30u, 120u, 1u, true}, std::tuple{25u, 300u, 2u, true},
                                      std::tuple{30u, 90u, 3u, false}}) {
    auto const g = testing::random_graph(n, m, seed, directed);
    std::vector<bool> all(n, true), part(n, true);
    // Every third node, starting at 0, leaves the scope: 20 of 30 nodes stay, or 16 of 25.
    for (std::uint32_t v = 0; v < n; v += 3) part[v] = false;
    std::vector<std::uint32_t> kept;
    for (std::uint32_t v = 0; v < n; ++v)
      if (part[v]) kept.push_back(v);
    for (auto scoped : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << " " << m << " " << directed << " " << scoped);
      auto const view = scoped ? testing::scoped_view(g, kept) : testing::full_view(g);
      auto r = run_census(view, triad_params(1 << 20, 0, 0));
      ASSERT_TRUE(r.has_value());
      auto const got = counts_of(*r);
      EXPECT_EQ(got, brute_force(g, scoped ? part : all));
      double const a = static_cast<double>(scoped ? kept.size() : n);
      double sum = 0;
      for (auto x : got) sum += x;
      // Each in-scope triple falls into exactly one class, so the counts add up to the number of
      // triples, for example 1140 for 20 nodes. Whole numbers of this size are exact in a double,
      // which is why plain equality works.
      EXPECT_EQ(sum, a * (a - 1) * (a - 2) / 6);
      if (!directed) {
        // These are the classes with at least one asymmetric pair. Undirected links are always
        // mutual, which leaves only classes 0, 2, 10 and 15.
        for (std::size_t k : {1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}) EXPECT_EQ(got[k], 0) << kTriadClassNames[k];
      }
    }
  }
}

TEST(Triads, SampledCensusEstimatesTheExactOne) {
  auto const g = testing::random_graph(300, 3000, 8);
  auto const view = testing::full_view(g);
  auto exact = run_census(view, triad_params(1 << 20, 0, 0));
  // A limit of 100 against 3000 edges forces the sampled method, while the run above stays exact.
  auto sampled = run_census(view, triad_params(100, 200000, 0, 3));
  ASSERT_TRUE(exact && sampled);
  EXPECT_EQ(testing::stat_of(*sampled, "exact"), 0);
  EXPECT_EQ(sampled->meta.algorithm, "wedge-sampled census (connected classes), exact one-pair classes");
  auto const want = counts_of(*exact), got = counts_of(*sampled);
  auto const rows = testing::table_numbers(*sampled, "census");
  for (std::size_t k = 0; k < kTriadClasses; ++k) {
    // Row k of the census table belongs to class k, and column 2 holds the standard error of its
    // count.
    double const se = rows[k][2];
    if (k == 1 || k == 2) {
      EXPECT_EQ(got[k], want[k]) << kTriadClassNames[k];  // exact one-pair classes
      EXPECT_EQ(se, 0);
    } else {
      // A fixed seed makes this repeatable, and five standard errors leave room for ordinary
      // sampling noise. The 1e-9 covers rounding when the error is 0 or close to it.
      EXPECT_LE(std::abs(got[k] - want[k]), 5 * se + 1e-9) << kTriadClassNames[k] << " se " << se;
    }
  }
  // The same seed gives the same estimate on one thread.
  auto again = run_census(view, triad_params(100, 200000, 0, 3), 1);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(counts_of(*again), got);

  auto refused = run_census(view, triad_params(100, 1000, 3));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "validation error: null z-scores need the exact census: scope the view below `exact-limit` edges");
}

TEST(Triads, ReplicasAndZScores) {
  auto const g = testing::random_graph(40, 200, 4);
  auto const view = testing::full_view(g);
  auto none = run_census(view, triad_params(1 << 20, 0, 0));
  ASSERT_TRUE(none.has_value());
  for (auto const& [name, stat] : none->meta.stats) EXPECT_FALSE(stat.null.has_value()) << name;
  // The text after the last bar is the final column, which must be null when no replicas were
  // asked for.
  for (auto const& row : testing::table_row_texts(*none, "census")) EXPECT_EQ(row.substr(row.rfind('|')), "|null");

  auto one = run_census(view, triad_params(1 << 20, 0, 1));
  ASSERT_TRUE(one.has_value());
  for (std::size_t k = 0; k < kTriadClasses; ++k) {
    auto const& null = one->meta.stats.at("t" + std::string(kTriadClassNames[k])).null;
    ASSERT_TRUE(null.has_value());
    EXPECT_EQ(null->model, "degree-preserving swaps");
    EXPECT_EQ(null->sd, 0);
    EXPECT_TRUE(std::isnan(null->z));  // one replica has no spread: z is undefined
  }
  // Replicas keep the dyads: the linked pairs stay linked in number.
  auto many = run_census(view, triad_params(1 << 20, 0, 6), 8);
  // One replica at a time: room for one replica and the six censuses.
  auto single = run_census(view, triad_params(1 << 20, 0, 6), 1, 80 * 200 + 24 * 40 + 4096);
  // The second run has 80 * 200 + 24 * 40 + 4096 = 21056 bytes and one thread. A smaller budget
  // may change how many replicas are held at once, but not the results.
  ASSERT_TRUE(many && single);
  // The same statistics, an undefined z (NaN: t300 never varies) alike.
  ASSERT_EQ(many->meta.stats.size(), single->meta.stats.size());
  // NaN differs from itself under ==, so two undefined values need their own test. If only one
  // side is NaN, the answer is false.
  auto same = [](double x, double y) { return std::isnan(x) ? std::isnan(y) : x == y; };
  for (auto const& [name, x] : many->meta.stats) {
    auto const& y = single->meta.stats.at(name);
    EXPECT_TRUE(same(x.value, y.value)) << name;
    ASSERT_EQ(x.null.has_value(), y.null.has_value()) << name;
    if (!x.null) continue;
    EXPECT_TRUE(same(x.null->mean, y.null->mean) && same(x.null->sd, y.null->sd) && same(x.null->z, y.null->z))
        << name;
  }
  // A class that varies between replicas shows that the comparison above covered real spread and
  // not only constants.
  EXPECT_GT(many->meta.stats.at("t021C").null->sd, 0);

  // The first case is too small for the replicas' working memory. The second has four billion
  // replicas against 2^32 bytes, about one byte each, so the array of their counts is refused. The
  // label tells the two refusals apart.
  for (auto [replicas, budget, label] : {std::tuple{6ull, 6000ull, "triad census replicas"},
                                         std::tuple{4000000000ull, 1ull << 32, "triad census replica counts"}}) {
    auto refused = run_census(view, triad_params(1 << 20, 0, replicas), 8, budget);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().display().find(label), std::string::npos) << refused.error().display();
  }

  // Undirected: every linked pair is mutual, in the census and its replicas.
  auto const u = testing::random_graph(40, 150, 6, false);
  auto und = run_census(testing::full_view(u), triad_params(1 << 20, 0, 4));
  ASSERT_TRUE(und.has_value());
  for (std::size_t k = 0; k < kTriadClasses; ++k) {
    auto const name = std::string(kTriadClassNames[k]);
    // The middle digit counts asymmetric pairs, so only names with a 0 there can occur.
    bool const possible = name == "003" || name == "102" || name == "201" || name == "300";
    auto const& stat = und->meta.stats.at("t" + name);
    if (!possible) {
      EXPECT_EQ(stat.value, 0) << name;
    }
    if (!possible) {
      // Counts can't be negative, so a mean of 0 means that none of the four replicas produced an
      // asymmetric pair.
      EXPECT_EQ(stat.null->mean, 0) << name;
    }
  }
}

TEST(Triads, Cancellation) {
  auto const g = testing::random_graph(40, 200, 4);
  // The three settings reach the exact census, the sampled one (200 edges against a limit of 10)
  // and the exact one with replicas. Each must report a cancellation requested before it starts.
  for (auto params : {triad_params(1 << 20, 0, 0), triad_params(10, 1000, 0), triad_params(1 << 20, 0, 2)}) {
    testing::AdapterCall call;
    call.params = params;
    call.cancel();
    auto r = call(&run_triads, testing::full_view(g));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Cancelled);
  }
}

}  // namespace
}  // namespace orbel::analysis
