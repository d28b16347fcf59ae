/*
 * Builds quadtrees on the GPU and checks them against a sequential rebuild on the CPU. Points and
 * masses go up through build_on_gpu, build_quadtree runs, and read_tree copies the results back
 * for expect_tree_matches. The reference tree starts from the sorted keys, positions and masses
 * the GPU itself produced, so it says nothing about the sort; that is compared with the original
 * input first. The cell arrays share one index, and each level is a contiguous range of it given
 * by a base and a cell count. Other tests cover coinciding, massless and non-finite points, growth
 * of the cell capacity and a refused capacity.
 */
#include "gpu/quadtree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gpu/buffer.hpp"
#include "gpu_support.hpp"

namespace orbel::gpu {
namespace {

using U4 = std::array<std::uint32_t, 4>;
using F4 = std::array<float, 4>;
using F2 = std::array<float, 2>;

// Keeps the top 2 * l bits, two per tree level: at l = 1 the shift is 30 and one of four quadrants
// remains. Level 0 is answered separately because shifting a 32-bit value by 32 is undefined.
std::uint32_t prefix(std::uint32_t code, std::uint32_t l) { return l == 0 ? 0 : code >> (32 - 2 * l); }

// Gathers the even-numbered bits of a code into its low 16 bits, halving the gaps at each step.
// For code 13 (binary 1101) bits 0 and 2 give 3; passing code >> 1 picks the odd bits instead and
// gives 2.
std::uint32_t compact(std::uint32_t v) {
  v &= 0x55555555u;
  v = (v | (v >> 1)) & 0x33333333u;
  v = (v | (v >> 2)) & 0x0F0F0F0Fu;
  v = (v | (v >> 4)) & 0x00FF00FFu;
  v = (v | (v >> 8)) & 0x0000FFFFu;
  return v;
}

// What the GPU left behind, read back.
struct GpuTree {
  // Lower corner in elements 0 and 1, side of the square in element 2.
  F4 bb{};
  // Both run in sorted order: order[k] is the input index of the point whose code is keys[k].
  std::vector<std::uint32_t> keys, order;
  std::vector<F2> spos;
  std::vector<float> smass;
  // First point, point count, first child, child count. Points are positions in the sorted order,
  // and a child count of 0 marks a leaf.
  std::vector<U4> cell_b;
  // Centre of mass x and y, mass, cell width.
  std::vector<F4> cell_a;
  // Lower corner of the cell.
  std::vector<F2> cell_o;
};

// `cells` is the number of cells in use, not the capacity, so unused records at the end are not
// read. The sorted keys and indices are expected in side 0 of their buffer pairs.
GpuTree read_tree(GpuThreadContext const& tc, SolverBuffers const& b, std::uint32_t cells) {
  GpuTree t;
  t.bb = read_back_as<F4>(tc, b.bb, 1).value()[0];
  t.keys = read_back_as<std::uint32_t>(tc, b.keys[0], b.n).value();
  t.order = read_back_as<std::uint32_t>(tc, b.vals[0], b.n).value();
  t.spos = read_back_as<F2>(tc, b.spos, b.n).value();
  t.smass = read_back_as<float>(tc, b.smass, b.n).value();
  t.cell_b = read_back_as<U4>(tc, b.cell_b, cells).value();
  t.cell_a = read_back_as<F4>(tc, b.cell_a, cells).value();
  t.cell_o = read_back_as<F2>(tc, b.cell_o, cells).value();
  return t;
}

// The tree the build's rules give for the sorted codes, positions and masses
// the GPU produced: cells level by level in point order, split when they
// hold more than 8 points above level 16, children at the runs of equal
// code prefixes, then masses and centres from the leaves up.
struct RefTree {
  std::vector<TreeLevel> levels;
  std::vector<U4> cell_b;
  std::vector<F4> cell_a;
  std::vector<F2> cell_o;
};

// Appends children at the end of the arrays while walking one level, so the next level is one
// contiguous range that starts where this one ends. A second pass then fills masses and centres,
// deepest level first.
RefTree reference_tree(GpuTree const& g) {
  RefTree r;
  auto const n = static_cast<std::uint32_t>(g.keys.size());
  float const side = g.bb[2];
  r.levels.push_back({0, 1});
  r.cell_b.push_back({0, n, 0, 0});
  r.cell_o.push_back({g.bb[0], g.bb[1]});
  // Levels 0 to 15 may split. At level 16 the prefix already spans all 32 bits, so no further
  // split could separate points.
  for (std::uint32_t level = 0; level < 16; ++level) {
    TreeLevel const here = r.levels[level];
    std::uint32_t const nbase = here.base + here.ncells;
    for (std::uint32_t c = here.base; c < nbase; ++c) {
      // Copied out of the vector, because the push_back calls below can move its storage.
      std::uint32_t const first = r.cell_b[c][0], count = r.cell_b[c][1];
      if (count <= 8) continue;
      auto const first_child = static_cast<std::uint32_t>(r.cell_b.size());
      for (std::uint32_t k = first; k < first + count; ++k) {
        // Sorted keys put equal prefixes side by side, so each change of prefix starts a child and
        // empty quadrants get no cell. Testing k == first beforehand also avoids reading before
        // the array when k is 0.
        if (k == first || prefix(g.keys[k], level + 1) != prefix(g.keys[k - 1], level + 1)) {
          r.cell_b.push_back({k, 0, 0, 0});
          // Clearing the bits below the child's level leaves its lower corner on the grid. For
          // children of the root sh is 15, so ox and oy are each 0 or 32768.
          std::uint32_t const sh = 16 - (level + 1);
          std::uint32_t const ox = (compact(g.keys[k]) >> sh) << sh;
          std::uint32_t const oy = (compact(g.keys[k] >> 1) >> sh) << sh;
          // Dividing by 65535, not 65536, places the highest grid coordinate exactly on the far
          // edge of the box.
          r.cell_o.push_back({g.bb[0] + static_cast<float>(ox) * side / 65535.0f,
                              g.bb[1] + static_cast<float>(oy) * side / 65535.0f});
        }
        // The last cell is the child now being filled, since a new run was pushed just above.
        ++r.cell_b.back()[1];
      }
      r.cell_b[c][2] = first_child;
      r.cell_b[c][3] = static_cast<std::uint32_t>(r.cell_b.size()) - first_child;
    }
    auto const total = static_cast<std::uint32_t>(r.cell_b.size());
    // Nothing split on this level, so the tree ends here without recording an empty level.
    if (total == nbase) break;
    r.levels.push_back({nbase, total - nbase});
  }
  r.cell_a.assign(r.cell_b.size(), F4{});
  // Children lie one level below their parent, so going upwards means their cell_a entries are
  // ready when the parent needs them. The decrement inside the condition lets the unsigned counter
  // stop after level 0.
  for (std::size_t l = r.levels.size(); l-- > 0;) {
    // A cell at level l spans 2^(16 - l) grid steps: 65536 for the root, slightly more than the
    // box side, and one step at level 16.
    float const width = static_cast<float>(1u << (16 - l)) * side / 65535.0f;
    for (std::uint32_t c = r.levels[l].base; c < r.levels[l].base + r.levels[l].ncells; ++c) {
      U4 const b = r.cell_b[c];
      // The sums use double, which keeps rounding in the reference far below the 1e-5 tolerance of
      // the comparison.
      double m = 0, sx = 0, sy = 0;
      if (b[3] == 0) {
        for (std::uint32_t j = b[0]; j < b[0] + b[1]; ++j) {
          m += g.smass[j];
          sx += double(g.smass[j]) * g.spos[j][0];
          sy += double(g.smass[j]) * g.spos[j][1];
        }
      } else {
        // Each child counts as one point at its centre of mass. A massless child adds nothing,
        // wherever its centre was put.
        for (std::uint32_t ch = b[2]; ch < b[2] + b[3]; ++ch) {
          m += r.cell_a[ch][2];
          sx += double(r.cell_a[ch][2]) * r.cell_a[ch][0];
          sy += double(r.cell_a[ch][2]) * r.cell_a[ch][1];
        }
      }
      F2 const o = r.cell_o[c];
      // Without the test a massless cell would divide 0 by 0; it takes the middle of its square
      // instead.
      r.cell_a[c] = m > 0 ? F4{float(sx / m), float(sy / m), float(m), width}
                          : F4{o[0] + 0.5f * width, o[1] + 0.5f * width, 0.0f, width};
    }
  }
  return r;
}

// The tolerance is 1e-5 of the expected value or of `scale`, whichever is larger. With scale 100 a
// coordinate near 0 may be off by 0.001; with scale 0 an expected 0 must be met exactly. A NaN on
// either side fails.
bool near(float got, float want, float scale) {
  return std::abs(got - want) <= 1e-5f * std::max(std::abs(want), scale);
}

// The GPU tree against the reference, and the sort behind it against the
// input: sorted keys ascending, equal keys in input order, each key the
// code of its own point (within one grid step of the CPU's quantisation).
void expect_tree_matches(GpuTree const& g, std::vector<F2> const& pos, std::vector<float> const& mass,
                         std::vector<TreeLevel> const& levels, std::string const& what) {
  SCOPED_TRACE(what);
  std::size_t const n = pos.size();
  // A failed ASSERT leaves only this function, so the calling test still continues with its next
  // case.
  ASSERT_EQ(g.keys.size(), n);
  // Counts how often each input index appears. With n entries in range and every count equal to 1,
  // the order is a permutation.
  std::vector<std::uint32_t> seen(n, 0);
  float const s = 65535.0f / g.bb[2];
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t const i = g.order[k];
    // Must come before i is used to index seen, pos and mass.
    ASSERT_LT(i, n);
    ++seen[i];
    if (k > 0) {
      ASSERT_LE(g.keys[k - 1], g.keys[k]) << k;
      // Input indices that rise within a run of equal keys show that the sort was stable.
      if (g.keys[k - 1] == g.keys[k]) { ASSERT_LT(g.order[k - 1], i) << k; }
    }
    // Exact comparison, because sorting only moves these values and computes nothing.
    EXPECT_EQ(g.spos[k], pos[i]);
    EXPECT_EQ(g.smass[k], mass[i]);
    for (int axis = 0; axis < 2; ++axis) {
      // Recomputes the grid coordinate, clamped to 0 … 65535. Axis 0 sits in the even bits of the
      // key and axis 1 in the odd bits, hence the shift by `axis` before compact.
      double const t = std::floor(std::max(0.0, double(pos[i][axis] - g.bb[axis]) * s));
      double const want = std::min(t, 65535.0);
      double const got = compact(g.keys[k] >> axis);
      EXPECT_LE(std::abs(got - want), 1.0) << "point " << i << " axis " << axis;
    }
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](std::uint32_t c) { return c == 1; }));

  RefTree const r = reference_tree(g);
  // Levels and array sizes have to agree before the loop below may index both trees with the same
  // c.
  ASSERT_EQ(levels, r.levels);
  ASSERT_EQ(g.cell_b.size(), r.cell_b.size());
  float const side = g.bb[2];
  for (std::size_t c = 0; c < r.cell_b.size(); ++c) {
    // Ranges and child links are integers derived from the keys, so they must be identical, while
    // the float fields get a tolerance.
    ASSERT_EQ(g.cell_b[c], r.cell_b[c]) << "cell " << c;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(near(g.cell_o[c][i], r.cell_o[c][i], side)) << "cell " << c;
    for (int i : {0, 1, 3}) EXPECT_TRUE(near(g.cell_a[c][i], r.cell_a[c][i], side)) << "cell " << c << " field " << i;
    // Scale 0 makes the mass check purely relative, so a massless cell must hold exactly 0.
    EXPECT_TRUE(near(g.cell_a[c][2], r.cell_a[c][2], 0.0f)) << "cell " << c << " mass";
  }
}

// `tree` keeps its empty defaults when the build returns no levels.
struct Built {
  QuadtreeBuild build;
  GpuTree tree;
};

// Uploads the points to side `cur` and builds; optionally starts with a
// larger cell capacity.
Built build_on_gpu(GpuThreadContext const& tc, GpuBarnesHutSolver const& solver, std::vector<F2> const& pos,
                   std::vector<float> const& mass, std::uint32_t cur = 0, std::uint32_t capacity = 0) {
  // Positions are uploaded as x, y, x, y.
  std::vector<float> flat;
  for (auto const& p : pos) flat.insert(flat.end(), {p[0], p[1]});
  auto b = SolverBuffers::create(tc, pos.size(), cur == 0 ? std::span<float const>(flat) : std::span<float const>(),
                                 {}, State{});
  // EXPECT is used throughout because ASSERT needs a function returning void, and this one returns
  // a value.
  EXPECT_TRUE(b.has_value());
  // SolverBuffers::create got an empty span in this case, so side 1 is written here, before the
  // build reads it.
  if (cur == 1) { EXPECT_TRUE(b->pos[1].write(tc, 0, std::as_bytes(std::span(flat))).has_value()); }
  if (capacity != 0) { EXPECT_TRUE(b->resize_cells(tc, capacity).has_value()); }
  auto m = Buffer::create_from<float>(tc, BufferUsage::Storage, mass, "mass");
  EXPECT_TRUE(m.has_value());
  auto built = build_quadtree(solver, *b, *m, cur);
  EXPECT_TRUE(built.has_value()) << built.error().display();
  Built out{*built, {}};
  if (!built->levels.empty()) {
    // The last level ends where the used cells end, so base + ncells is the total over all levels.
    std::uint32_t const cells = built->levels.back().base + built->levels.back().ncells;
    out.tree = read_tree(tc, *b, cells);
  }
  return out;
}

// A braced list is evaluated left to right, so x is drawn before y and a given generator state
// yields the same points.
std::vector<F2> random_points(std::size_t n, std::mt19937& rng, float lo = -50.0f, float hi = 50.0f) {
  std::uniform_real_distribution<float> u(lo, hi);
  std::vector<F2> out(n);
  for (auto& p : out) p = {u(rng), u(rng)};
  return out;
}

// `clusters` groups of `per` points at one position each: every group is a
// chain of single children down to level 16.
std::vector<F2> clustered(std::size_t clusters, std::size_t per, std::mt19937& rng) {
  // The chains need `per` above 8; a smaller group could end in a leaf earlier. Shuffling scatters
  // each group, so the sort has to bring it together again.
  std::vector<F2> out;
  for (F2 const& p : random_points(clusters, rng))
    for (std::size_t i = 0; i < per; ++i) out.push_back(p);
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

TEST(GpuQuadtree, MatchesTheReferenceTree) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::mt19937 rng(3);
  struct Case {
    std::string what;
    std::vector<F2> pos;
    std::vector<float> mass;
    // Which of the two position buffers holds the input.
    std::uint32_t cur;
  };
  std::vector<Case> cases;
  {
    auto pos = random_points(20000, rng);
    std::vector<float> mass(pos.size());
    for (auto& m : mass) m = 1.0f + static_cast<float>(rng() % 7);
    cases.push_back({"random points", pos, mass, 0});
  }
  {
    // Some points a thousandth of a grid step apart: equal codes.
    auto pos = random_points(300, rng, 0.0f, 1.0f);
    // One grid step is about 1.5e-5 here, far more than the shift. From x = 0.5 upwards
    // neighbouring floats are about 6e-8 apart, so the sum rounds back to x and the two points
    // coincide.
    for (std::size_t i = 0; i < 100; ++i) pos.push_back({pos[i][0] + 1e-9f, pos[i][1]});
    // This case also builds from position side 1; the others use side 0.
    cases.push_back({"equal codes", pos, std::vector<float>(pos.size(), 1.0f), 1});
  }
  {
    // Massless points on the left half: their cells are centred on their middles.
    auto pos = random_points(3000, rng);
    std::vector<float> mass(pos.size());
    for (std::size_t i = 0; i < pos.size(); ++i) mass[i] = pos[i][0] < 0 ? 0.0f : 2.0f;
    cases.push_back({"massless cells", pos, mass, 0});
  }
  // 200 groups of 12 give the 2400 masses. Since 12 exceeds 8, the groups keep splitting down to
  // level 16.
  cases.push_back({"clusters", clustered(200, 12, rng), std::vector<float>(2400, 1.0f), 0});
  for (auto const& c : cases) {
    Built const b = build_on_gpu(tc, *solver, c.pos, c.mass, c.cur);
    ASSERT_TRUE(std::holds_alternative<BudgetFits>(b.build.check)) << c.what;
    expect_tree_matches(b.tree, c.pos, c.mass, b.build.levels, c.what);
    // Every leaf holds at most 8 points, or lies at level 16.
    for (std::size_t l = 0; l < b.build.levels.size(); ++l)
      for (std::uint32_t i = 0; i < b.build.levels[l].ncells; ++i) {
        U4 const cell = b.tree.cell_b[b.build.levels[l].base + i];
        if (cell[3] == 0) { EXPECT_TRUE(cell[1] <= 8 || l == 16) << c.what << " level " << l; }
      }
  }
}

TEST(GpuQuadtree, EqualCodesShareOneLeafAndAMasslessCellIsCentredOnItsMiddle) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::mt19937 rng(9);
  auto pos = random_points(2000, rng, 0.0f, 1.0f);
  std::vector<float> mass(pos.size(), 0.0f);
  Built const b = build_on_gpu(tc, *solver, pos, mass);
  // kTreeNone marks points no leaf has claimed yet; one left over fails in the second loop.
  std::vector<std::uint32_t> leaf_of(pos.size(), kTreeNone);
  for (std::size_t c = 0; c < b.tree.cell_b.size(); ++c) {
    U4 const cell = b.tree.cell_b[c];
    if (cell[3] != 0) continue;
    for (std::uint32_t j = cell[0]; j < cell[0] + cell[1]; ++j) leaf_of[j] = static_cast<std::uint32_t>(c);
    F4 const a = b.tree.cell_a[c];
    F2 const o = b.tree.cell_o[c];
    EXPECT_EQ(a[2], 0.0f);
    EXPECT_TRUE(near(a[0], o[0] + 0.5f * a[3], 1.0f) && near(a[1], o[1] + 0.5f * a[3], 1.0f)) << "cell " << c;
  }
  for (std::size_t k = 0; k < pos.size(); ++k) {
    ASSERT_NE(leaf_of[k], kTreeNone) << "point " << k << " is in no leaf";
    // Equal codes are adjacent after the sort, so comparing neighbours covers a run of any length.
    if (k > 0 && b.tree.keys[k] == b.tree.keys[k - 1]) { EXPECT_EQ(leaf_of[k], leaf_of[k - 1]); }
  }
}

TEST(GpuQuadtree, DegenerateInputs) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  struct Case {
    std::string what;
    std::size_t n;
    F2 at;
    std::size_t levels;      // tree levels
    std::uint64_t reads;     // level read-backs
  };
  // All at one position: a chain of single children to level 16, where one
  // leaf holds every point. Up to 8 points: the root is a leaf and the first
  // read-back counts no children.
  Case const cases[] = {{"one position", 1000, {3.0f, -2.0f}, 17, 16},
                        {"one point", 1, {1.0f, 1.0f}, 1, 1},
                        {"eight points", 8, {0.0f, 0.0f}, 1, 1}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<F2> pos(c.n, c.at);
    std::vector<float> mass(c.n, 0.5f);
    // Counts accumulate in the solver shared by the cases, so they are cleared before each build.
    solver->reset_counts();
    Built const b = build_on_gpu(tc, *solver, pos, mass);
    ASSERT_EQ(b.build.levels.size(), c.levels);
    EXPECT_EQ(solver->counts().read_backs, c.reads);
    // Coinciding points have no extent, yet the side comes out just above 1e-6, which keeps
    // divisions by it defined.
    EXPECT_FLOAT_EQ(b.tree.bb[2], 1.0e-6f * 1.0001f);
    for (std::size_t l = 0; l < c.levels; ++l) EXPECT_EQ(b.build.levels[l], (TreeLevel{std::uint32_t(l), 1}));
    // With one cell per level the cell index equals the level, so the leaf is the last cell and
    // cell l has l + 1 as its only child.
    U4 const leaf = b.tree.cell_b[c.levels - 1];
    EXPECT_EQ(leaf, (U4{0, std::uint32_t(c.n), 0, 0}));
    for (std::size_t l = 0; l + 1 < c.levels; ++l) EXPECT_EQ(b.tree.cell_b[l], (U4{0, std::uint32_t(c.n), std::uint32_t(l + 1), 1}));
    EXPECT_TRUE(std::all_of(b.tree.keys.begin(), b.tree.keys.end(), [](std::uint32_t k) { return k == 0; }));
    F4 const root = b.tree.cell_a[0];
    EXPECT_FLOAT_EQ(root[0], c.at[0]);
    EXPECT_FLOAT_EQ(root[1], c.at[1]);
    // 1000 points of mass 0.5 give 500.
    EXPECT_FLOAT_EQ(root[2], 0.5f * float(c.n));
    expect_tree_matches(b.tree, pos, mass, b.build.levels, c.what);
  }
}

// Non-finite coordinates must not send the kernels out of range: every
// point still ends in exactly one leaf, and the cells stay consistent.
TEST(GpuQuadtree, NonFinitePositionsStillGiveAWellFormedTree) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::mt19937 rng(8);
  auto pos = random_points(500, rng);
  pos[3] = {std::nanf(""), 1.0f};
  pos[40] = {INFINITY, -INFINITY};
  pos[41] = {2.0f, std::nanf("")};
  Built const b = build_on_gpu(tc, *solver, pos, std::vector<float>(pos.size(), 1.0f));
  ASSERT_TRUE(std::holds_alternative<BudgetFits>(b.build.check));
  ASSERT_FALSE(b.build.levels.empty());
  // Only the structure is checked: NaN equals nothing, so the value comparisons of
  // expect_tree_matches would fail here.
  std::vector<std::uint32_t> in_leaves(pos.size(), 0);
  for (std::size_t c = 0; c < b.tree.cell_b.size(); ++c) {
    U4 const cell = b.tree.cell_b[c];
    // Summed in 64 bits, because a corrupt 32-bit pair could wrap round and look valid. Passing
    // this also makes the loop over in_leaves stay in bounds.
    ASSERT_LE(std::uint64_t{cell[0]} + cell[1], pos.size()) << "cell " << c;
    if (cell[3] == 0) {
      for (std::uint32_t j = cell[0]; j < cell[0] + cell[1]; ++j) ++in_leaves[j];
    } else {
      ASSERT_LE(std::uint64_t{cell[2]} + cell[3], b.tree.cell_b.size()) << "cell " << c;
    }
  }
  EXPECT_TRUE(std::all_of(in_leaves.begin(), in_leaves.end(), [](std::uint32_t n) { return n == 1; }));
}

TEST(GpuQuadtree, DoublingTheCapacityGivesTheTreeOfALargerStart) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::mt19937 rng(21);
  // 1000 groups of 9 coinciding points need about 16 cells each, far more
  // than the 8596 cells a set of 9000 points starts with.
  auto const pos = clustered(1000, 9, rng);
  std::vector<float> mass(pos.size());
  for (auto& m : mass) m = 0.5f + static_cast<float>(rng() % 4);
  Built const grown = build_on_gpu(tc, *solver, pos, mass);
  EXPECT_GE(grown.build.restarts, 1u);
  std::uint32_t const cells = grown.build.levels.back().base + grown.build.levels.back().ncells;
  EXPECT_GT(cells, initial_cell_capacity(pos.size()));
  // Every level below the root has at most one cell per group, so the tree needs at most 16 * 1000
  // + 1 = 16001 cells. Four times 8596 is 34384, so this build never has to restart.
  Built const large = build_on_gpu(tc, *solver, pos, mass, 0, 4 * initial_cell_capacity(pos.size()));
  EXPECT_EQ(large.build.restarts, 0u);
  EXPECT_EQ(grown.build.levels, large.build.levels);
  EXPECT_EQ(grown.tree.cell_b, large.tree.cell_b);
  // Compared exactly, floats included: a restart must leave no trace in the result.
  EXPECT_EQ(grown.tree.cell_a, large.tree.cell_a);
  EXPECT_EQ(grown.tree.cell_o, large.tree.cell_o);
  expect_tree_matches(grown.tree, pos, mass, grown.build.levels, "doubled");
}

TEST(GpuQuadtree, ACapacityPastTheBindingLimitIsReportedNotBuilt) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  std::mt19937 rng(4);
  auto const pos = clustered(1000, 9, rng);
  std::uint64_t const start = initial_cell_capacity(pos.size());
  // The starting cell records fit exactly; their doubling does not.
  ComputeLimits limits = granted_compute_limits(tc);
  // A cell record of four 32-bit words takes 16 bytes. With a start of 8596 cells the limit is
  // 137536 bytes, while doubling would need 275072.
  limits.max_binding = 16 * start;
  auto solver = GpuBarnesHutSolver::create(tc, 1, limits);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::vector<float> flat;
  for (auto const& p : pos) flat.insert(flat.end(), {p[0], p[1]});
  auto b = SolverBuffers::create(tc, pos.size(), flat, {}, State{});
  ASSERT_TRUE(b.has_value());
  auto m = Buffer::create_from<float>(tc, BufferUsage::Storage, std::vector<float>(pos.size(), 1.0f), "mass");
  ASSERT_TRUE(m.has_value());
  auto built = build_quadtree(*solver, *b, *m, 0);
  // Exceeding the limit is not an error of the call: it succeeds and reports the refusal in
  // `check`, with no levels.
  ASSERT_TRUE(built.has_value()) << built.error().display();
  EXPECT_EQ(built->check, (BudgetCheck{BudgetTooLarge{"storage binding", 32 * start, 16 * start}}));
  EXPECT_TRUE(built->levels.empty());
  // The refusal comes before any resize, so the buffers keep their starting capacity.
  EXPECT_EQ(b->capacity, start);
  EXPECT_EQ(b->cell_a.size(), 16 * start);
}

}  // namespace
}  // namespace orbel::gpu
