// The layout quality metrics beside outside references run under Debian's
// python3: networkx ego graphs with a scipy k-d tree for neighbourhood
// preservation, scipy's spearmanr, and scikit-learn's silhouette_score.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "analysis/python_peer.hpp"
#include "core/random.hpp"
#include "layout/quality/global_agreement.hpp"
#include "layout/quality/neighbourhood.hpp"
#include "layout/quality/silhouette.hpp"
#include "quality_fixtures.hpp"

namespace orbel::layout {
namespace {

using analysis::testing::python_module_available;
using analysis::testing::run_python_peer;

// The argument must be a string literal, since the message is built by literal concatenation.
// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, before
// any work that needs the module.
#define REQUIRE_PEER(module)                                                                                   \
  if (!python_module_available(module))                                                                        \
  GTEST_SKIP() << "python module " module " is missing under /usr/bin/python3 (scripts/install-deps.sh installs it)"

// Positions as "x y" lines of shortest f32 texts; removed when the test ends.
class PositionsFile {
 public:
  // The name varies only with the process id, so two live objects in one process would share a
  // file; keep one at a time.
  explicit PositionsFile(std::vector<Point> const& p)
      : path_(std::filesystem::temp_directory_path() / fmt::format("orbel-quality-pos-{}.txt", ::getpid())) {
    // The stream closes when the constructor ends, so the text is flushed before a script opens
    // the file.
    std::ofstream f(path_);
    for (Point const& q : p) f << fmt::format("{} {}\n", q[0], q[1]);
  }
  ~PositionsFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Takes one word and leaves the rest of the line, so a caller can read the counts that follow.
// Python's repr prints enough digits to restore the same double.
double read_double(std::istream& in) {
  std::string word;
  in >> word;
  return word == "nan" ? NAN : std::stod(word);
}

TEST(QualityPeers, NeighbourhoodPreservationMatchesNetworkxAndScipyKdTree) {
  REQUIRE_PEER("networkx");
  REQUIRE_PEER("scipy");
  for (std::uint64_t seed : {1u, 2u}) {
    auto const g = testing::random_graph(300, 700, seed, true);
    // Random positions make equal distances unlikely, which matters because the grid and the k-d
    // tree need not break ties alike.
    auto const p = testing::random_positions(300, seed + 10);
    PositionsFile file(p);
    // Reads the node count and then one edge per line from argv[1] into an undirected graph, so
    // the metric must ignore edge direction to agree. The tree is asked for K + 1 points because a
    // node finds itself, and that hit is dropped. With K = 4 and 3 shared nodes the score is 3 /
    // (4 + 4 - 3) = 0.6. The output has one line per radius: mean, evaluated, isolated.
    std::string const script = R"(
import sys
import networkx as nx
import numpy as np
from scipy.spatial import cKDTree
lines = open(sys.argv[1]).read().split('\n')
n = int(lines[0].split()[0])
G = nx.Graph()
G.add_nodes_from(range(n))
for l in lines[1:]:
    if l.strip():
        s, t = map(int, l.split())
        G.add_edge(s, t)
pos = np.loadtxt(')" + file.path() + R"(', dtype=np.float32).reshape(n, 2).astype(np.float64)
tree = cKDTree(pos)
for r in (1, 2):
    total, evaluated, isolated = 0.0, 0, 0
    for v in range(n):
        S = set(nx.ego_graph(G, v, radius=r).nodes())
        S.discard(v)
        K = len(S)
        if K == 0:
            isolated += 1
            continue
        _, idx = tree.query(pos[v], k=K + 1)
        L = [int(i) for i in np.atleast_1d(idx) if int(i) != v and int(i) < n][:K]
        I = len(set(L) & S)
        total += I / (len(L) + K - I)
        evaluated += 1
    print(repr(total / evaluated) if evaluated else 'nan', evaluated, isolated)
)";
    std::istringstream out(run_python_peer(script, g, "orbel-quality-np"));
    std::array<std::uint32_t, 2> const radii{1, 2};
    // The script neither samples nor caps, so the sample of 1000 must stay above the 300 nodes and
    // the cap above the largest neighbourhood.
    auto r = measure_layout_quality(g.arrays(), p, radii, 1000, 1, 1000000, nullptr, testing::unlimited_budget());
    ASSERT_TRUE(r) << r.error().display();
    for (NpStats const& s : r->np) {
      double const want = read_double(out);
      std::uint64_t evaluated = 0, isolated = 0;
      out >> evaluated >> isolated;
      ASSERT_TRUE(out) << "no answer from the peer script";
      EXPECT_NEAR(s.mean, want, 1e-12) << "radius " << s.r;
      EXPECT_EQ(s.evaluated, evaluated);
      EXPECT_EQ(s.skipped_isolated, isolated);
    }
  }
}

TEST(QualityPeers, SpearmanMatchesScipySpearmanrWithTies) {
  REQUIRE_PEER("scipy");
  core::Xoshiro256 rng(5);
  for (std::uint64_t len : {7u, 100u, 2000u}) {
    std::vector<double> a(len), b(len);
    std::string pa, pb;
    for (std::size_t i = 0; i < len; ++i) {
      a[i] = static_cast<double>(rng.below(10));  // many ties
      // Halves are exact in binary, so equal sums tie exactly on both sides. Adding a[i]
      // correlates the two lists.
      b[i] = static_cast<double>(rng.below(25)) * 0.5 + a[i];
      pa += fmt::format("{},", a[i]);
      pb += fmt::format("{},", b[i]);
    }
    std::string const script = "import scipy.stats\nprint(repr(float(scipy.stats.spearmanr([" + pa + "], [" + pb +
                               "])[0])))\n";
    // The script carries its data inline and ignores the graph, so an empty one is passed.
    std::istringstream out(run_python_peer(script, testing::make_graph(0, {}), "orbel-quality-spearman"));
    double const want = read_double(out);
    ASSERT_TRUE(out) << "no answer from the peer script";
    EXPECT_NEAR(spearman_correlation(a, b), want, 1e-12) << "length " << len;
  }
}

TEST(QualityPeers, MeanSilhouetteMatchesScikitLearn) {
  REQUIRE_PEER("sklearn");
  core::Xoshiro256 rng(8);
  std::size_t const n = 240;
  std::vector<Point> p(n);
  std::vector<std::uint32_t> groups(n);
  std::string labels;
  for (std::size_t i = 0; i < n; ++i) {
    groups[i] = static_cast<std::uint32_t>(i % 4);
    // Puts the four groups in 5 x 5 squares whose corners are 6 apart, leaving a gap of 1. Group 3
    // starts at (6, 6), since 3 % 2 = 1 and 3 / 2 = 1.
    float const cx = static_cast<float>(groups[i] % 2) * 6.0f, cy = static_cast<float>(groups[i] / 2) * 6.0f;
    p[i] = {cx + static_cast<float>(rng.unit()) * 5.0f, cy + static_cast<float>(rng.unit()) * 5.0f};
    labels += fmt::format("{},", groups[i]);
  }
  PositionsFile file(p);
  std::string const script = "import numpy as np\nfrom sklearn.metrics import silhouette_score\npos = np.loadtxt('" +
                             file.path() +
                             "', dtype=np.float32).astype(np.float64)\nprint(repr(float(silhouette_score(pos, [" +
                             labels + "]))))\n";
  std::istringstream out(run_python_peer(script, testing::make_graph(0, {}), "orbel-quality-silhouette"));
  double const want = read_double(out);
  ASSERT_TRUE(out) << "no answer from the peer script";
  // The 3000 exceeds the 240 points, so the mean covers the same points as scikit-learn's, which
  // takes them all by default.
  EXPECT_NEAR(mean_silhouette(p, groups, 3000, 1), want, 1e-6);
}

}  // namespace
}  // namespace orbel::layout
