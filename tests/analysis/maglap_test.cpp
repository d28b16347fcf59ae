// The magnetic Laplacian: pair weights and phases, the node limit, the
// Lanczos bounds, memory admission, thread-count independence,
// cancellation, and the eigenvalues against numpy's dense solver.

#include "analysis/maglap.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "python_peer.hpp"
#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;
using testing::stat_of;

TEST(Maglap, PairWeightsAndPhases) {
  double const q = 0.1, turn = 2 * std::numbers::pi * q;
  struct Case {
    char const* name;
    std::vector<Arc> arcs;
    double weight, phase;  // of H[0][1]; weight 0: no entry
  };
  Case const cases[] = {
      {"one arc", {{0, 1}}, 0.5, turn},
      {"two parallel arcs", {{0, 1}, {0, 1}}, 1.0, 2 * turn},
      {"one arc each way", {{0, 1}, {1, 0}}, 1.0, 0.0},
      {"against the row", {{1, 0}}, 0.5, -turn},
      {"a loop", {{0, 0}}, 0.0, 0.0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = build_magnetic_laplacian(2, c.arcs, q);
    if (c.weight == 0) {
      EXPECT_TRUE(l.column.empty());
      EXPECT_EQ(l.degree, (std::vector<double>{0, 0}));
      continue;
    }
    ASSERT_EQ(l.column, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_NEAR(std::abs(l.value[0]), c.weight, 1e-15);
    EXPECT_NEAR(std::arg(l.value[0]), c.phase, 1e-15);
    EXPECT_EQ(l.value[1], std::conj(l.value[0]));
    EXPECT_EQ(l.degree, (std::vector<double>{c.weight, c.weight}));
  }
  // Rows ascending by column whatever the order of the arcs.
  auto l = build_magnetic_laplacian(4, std::vector<Arc>{{3, 1}, {1, 0}, {2, 1}, {1, 3}}, q);
  EXPECT_EQ(std::vector<std::uint32_t>(l.column.begin() + static_cast<std::ptrdiff_t>(l.offsets[1]),
                                       l.column.begin() + static_cast<std::ptrdiff_t>(l.offsets[2])),
            (std::vector<std::uint32_t>{0, 2, 3}));
}

TEST(Maglap, NodeLimitStepsZeroAndAdmission) {
  auto big = make_graph(100'001, {});
  auto r = testing::rank_call("maglap", {{"steps", "2"}})(&run_maglap, full_view(big));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "validation error: the magnetic Laplacian prototype takes up to 100 000 nodes; this view has 100001 (scope it)");
  std::vector<std::uint32_t> keep(100'000);
  for (std::uint32_t v = 0; v < keep.size(); ++v) keep[v] = v + 1;
  r = testing::rank_call("maglap", {{"steps", "2"}})(&run_maglap, testing::scoped_view(big, keep));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(stat_of(*r, "nodes"), 100'000);
  auto re0 = column_of<double>(*r, "re0");
  EXPECT_TRUE(std::isnan(re0[0]));
  EXPECT_FALSE(std::isnan(re0[1]));

  // steps 0 would find no eigenpair and still complete: refused. Loops
  // count as arcs but stay out of the matrix.
  EXPECT_FALSE(resolve_params_from_texts(*registry_find("maglap"), std::vector<ParamText>{{"steps", "0"}}));
  auto g = make_graph(3, {{0, 1}, {1, 1}, {1, 2}});
  r = testing::rank_call("maglap", {{"steps", "1"}, {"eigenvectors", "1"}})(&run_maglap, full_view(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->meta.columns.size(), 3u);
  EXPECT_EQ(stat_of(*r, "arcs"), 3);
  EXPECT_EQ(stat_of(*r, "nodes"), 3);
  EXPECT_EQ(r->meta.summary.find("note"), nullptr);
  // No eigenvector asked runs for one, said in the note.
  r = testing::rank_call("maglap", {{"eigenvectors", "0"}})(&run_maglap, full_view(g));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  ASSERT_NE(r->meta.summary.find("note"), nullptr);
  EXPECT_EQ(*r->meta.summary.find("note")->as_string(), "`eigenvectors=0` is below 1: ran with 1");
  // More steps than nodes are cut to the nodes, said when the count was chosen.
  r = testing::rank_call("maglap", {{"steps", "50"}, {"eigenvectors", "1"}})(&run_maglap, full_view(g));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  ASSERT_NE(r->meta.summary.find("note"), nullptr);
  EXPECT_EQ(*r->meta.summary.find("note")->as_string(), "`steps=50` is more than the 3 nodes in view: Lanczos took 3 steps");

  // A budget below the reservation refuses before any Lanczos step.
  auto call = testing::rank_call("maglap");
  call.budget = core::MemoryBudget(maglap_reservation_bytes(3, 3, 120, 3) - 1);
  r = call(&run_maglap, full_view(g));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::AdmissionRefused));
  EXPECT_NE(r.error().display().find("magnetic Laplacian basis"), std::string::npos) << r.error().display();
  // S = 3 basis vectors, 3 eigenvectors and w over 3 nodes; T and Q; 3 columns of 3 values per eigenpair.
  EXPECT_EQ(maglap_reservation_bytes(3, 3, 120, 3), (3 + 3 + 1) * 3 * 16 + 2 * 9 * 8 + 3 * 3 * 24);
  EXPECT_EQ(maglap_reservation_bytes(~0ull, ~0ull, ~0ull, ~0ull), ~0ull);
}

TEST(Maglap, FewerPairsThanAskedWhenTheKrylovSpaceEnds) {
  // Two nodes: at most two Lanczos steps, so at most two eigenpairs.
  auto g = make_graph(2, {{0, 1}});
  auto r = testing::rank_call("maglap", {{"eigenvectors", "5"}, {"q", "0"}})(&run_maglap, full_view(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->meta.columns.size(), 6u);
  // q = 0: the ordinary Laplacian of one edge of weight 0.5: eigenvalues 0 and 1.
  EXPECT_NEAR(stat_of(*r, "eigenvalue0"), 0, 1e-12);
  EXPECT_NEAR(stat_of(*r, "eigenvalue1"), 1, 1e-12);
  EXPECT_EQ(r->meta.columns[0].name, "re0");
  EXPECT_EQ(r->meta.columns[2].name, "phase0");
}

TEST(Maglap, IdenticalOnOneThreadAndOnManyAndCancellable) {
  auto g = testing::random_graph(30'000, 90'000, 5);
  auto run = [&](std::size_t threads) {
    core::PrivatePool pool(threads);
    return pool.run([&] { return testing::rank_call("maglap", {{"steps", "12"}})(&run_maglap, full_view(g)); });
  };
  auto one = run(1), many = run(8);
  ASSERT_TRUE(one && many);
  ASSERT_EQ(one->meta.columns.size(), 9u);
  for (std::size_t i = 0; i < one->values.size(); ++i) EXPECT_EQ(one->values[i], many->values[i]) << i;
  EXPECT_EQ(one->meta.stats, many->meta.stats);

  auto call = testing::rank_call("maglap");
  call.cancel();
  auto r = call(&run_maglap, full_view(g));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
}

// The dense Hermitian L_q of the edge list (loops skipped, arcs counted per
// ordered pair) and its three lowest eigenvalues by numpy.linalg.eigh.
constexpr char kNumpyScript[] = R"PY(
import sys, math
import numpy as np
lines = open(sys.argv[1]).read().split("\n")
n, directed = map(int, lines[0].split())
q = 0.25
count = {}
for l in lines[1:]:
    if not l.strip():
        continue
    u, v = map(int, l.split())
    if u != v:
        count[(u, v)] = count.get((u, v), 0) + 1
L = np.zeros((n, n), dtype=complex)
for (u, v), m in count.items():
    if u > v and (v, u) in count:
        continue
    back = count.get((v, u), 0)
    s = (m + back) * 0.5
    phi = (m - back) * 2 * math.pi * q
    L[u, v] -= s * complex(math.cos(phi), math.sin(phi))
    L[v, u] -= s * complex(math.cos(phi), -math.sin(phi))
    L[u, u] += s
    L[v, v] += s
print(" ".join(repr(x) for x in np.linalg.eigh(L)[0][:3]))
)PY";

TEST(Maglap, NumpyPeerEigenvaluesOfTheDenseLaplacian) {
  if (!testing::python_module_available("numpy")) GTEST_SKIP() << "python3 with numpy is not installed; peer check skipped";
  for (std::uint64_t seed : {1, 2, 3}) {
    auto g = testing::random_graph(40, 160, seed);  // connected: distinct lowest eigenvalues
    std::istringstream peer(testing::run_python_peer(kNumpyScript, g, "orbel-maglap-peer"));
    auto r = testing::rank_call("maglap", {{"steps", "40"}})(&run_maglap, full_view(g));
    ASSERT_TRUE(r.has_value());
    for (int i = 0; i < 3; ++i) {
      double expected = std::nan("");
      peer >> expected;
      EXPECT_NEAR(stat_of(*r, "eigenvalue" + std::to_string(i)), expected, 1e-8) << seed << " " << i;
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
