// Component packing as a picture shows it: a table of component-size
// families, each laid out by every algorithm through the program and fitted
// as `render` fits it (PNG and SVG legend, two canvas sizes). In the fit no
// node of one component comes closer than the node disc to another's, and
// small components keep their nodes apart, unless the layout shrank every
// component alike and said so; every component keeps its layout's drawing,
// brought to one spacing by its drawn area and packed by its shape, so its
// area follows its share of the nodes, a second large one gets the area per
// node the first gets, and components of one size get one area.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include "cli/headless/prepare.hpp"
#include "headless_fixture.hpp"
#include "run_fixture.hpp"
#include "near_pairs.hpp"

namespace orbel::cli::headless {
namespace {

namespace fs = std::filesystem;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct Family {
  std::string label;
  std::uint32_t nodes = 0;
  Edges edges;
  std::vector<std::uint32_t> component;  // per node, 0 the largest; isolated nodes have their own
  std::vector<bool> isolated;            // per node
};

struct Lcg {
  std::uint64_t s;
  std::uint32_t next(std::uint32_t bound) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((s >> 33) % bound);
  }
};

// A component of n nodes: a grid about as wide as tall with a chord every
// seventh node for large ones, a random tree with a few chords for small ones.
void add_component(Family& f, std::uint32_t n, Lcg& rng) {
  std::uint32_t const b = f.nodes;
  std::uint32_t const label = f.component.empty() ? 0 : f.component.back() + 1;
  if (n >= 200) {
    auto const w = static_cast<std::uint32_t>(std::ceil(std::sqrt(double(n))));
    for (std::uint32_t v = 0; v < n; ++v) {
      if ((v + 1) % w != 0 && v + 1 < n) f.edges.push_back({b + v, b + v + 1});
      if (v + w < n) f.edges.push_back({b + v, b + v + w});
      if (v % 7 == 0 && v + 3 * w + 1 < n) f.edges.push_back({b + v, b + v + 3 * w + 1});
    }
  } else {
    for (std::uint32_t v = 1; v < n; ++v) f.edges.push_back({b + rng.next(v), b + v});
    for (std::uint32_t k = 0; k + 8 < n; k += 8) f.edges.push_back({b + rng.next(n), b + rng.next(n)});
  }
  for (std::uint32_t v = 0; v < n; ++v) f.component.push_back(label), f.isolated.push_back(n == 1);
  f.nodes += n;
}

Family family(std::string label, std::vector<std::uint32_t> sizes) {
  Family f{std::move(label), 0, {}, {}, {}};
  Lcg rng{7};
  std::stable_sort(sizes.begin(), sizes.end(), std::greater<>());
  for (auto n : sizes) add_component(f, n, rng);
  return f;
}

std::vector<std::uint32_t> repeat(std::vector<std::uint32_t> v, std::uint32_t n, std::uint32_t size) {
  v.insert(v.end(), n, size);
  return v;
}

std::vector<Family> families() {
  std::vector<Family> out;
  {
    std::vector<std::uint32_t> sizes;
    Lcg rng{3};
    for (int i = 0; i < 1000; ++i) sizes.push_back(20 + rng.next(41));
    out.push_back(family("1,000 components of 20-60", sizes));
  }
  out.push_back(family("two equal 3,000 + 1,000 small", [] {
    std::vector<std::uint32_t> s{3000, 3000};
    Lcg rng{5};
    for (int i = 0; i < 1000; ++i) s.push_back(2 + rng.next(7));
    return s;
  }()));
  out.push_back(family("three equal 2,000", {2000, 2000, 2000}));
  out.push_back(family("ten equal 600", repeat({}, 10, 600)));
  out.push_back(family("power-law sizes", [] {
    std::vector<std::uint32_t> s;
    for (std::uint32_t k = 1; k <= 2000; ++k) s.push_back(std::max<std::uint32_t>(2, std::uint32_t(4000.0 / std::pow(k, 1.3))));
    return s;
  }()));
  out.push_back(family("giant 5,000 + 1k isolated", repeat({5000}, 1000, 1)));
  out.push_back(family("giant 5,000 + 50k isolated", repeat({5000}, 50000, 1)));
  out.push_back(family("giant 5,000 + 3,000 pairs", repeat({5000}, 3000, 2)));
  out.push_back(family("5,000 + 2,500 + 500 small", [] {
    std::vector<std::uint32_t> s{5000, 2500};
    Lcg rng{9};
    for (int i = 0; i < 500; ++i) s.push_back(2 + rng.next(10));
    return s;
  }()));
  return out;
}

// The category of a node of component c: one of `kinds`, named "group k"
// or, with a longer `stem`, "{stem} k".
struct Naming {
  std::string stem = "group";
  std::uint32_t kinds = 6;
};

fs::path build_family(fs::path const& dest, Family const& f, Naming const& naming = {}) {
  testing::DrawFixture d;
  d.edges = f.edges;
  for (std::uint32_t v = 0; v < f.nodes; ++v)
    d.party.push_back(f.isolated[v] ? std::string("isolated")
                                    : fmt::format("{} {}", naming.stem, f.component[v] % naming.kinds));
  fs::path root = testing::build_draw_bundle(dest, d);
  // Communities for community-first: a small component is one, a large one
  // is cut into blocks of 500 nodes, an isolated node is its own.
  std::vector<std::uint32_t> labels(f.nodes);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> ids;
  std::vector<std::uint32_t> seen(f.component.back() + 1, 0);
  for (std::uint32_t v = 0; v < f.nodes; ++v) {
    std::uint32_t const c = f.component[v];
    auto const key = std::pair{c, seen[c]++ / 500};
    labels[v] = ids.try_emplace(key, std::uint32_t(ids.size())).first->second;
  }
  testing::store_partition(root, "leiden", std::move(labels));
  return root;
}

// The area of the points' convex hull grown by `r` on every side (the hull's
// area, its perimeter times r, and a disc of radius r): the area a
// component's drawing covers, with its nodes' room about its rim.
double grown_hull(std::vector<std::array<double, 2>> p, double r) {
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  auto cross = [](auto const& o, auto const& a, auto const& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  };
  std::vector<std::array<double, 2>> h(2 * p.size() + 1);
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, t = k + 1; p.size() > 1 && i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k > 1 ? k - 1 : k);
  double area = 0, perimeter = 0;
  for (std::size_t i = 0; h.size() > 1 && i < h.size(); ++i) {
    auto const& a = h[i];
    auto const& b = h[(i + 1) % h.size()];
    area += a[0] * b[1] - b[0] * a[1];
    perimeter += std::hypot(b[0] - a[0], b[1] - a[1]);
  }
  return std::abs(area) / 2 + perimeter * r + std::numbers::pi * r * r;
}

struct Measure {
  double closest_px = HUGE_VAL;  // over every pair of nodes
  std::uint64_t close_pairs = 0;  // closer than the disc
  double between_px = HUGE_VAL;  // nodes of two components
  double small_px = HUGE_VAL;    // nodes of one component of at most 60 nodes
  double named_px = HUGE_VAL;    // what the status names: two components, or one of at most 4,096 nodes but the largest
  double share0 = 0, node0 = 0, share1 = 0, node1 = 0;
  double over = 1, under = 1;  // max over components of 20+ nodes of area share over node share, and its inverse
  double scale_spread = 1;  // max over sizes of (largest / smallest) drawn area (`grown_hull`, half a disc)
  std::uint64_t under_legend = 0;
};

Measure measure(Family const& f, std::span<const std::array<float, 2>> pos, ResolvedCamera const& cam,
                CanvasSize canvas, CoveredCorner corner, double disc) {
  Measure m;
  double const z = cam.zoom;
  std::vector<std::array<double, 2>> px(f.nodes);
  for (std::uint32_t v = 0; v < f.nodes; ++v) {
    px[v] = {(pos[v][0] - cam.center[0]) * z + canvas.width / 2.0, canvas.height / 2.0 - (pos[v][1] - cam.center[1]) * z};
    if (px[v][0] < corner.right && px[v][1] < corner.bottom) ++m.under_legend;
  }
  std::uint32_t const comps = f.component.back() + 1;
  std::vector<std::uint32_t> size(comps, 0);
  for (auto c : f.component) ++size[c];
  test::each_near_pair(px, disc, [&](std::uint32_t u, std::uint32_t v, double d) {
    m.closest_px = std::min(m.closest_px, d);
    if (d < disc * (1 - 1e-3)) ++m.close_pairs;
    if (f.component[u] != f.component[v]) m.between_px = std::min(m.between_px, d);
    else if (size[f.component[u]] <= 60) m.small_px = std::min(m.small_px, d);
    if (f.component[u] != f.component[v] || (f.component[u] != 0 && size[f.component[u]] <= 4096))
      m.named_px = std::min(m.named_px, d);
  });
  // Drawn area: the box in pixels with half a disc around every node; the
  // isolated nodes, as one block, count as one component.
  std::vector<std::array<double, 4>> box(comps, {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL});
  std::array<double, 4> all{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (std::uint32_t v = 0; v < f.nodes; ++v) {
    auto& b = box[f.component[v]];
    b = {std::min(b[0], px[v][0]), std::min(b[1], px[v][1]), std::max(b[2], px[v][0]), std::max(b[3], px[v][1])};
    all = {std::min(all[0], px[v][0]), std::min(all[1], px[v][1]), std::max(all[2], px[v][0]), std::max(all[3], px[v][1])};
  }
  auto area = [&](std::array<double, 4> const& b) { return (b[2] - b[0] + disc) * (b[3] - b[1] + disc); };
  double const total = area(all);
  m.share0 = area(box[0]) / total, m.node0 = double(size[0]) / f.nodes;
  if (comps > 1 && size[1] > 1) m.share1 = area(box[1]) / total, m.node1 = double(size[1]) / f.nodes;
  for (std::uint32_t c = 0; c < comps; ++c) {
    if (size[c] < 20) continue;
    double const r = (area(box[c]) / total) / (double(size[c]) / f.nodes);
    m.over = std::max(m.over, r);
    m.under = std::max(m.under, 1 / r);
  }
  // Drawn area in pixels per component, compared among components of one
  // size: one rule gives every component room by its nodes, whatever its
  // drawing (edges drawn long or short, twins on one spot or apart).
  std::vector<std::vector<std::array<double, 2>>> points(comps);
  for (std::uint32_t v = 0; v < f.nodes; ++v) points[f.component[v]].push_back(px[v]);
  std::map<std::uint32_t, std::pair<double, double>> by_size;
  for (std::uint32_t c = 0; c < comps; ++c) {
    if (size[c] < 3) continue;
    double const a = grown_hull(points[c], disc / 2);
    auto [it, fresh] = by_size.try_emplace(size[c], a, a);
    it->second = {std::min(it->second.first, a), std::max(it->second.second, a)};
  }
  for (auto const& [s, mm] : by_size)
    if (mm.first > 0) m.scale_spread = std::max(m.scale_spread, mm.second / mm.first);
  return m;
}

// The fits `render` makes: PNG and SVG legend, two canvas sizes.
struct Fit {
  LegendLayout legend;
  CanvasSize canvas;
  char const* label;
};
constexpr Fit fits[] = {{LegendLayout::Raster, {1600, 1200}, "png 1600x1200"},
                        {LegendLayout::Svg, {1600, 1200}, "svg 1600x1200"},
                        {LegendLayout::Raster, {1920, 1080}, "png 1920x1080"},
                        {LegendLayout::Svg, {1920, 1080}, "svg 1920x1080"}};

struct Algorithm {
  char const* name;
  std::vector<std::string> extra;
};

TEST(ComponentPacking, EveryFamilyUnderEveryAlgorithmAtTheRenderFit) {
  testing::ScratchDir dir;
  Algorithm const algorithms[] = {{"multilevel", {}},
                                  {"snap-tfdp", {"--epochs", "40"}},
                                  {"graph-ne", {}},
                                  {"community-first", {}}};
  double const disc = 4.0;
  int k = 0;
  for (auto const& f : families()) {
    fs::path const root = build_family(dir.path() / fmt::format("f{}", k++), f);
    for (auto const& a : algorithms) {
      std::vector<std::string> words{"layout", root.string(), "--algorithm", a.name};
      words.insert(words.end(), a.extra.begin(), a.extra.end());
      auto ran = testing::run(words);
      ASSERT_EQ(ran.status, 0) << ran.err;
      bool const shrunk = ran.err.find("shrunk alike") != std::string::npos ||
                          ran.out.find("shrunk alike") != std::string::npos;
      for (auto const& fit : fits) {
        SCOPED_TRACE(fmt::format("{} / {} / {}", f.label, a.name, fit.label));
        auto prepared = prepare_view(root, HeadlessView{}, "color party", fit.canvas, RenderBudgets{}, false, fit.legend);
        ASSERT_TRUE(prepared) << prepared.error().text();
        CoveredCorner const corner = legend_corner(prepared->columns, fit.canvas, fit.legend);
        Measure const m = measure(f, *prepared->scene.positions, prepared->camera, fit.canvas, corner, disc);
        double const second = m.node1 > 0 && m.share0 > 0 ? (m.share1 / m.node1) / (m.share0 / m.node0) : 1.0;
        std::printf(
            "| %-30s | %-15s | %-13s | %7.2f | %8llu | %7.2f | %7.2f | %.3f / %.3f | %.3f / %.3f | %5.2f | %5.2f | %5.2f "
            "| %5.2f | %s\n",
            f.label.c_str(), a.name, fit.label, m.closest_px, (unsigned long long)m.close_pairs, m.between_px,
            m.small_px, m.share0, m.node0, m.share1, m.node1, m.over, m.under, second, m.scale_spread,
            shrunk ? "shrunk" : "");
        EXPECT_EQ(m.under_legend, 0u);
        if (!shrunk) {
          EXPECT_GE(m.between_px, disc * (1 - 1e-3)) << "nodes of two components";
          EXPECT_GE(m.small_px, disc * (1 - 1e-3)) << "nodes of one small component";
        }
        // Every component is brought to one spacing by its drawn area and
        // packed by its shape, so its area follows what it holds: no less
        // than a fifth of its share of the nodes (its box holds more than
        // its hull, and each node keeps other components as far as its
        // longest edge), and within 12 times it. The upper
        // bound is a component's own box against the density of the
        // whole: a small component whose solver left it loose (snap-tfdp at
        // 40 epochs draws some of 24-64 nodes at 1,000 px² a node) has a
        // box mostly empty, which the tighter the rest packs, the larger a
        // share of the whole it is.
        EXPECT_LE(m.over, 12.0) << "a component's area over its share of the nodes";
        EXPECT_LE(m.under, 5.0) << "a component's share of the nodes over its area";
        if (m.node1 >= 0.1) {
          // A second large component gets the area per node the first
          // gets, up to their shapes.
          EXPECT_GE(second, 1 / 1.6) << "the second component's area per node against the first's";
          EXPECT_LE(second, 1.6) << "the second component's area per node against the first's";
        }
        // Components of one size get one drawn area, up to the half disc
        // about their rims (a path laid straight has more rim than a disc).
        EXPECT_LE(m.scale_spread, 3.0) << "components of one size drawn over different areas";
      }
    }
  }
}

// Components as real networks have them: dense power-law ones (a hub-heavy
// preferential-attachment graph with closed triangles, whose layouts draw
// edges many times longer than their nodes stand apart) and
// community-structured ones (dense blocks joined by a few edges), of several
// sizes, beside the pairs, triangles, trees, paths and isolated nodes of
// co-authorship and infrastructure networks, and a family with no large
// component. Each component is generated from its own seed, so components
// of one kind, size and seed are identical.
enum class Kind { PowerLaw, Communities, Tree, Path, Cycle };

struct Part {
  Kind kind;
  std::uint32_t nodes;
  std::uint32_t count = 1;
  std::uint64_t seed = 1;  // components of one part share it: identical ones
};

// Preferential attachment with m edges per new node, each after the first
// closing a triangle with the previous target at probability 0.3.
void power_law_edges(Edges& e, std::uint32_t b, std::uint32_t n, std::uint32_t m, Lcg& rng) {
  std::vector<std::uint32_t> ends;
  std::vector<std::vector<std::uint32_t>> adj(n);
  auto link = [&](std::uint32_t u, std::uint32_t v) {
    if (u == v || std::find(adj[u].begin(), adj[u].end(), v) != adj[u].end()) return false;
    adj[u].push_back(v), adj[v].push_back(u), ends.push_back(u), ends.push_back(v), e.push_back({b + u, b + v});
    return true;
  };
  for (std::uint32_t v = 1; v <= m && v < n; ++v) link(v - 1, v);
  for (std::uint32_t v = m + 1; v < n; ++v) {
    std::uint32_t last = ends[rng.next(std::uint32_t(ends.size()))];
    link(v, last);
    for (std::uint32_t k = 1; k < m; ++k) {
      std::uint32_t t = ends[rng.next(std::uint32_t(ends.size()))];
      if (rng.next(10) < 3 && !adj[last].empty()) t = adj[last][rng.next(std::uint32_t(adj[last].size()))];
      if (link(v, t)) last = t;
    }
  }
}

// Blocks of about 250 nodes, each a random tree with five more edges a node
// inside it, joined by one edge in fifteen to another block.
void community_edges(Edges& e, std::uint32_t b, std::uint32_t n, Lcg& rng) {
  std::uint32_t const blocks = std::max(2u, n / 250);
  auto block_of = [&](std::uint32_t v) { return std::min(blocks - 1, v / (n / blocks)); };
  auto first = [&](std::uint32_t k) { return k * (n / blocks); };
  auto size = [&](std::uint32_t k) { return k + 1 == blocks ? n - first(k) : n / blocks; };
  for (std::uint32_t v = 1; v < n; ++v) {
    std::uint32_t const k = block_of(v), f = first(k);
    if (v > f) e.push_back({b + f + rng.next(v - f), b + v});
    else e.push_back({b + rng.next(v), b + v});  // a block's first node to an earlier block
    for (int j = 0; j < 5; ++j)
      if (std::uint32_t const w = f + rng.next(size(k)); w != v) e.push_back({b + v, b + w});
    if (rng.next(15) == 0) e.push_back({b + v, b + rng.next(n)});
  }
}

Family dense_family(std::string label, std::vector<Part> const& parts) {
  Family f{std::move(label), 0, {}, {}, {}};
  std::uint32_t next_label = 0;
  for (auto const& part : parts)
    for (std::uint32_t k = 0; k < part.count; ++k) {
      std::uint32_t const b = f.nodes, n = part.nodes;
      Lcg rng{part.seed * 1000 + (part.kind == Kind::Tree ? k : 0)};
      switch (part.kind) {
        case Kind::PowerLaw: power_law_edges(f.edges, b, n, n >= 100 ? 4 : 2, rng); break;
        case Kind::Communities: community_edges(f.edges, b, n, rng); break;
        case Kind::Tree:
          for (std::uint32_t v = 1; v < n; ++v) f.edges.push_back({b + rng.next(v), b + v});
          break;
        case Kind::Path:
        case Kind::Cycle:
          for (std::uint32_t v = 1; v < n; ++v) f.edges.push_back({b + v - 1, b + v});
          if (part.kind == Kind::Cycle && n > 2) f.edges.push_back({b, b + n - 1});
          break;
      }
      for (std::uint32_t v = 0; v < n; ++v) f.component.push_back(next_label), f.isolated.push_back(n == 1);
      f.nodes += n;
      ++next_label;
    }
  return f;
}

std::vector<std::pair<Family, std::vector<std::uint32_t>>> dense_families() {
  // The small components of real networks: pairs, triangles, trees, paths, cycles.
  auto small = [](std::uint32_t pairs, std::uint32_t triangles, std::uint32_t trees, std::uint32_t paths) {
    return std::vector<Part>{{Kind::Path, 2, pairs, 2}, {Kind::Cycle, 3, triangles, 3}, {Kind::Tree, 9, trees, 4},
                             {Kind::Path, 20, paths, 5}};
  };
  auto with = [](std::vector<Part> large, std::vector<Part> const& rest) {
    large.insert(large.end(), rest.begin(), rest.end());
    return large;
  };
  std::vector<std::pair<std::string, std::vector<Part>>> const specs = {
      {"power-law 2,500 + small + 400 isolated",
       with({{Kind::PowerLaw, 2500, 1, 11}}, with(small(150, 80, 40, 20), {{Kind::Path, 1, 400, 0}}))},
      {"two equal power-law 1,500 + 300 trees", with({{Kind::PowerLaw, 1500, 2, 12}}, small(0, 0, 300, 0))},
      {"communities 2,000 / 1,000 / 500 + pairs and triangles",
       with({{Kind::Communities, 2000, 1, 13}, {Kind::Communities, 1000, 1, 14}, {Kind::Communities, 500, 1, 15}},
            small(300, 200, 0, 0))},
      {"ten equal power-law 250 + small", with({{Kind::PowerLaw, 250, 10, 16}}, small(100, 60, 30, 10))},
      {"communities 3,000 + 60 power-law 60 + 1,500 isolated",
       with({{Kind::Communities, 3000, 1, 17}, {Kind::PowerLaw, 60, 60, 18}}, {{Kind::Path, 1, 1500, 0}})},
      {"none large: 40 power-law and 40 trees of 80",
       with({{Kind::PowerLaw, 80, 40, 19}, {Kind::Tree, 80, 40, 20}}, small(200, 0, 0, 0))},
  };
  std::vector<std::pair<Family, std::vector<std::uint32_t>>> out;
  for (auto const& [label, parts] : specs) {
    Family f = dense_family(label, parts);
    // Components of one part that are identical (all but trees, which draw
    // a tree of their own each) share a twin key.
    std::vector<std::uint32_t> twin;
    std::uint32_t key = 0;
    for (auto const& part : parts) {
      for (std::uint32_t k = 0; k < part.count; ++k) twin.push_back(part.kind == Kind::Tree ? ~0u : key);
      ++key;
    }
    out.emplace_back(std::move(f), std::move(twin));
  }
  return out;
}

// The pixels the layout's status gives for its closest nodes ("…, 2.25 px at
// 1600 × 1200 px, …"); NaN without one.
double status_px(std::string const& text) {
  auto const at = text.find(" px at 1600");
  if (at == std::string::npos) return NAN;
  auto start = text.rfind(' ', at - 1);
  return std::stod(text.substr(start + 1, at - start - 1));
}

// Each component's share of the drawn area against its share of the nodes:
// its box in the fit grown by a node's share of the picture (the side p at
// which the whole box holds p² per node), over the whole box so grown.
struct Shares {
  std::vector<double> ratio;  // per component: area share over node share
  std::vector<double> area;   // per component, px²
  std::vector<double> hull;   // per component, px²: its convex hull grown by p / 2 (`grown_hull`)
  std::vector<std::uint32_t> nodes;
};

Shares shares(Family const& f, std::span<const std::array<float, 2>> pos, double zoom) {
  std::uint32_t const comps = f.component.back() + 1;
  std::vector<std::array<double, 4>> box(comps, {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL});
  std::array<double, 4> all{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  Shares s;
  s.nodes.assign(comps, 0);
  for (std::uint32_t v = 0; v < f.nodes; ++v) {
    double const x = pos[v][0] * zoom, y = pos[v][1] * zoom;
    auto& b = box[f.component[v]];
    b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    all = {std::min(all[0], x), std::min(all[1], y), std::max(all[2], x), std::max(all[3], y)};
    ++s.nodes[f.component[v]];
  }
  double const p = std::sqrt((all[2] - all[0]) * (all[3] - all[1]) / f.nodes);
  auto area = [&](std::array<double, 4> const& b) { return (b[2] - b[0] + p) * (b[3] - b[1] + p); };
  std::vector<std::vector<std::array<double, 2>>> points(comps);
  for (std::uint32_t v = 0; v < f.nodes; ++v) points[f.component[v]].push_back({pos[v][0] * zoom, pos[v][1] * zoom});
  for (std::uint32_t c = 0; c < comps; ++c) {
    s.area.push_back(area(box[c]));
    s.hull.push_back(grown_hull(points[c], p / 2));
    s.ratio.push_back((area(box[c]) / area(all)) / (double(s.nodes[c]) / f.nodes));
  }
  return s;
}

// Under every algorithm and at every fit, each component of at least 1 % of
// the nodes gets an area share within a factor of two of its share of the
// nodes, whatever its edges' lengths, and identical components get equal
// areas; components stay a disc apart unless the layout said all were
// shrunk alike.
TEST(ComponentPacking, DenseComponentsGetTheRoomTheirNodesAsk) {
  testing::ScratchDir dir;
  Algorithm const algorithms[] = {{"graph-ne", {}},
                                  {"multilevel", {"--algorithm", "multilevel"}},
                                  {"snap-tfdp", {"--algorithm", "snap-tfdp", "--epochs", "40"}},
                                  {"community-first", {"--algorithm", "community-first"}}};
  double const disc = 4.0;
  int k = 0;
  for (auto const& [f, twin] : dense_families()) {
    fs::path const root = build_family(dir.path() / fmt::format("d{}", k++), f);
    for (auto const& a : algorithms) {
      std::vector<std::string> words{"layout", root.string()};
      words.insert(words.end(), a.extra.begin(), a.extra.end());
      auto ran = testing::run(words);
      ASSERT_EQ(ran.status, 0) << ran.err;
      bool const shrunk = ran.err.find("shrunk alike") != std::string::npos ||
                          ran.out.find("shrunk alike") != std::string::npos;
      for (auto const& fit : {fits[0], fits[3]}) {
        SCOPED_TRACE(fmt::format("{} / {} / {}", f.label, a.name, fit.label));
        auto prepared = prepare_view(root, HeadlessView{}, "color party", fit.canvas, RenderBudgets{}, false, fit.legend);
        ASSERT_TRUE(prepared) << prepared.error().text();
        CoveredCorner const corner = legend_corner(prepared->columns, fit.canvas, fit.legend);
        auto const& pos = *prepared->scene.positions;
        Measure const m = measure(f, pos, prepared->camera, fit.canvas, corner, disc);
        Shares const s = shares(f, pos, prepared->camera.zoom);
        double low = HUGE_VAL, high = 0, twins = 1;
        std::map<std::uint32_t, std::pair<double, double>> by_twin;
        for (std::size_t c = 0; c < s.ratio.size(); ++c) {
          if (s.nodes[c] * 100 < f.nodes) continue;
          low = std::min(low, s.ratio[c]), high = std::max(high, s.ratio[c]);
          if (twin[c] == ~0u) continue;
          auto [it, fresh] = by_twin.try_emplace(twin[c], s.hull[c], s.hull[c]);
          it->second = {std::min(it->second.first, s.hull[c]), std::max(it->second.second, s.hull[c])};
        }
        for (auto const& [key, mm] : by_twin) twins = std::max(twins, mm.second / mm.first);
        std::printf("| %-52s | %-15s | %-13s | largest %.3f of the area / %.3f of the nodes | %.2f … %.2f | twins %.2f | "
                    "between %.2f px | %s\n",
                    f.label.c_str(), a.name, fit.label, s.ratio[0] * s.nodes[0] / f.nodes, double(s.nodes[0]) / f.nodes,
                    low, high, twins, m.between_px, shrunk ? "shrunk" : "");
        EXPECT_EQ(m.under_legend, 0u);
        if (!shrunk) {
          EXPECT_GE(m.between_px, disc * (1 - 1e-3)) << "nodes of two components";
        } else if (fit.canvas.width == 1600 && fit.canvas.height == 1200) {
          // The status's figure is the closest pair of the nodes it names,
          // as this fit (the one it is given for) draws them.
          EXPECT_NEAR(status_px(ran.out + ran.err), m.named_px, 0.02) << ran.out << ran.err;
          EXPECT_LT(m.named_px, disc);
        }
        if (high > 0) {
          EXPECT_GE(low, 0.5) << "a component of 1 % of the nodes or more: area share over node share";
          EXPECT_LE(high, 2.0) << "a component of 1 % of the nodes or more: area share over node share";
        }
        EXPECT_LE(twins, 1.25) << "identical components drawn at different areas";
      }
    }
  }
}

// The packing keeps the default legend's corner free; a legend the user
// makes larger (longer names, more of them) takes room the fit can only find
// by drawing the picture smaller. Over a range of legend widths and heights
// at every fit: where nothing is said, no node of one component comes closer
// than the disc to another's and small components keep their nodes apart;
// where the fit had to shrink the picture for the panel, the render says so.
// A legend within the corner is never said to be larger.
TEST(ComponentPacking, ALegendLargerThanTheKeptCornerIsSaidWhereverItTakesTheRoom) {
  testing::ScratchDir dir;
  Family const f = families()[1];  // two equal 3,000 + 1,000 small
  std::string const long40 = "Coastal regional transport working group";
  std::string const long90 = long40 + " of the northern provinces and islands, number";
  Naming const namings[] = {{"group", 6},  {"group", 14},  {"group", 30}, {long40, 6}, {long40, 14},
                            {long40, 30},  {long90, 6},    {long90, 14},  {long90, 30}};
  double const disc = 4.0;
  int said = 0, k = 0;
  for (auto const& naming : namings) {
    fs::path const root = build_family(dir.path() / fmt::format("n{}", k++), f, naming);
    auto ran = testing::run({"layout", root.string()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Components are drawn as their layouts drew them: where a small one
    // holds nodes closer than the disc, the layout says so.
    bool const shrunk = ran.err.find("shrunk alike") != std::string::npos ||
                        ran.out.find("shrunk alike") != std::string::npos;
    for (auto const& fit : fits) {
      SCOPED_TRACE(fmt::format("{} names × {} / {}", naming.stem.size(), naming.kinds, fit.label));
      auto prepared = prepare_view(root, HeadlessView{}, "color party", fit.canvas, RenderBudgets{}, false, fit.legend);
      ASSERT_TRUE(prepared) << prepared.error().text();
      CoveredCorner const corner = legend_corner(prepared->columns, fit.canvas, fit.legend);
      Measure const m = measure(f, *prepared->scene.positions, prepared->camera, fit.canvas, corner, disc);
      bool const larger = std::ranges::any_of(prepared->view.notes, [](std::string const& note) {
        return note.find("is larger than the") != std::string::npos;
      });
      said += larger;
      std::printf("| %3zu × %2u | %-13s | legend %4.0f × %4.0f | between %6.2f | small %6.2f | %s\n", naming.stem.size(),
                  naming.kinds, fit.label, corner.right, corner.bottom, m.between_px, m.small_px,
                  larger ? "said" : "");
      EXPECT_EQ(m.under_legend, 0u);
      float const v = std::clamp(std::min(fit.canvas.width, fit.canvas.height) / 1200.0f, 0.6f, 4.0f);
      if (corner.right <= 420 * v && corner.bottom <= 300 * v) {
        EXPECT_FALSE(larger) << "a legend within the corner";
      }
      if (!larger) {
        EXPECT_GE(m.between_px, disc * (1 - 1e-3)) << "nodes of two components, nothing said";
        if (!shrunk) {
          EXPECT_GE(m.small_px, disc * (1 - 1e-3)) << "nodes of one small component, nothing said";
        }
      }
    }
  }
  EXPECT_GT(said, 0) << "no legend of the range took room from the picture";
  // The default picture's legend (the stored communities, thousands of them
  // here, with the line that says how many are grouped) is wider than the
  // default corner in SVG: `layout` keeps its own legend's corner free, so
  // the default picture needs no word and keeps the disc, PNG and SVG alike.
  {
    Family const pairs = families()[7];  // giant 5,000 + 3,000 pairs
    fs::path const root = build_family(dir.path() / "default", pairs);
    auto ran = testing::run({"layout", root.string()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    bool const shrunk = ran.out.find("shrunk alike") != std::string::npos;
    float widest = 0;
    for (auto const& fit : {fits[0], fits[1]}) {
      SCOPED_TRACE(std::string("default picture / ") + fit.label);
      auto view = load_default_view(root);
      ASSERT_TRUE(view) << view.error().text();
      auto prepared = prepare_view(root, *view, "", fit.canvas, RenderBudgets{}, false, fit.legend);
      ASSERT_TRUE(prepared) << prepared.error().text();
      CoveredCorner const corner = legend_corner(prepared->columns, fit.canvas, fit.legend);
      widest = std::max(widest, corner.right);
      Measure const m = measure(pairs, *prepared->scene.positions, prepared->camera, fit.canvas, corner, disc);
      EXPECT_EQ(m.under_legend, 0u);
      for (auto const& note : prepared->view.notes) EXPECT_EQ(note.find("is larger than the"), std::string::npos) << note;
      if (!shrunk) {
        EXPECT_GE(m.between_px, disc * (1 - 1e-3)) << "nodes of two components";
        EXPECT_GE(m.small_px, disc * (1 - 1e-3)) << "nodes of one small component";
      }
    }
    EXPECT_GT(widest, 420.0f) << "the default legend fits the default corner; the case shows nothing";
  }
  // The command says it where a user sees it.
  fs::path const root = dir.path() / "n8";
  auto rendered = testing::run({"render", root.string(), "--color", "party", "--out", (dir.path() / "wide.svg").string()});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_NE(rendered.err.find("note: the legend's panel ("), std::string::npos) << rendered.err;
}

// A layout is packed for the canvas it names (`layout --width --height`,
// 1600 × 1200 by default): drawn on one of another shape, its components
// leave bands of it empty, and the render says so with the command that
// packs them for it; on its own shape, or for a lone component (which is
// not packed), nothing is said.
TEST(ComponentPacking, ARenderOfAnotherShapeThanThePackingIsSaid) {
  testing::ScratchDir dir;
  Family const many = family("40 of 20 to 300 nodes", {300, 250, 200, 150, 120, 100, 90, 80, 70, 60, 50, 50, 40, 40,
                                                       40, 30, 30, 30, 30, 25, 25, 25, 25, 20, 20, 20, 20, 20, 20, 20,
                                                       20, 20, 20, 20, 20, 20, 20, 20, 20, 20});
  Family const lone = family("one grid", {900});
  struct Case {
    Family const* family;
    std::vector<std::string> layout;
    CanvasSize canvas;
    bool said;
  } const cases[] = {
      {&many, {}, {1080, 1920}, true},
      {&many, {}, {1600, 1200}, false},
      {&many, {}, {1920, 1080}, true},
      {&many, {"--width", "1080", "--height", "1920"}, {1080, 1920}, false},
      {&many, {"--width", "1080", "--height", "1920"}, {2160, 3840}, false},
      {&many, {"--width", "1080", "--height", "1920"}, {1600, 1200}, true},
      {&lone, {}, {1080, 1920}, false},
  };
  int k = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(fmt::format("{}, layout {}, drawn {} × {}", c.family->label, fmt::join(c.layout, " "),
                             c.canvas.width, c.canvas.height));
    fs::path const root = build_family(dir.path() / fmt::format("c{}", k++), *c.family);
    std::vector<std::string> args{"layout", root.string(), "--algorithm", "multilevel"};
    args.insert(args.end(), c.layout.begin(), c.layout.end());
    auto ran = testing::run(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto prepared = prepare_view(root, HeadlessView{}, "", c.canvas, RenderBudgets{}, false, LegendLayout::Svg);
    ASSERT_TRUE(prepared) << prepared.error().text();
    std::string const expected =
        fmt::format("`orbel-graph layout --width {} --height {}` packs them for it", c.canvas.width, c.canvas.height);
    bool const said = std::ranges::any_of(prepared->view.notes, [&](std::string const& note) {
      return note.find(expected) != std::string::npos;
    });
    EXPECT_EQ(said, c.said) << fmt::format("{}", fmt::join(prepared->view.notes, "\n"));
  }
}

}  // namespace
}  // namespace orbel::cli::headless
