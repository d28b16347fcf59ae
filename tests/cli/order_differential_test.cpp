// One undirected graph imported twice: as its file lists it, and with its two
// end columns swapped and its lines shuffled. The two bundles number the
// nodes and the edges differently and nothing else; every analysis of the
// catalogue is run on both and its result compared by node ID (edge columns
// by their two ends' IDs): partitions, masks, integers and texts exactly,
// floating-point values to a stated tolerance where only the order of a sum
// differs. Two real networks of different shapes: Zachary's karate club
// (integer IDs, with event times added per edge for the temporal analyses)
// and the Les Misérables co-appearances (text IDs, weighted).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/embedding_store.hpp"
#include "analysis/node_row_columns.hpp"
#include "analysis/registry.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "cli/run_fixture.hpp"
#include "compose/png_decode.hpp"
#include "core/half_float.hpp"
#include "core/json/json.hpp"
#include "file_orders.hpp"
#include "gpu/context.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/layout/slots.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace an = orbel::analysis;
namespace fs = std::filesystem;
using testing::run;

// Relative tolerance of a floating-point value whose sums run in another
// order: f64 to 1e-9, f32 (and binary16 embeddings) to their resolution.
constexpr double kF64Tolerance = 1e-9;
constexpr double kF32Tolerance = 1e-5;
constexpr double kF16Tolerance = 2e-3;

using test::nonempty_lines;
std::string slurp(fs::path const& p) { return test::slurp_file(p); }

using Network = test::OrderedNetwork;

struct Side {
  fs::path bundle;
  store::DatasetHandle dataset;
  std::vector<std::string> id;  // per node index
};

// Edge keys by the two ends' IDs (smaller first) and the occurrence of that pair.
std::vector<std::string> edge_keys(Side const& s) {
  auto const& ds = *s.dataset;
  std::map<std::string, int> seen;
  std::vector<std::string> out(ds.edge_count());
  for (std::uint64_t e = 0; e < ds.edge_count(); ++e) {
    auto a = s.id[ds.src()[e]], b = s.id[ds.dst()[e]];
    if (b < a) std::swap(a, b);
    auto const pair = a + "\x1f" + b;
    out[e] = fmt::format("{}#{}", pair, seen[pair]++);
  }
  return out;
}

// Per key, the column's value as a double (every dtype fits for comparing).
std::map<std::string, double> keyed_values(an::LoadedColumn const& c, std::vector<std::string> const& keys) {
  std::map<std::string, double> out;
  std::visit(
      [&](auto const& arr) {
        auto const v = arr.values();
        for (std::size_t i = 0; i < v.size() && i < keys.size(); ++i) out[keys[i]] = static_cast<double>(v[i]);
      },
      c.values);
  return out;
}

enum class Outcome { Equal, Tolerance, Differs };

struct Compared {
  Outcome outcome = Outcome::Equal;
  double worst = 0;     // the largest relative difference within tolerance
  std::string detail;   // what differs
  void differs(std::string what) {
    if (outcome != Outcome::Differs) detail = std::move(what);
    outcome = Outcome::Differs;
  }
  void number(double a, double b, double tolerance, std::string const& what) {
    if (std::isnan(a) && std::isnan(b)) return;
    if (a == b) return;
    double const rel = std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
    if (rel <= tolerance) {
      if (outcome == Outcome::Equal) outcome = Outcome::Tolerance;
      worst = std::max(worst, rel);
      return;
    }
    differs(fmt::format("{}: {} against {}", what, a, b));
  }
};

// Texts, integers and shapes exactly; floating-point numbers to `tolerance`.
void compare_json(json::Value const& p, json::Value const& q, double tolerance, std::string const& what,
                  Compared& cmp) {
  if (p == q) return;
  auto const* pf = p.as_float();
  auto const* qf = q.as_float();
  if (pf && qf) return cmp.number(*pf, *qf, tolerance, what);
  auto const* pa = p.as_array();
  auto const* qa = q.as_array();
  if (pa && qa && pa->size() == qa->size()) {
    for (std::size_t i = 0; i < pa->size(); ++i) compare_json((*pa)[i], (*qa)[i], tolerance, what, cmp);
    return;
  }
  auto const* po = p.as_object();
  auto const* qo = q.as_object();
  if (po && qo && po->size() == qo->size()) {
    for (auto const& [key, value] : *po) {
      auto const* other = qo->find(key);
      if (!other) return cmp.differs(fmt::format("{}: no {}", what, key));
      compare_json(value, *other, tolerance, what + "." + key, cmp);
    }
    return;
  }
  cmp.differs(fmt::format("{}: {} against {}", what, json::write_compact(p).value_or("?"),
                          json::write_compact(q).value_or("?")));
}

double tolerance_of(std::string_view dtype) {
  if (dtype == "f64") return kF64Tolerance;
  if (dtype == "f32") return kF32Tolerance;
  return 0.0;
}

// A null model's replicas are drawn on the edge list in node-ID order, so
// both sides draw the same replicas: mean, spread and z agree exactly.
void compare_null(std::optional<an::NullSummary> const& p, std::optional<an::NullSummary> const& q,
                  std::string const& stat, Compared& cmp) {
  if (!p && !q) return;
  if (!p || !q || p->model != q->model || p->replicas != q->replicas)
    return cmp.differs(fmt::format("the null model of {}", stat));
  for (auto [x, y, what] : {std::tuple{p->mean, q->mean, "mean"}, {p->sd, q->sd, "sd"}, {p->z, q->z, "z"}})
    if (!(x == y) && !(std::isnan(x) && std::isnan(y)))
      cmp.differs(fmt::format("the null model of {}: {} {} against {}", stat, what, x, y));
}

// Node columns by ID, edge columns by their ends, statistics, tables and the
// summary of one stored result on both sides.
void compare_result(Side const& a, Side const& b, std::string const& name, Compared& cmp) {
  auto ca = an::load_result_columns(*a.dataset, name);
  auto cb = an::load_result_columns(*b.dataset, name);
  if (!ca || !cb) return cmp.differs("result not stored alike");
  if (ca->columns.size() != cb->columns.size()) return cmp.differs("another number of columns");
  auto const ea = edge_keys(a), eb = edge_keys(b);
  for (std::size_t i = 0; i < ca->columns.size(); ++i) {
    auto const& x = ca->columns[i];
    auto const& y = cb->columns[i];
    if (x.meta.name != y.meta.name || x.meta.dtype != y.meta.dtype || !(x.meta.kind == y.meta.kind))
      return cmp.differs(fmt::format("column {} declared otherwise", x.meta.name));
    bool const node = x.meta.entity == an::ColumnEntity::Node;
    auto const va = keyed_values(x, node ? a.id : ea), vb = keyed_values(y, node ? b.id : eb);
    double const tol = tolerance_of(x.meta.dtype);
    // A column whose values are node rows (a leaf's hub) is compared by the
    // IDs those rows hold. The catalogue declares which ones those are, and
    // one it leaves out differs here by its rows.
    bool const rows = an::column_holds_node_rows(*ca, x);
    auto named = [](Side const& s, double row) { return row >= 0 && row < double(s.id.size()) ? s.id[std::size_t(row)] : std::string("-"); };
    for (auto const& [key, value] : va) {
      auto const it = vb.find(key);
      if (it == vb.end()) return cmp.differs(fmt::format("{}: no row {}", x.meta.name, key));
      if (rows) {
        if (named(a, value) != named(b, it->second))
          cmp.differs(fmt::format("{}[{}]: {} against {}", x.meta.name, key, named(a, value), named(b, it->second)));
        continue;
      }
      cmp.number(value, it->second, tol, fmt::format("{}[{}]", x.meta.name, key));
    }
  }
  for (auto const& [stat, value] : ca->meta.stats) {
    auto const it = cb->meta.stats.find(stat);
    if (it == cb->meta.stats.end()) return cmp.differs(fmt::format("no statistic {}", stat));
    cmp.number(value.value, it->second.value, kF64Tolerance, stat);
    compare_null(value.null, it->second.null, stat, cmp);
  }
  compare_json(ca->meta.summary, cb->meta.summary, kF64Tolerance, "summary", cmp);
  if (!(ca->meta.status == cb->meta.status)) cmp.differs("status");
  auto ta = an::load_result_tables(*a.dataset, name);
  auto tb = an::load_result_tables(*b.dataset, name);
  if (!ta || !tb || ta->size() != tb->size()) return cmp.differs("tables");
  for (std::size_t t = 0; t < ta->size(); ++t) {
    auto const& x = (*ta)[t];
    auto const& y = (*tb)[t];
    if (x.columns != y.columns || x.rows.size() != y.rows.size())
      return cmp.differs(fmt::format("table {} shaped otherwise", x.name));
    for (std::size_t r = 0; r < x.rows.size(); ++r)
      for (std::size_t c = 0; c < x.rows[r].size() && c < y.rows[r].size(); ++c) {
        auto const& p = x.rows[r][c];
        auto const& q = y.rows[r][c];
        if (p == q) continue;
        // A "node" cell holding a row is compared by the ID of that row.
        auto const* pr = p.as_unsigned();
        auto const* qr = q.as_unsigned();
        if (x.columns[c] == "node" && pr && qr && *pr < a.id.size() && *qr < b.id.size()) {
          if (a.id[*pr] != b.id[*qr])
            cmp.differs(fmt::format("table {} row {} node: {} against {}", x.name, r, a.id[*pr], b.id[*qr]));
          continue;
        }
        auto const* pn = p.as_float();
        auto const* qn = q.as_float();
        if (pn && qn) {
          cmp.number(*pn, *qn, kF64Tolerance, fmt::format("table {} row {} {}", x.name, r, x.columns[c]));
          continue;
        }
        cmp.differs(fmt::format("table {} row {} {}: {} against {}", x.name, r, x.columns[c],
                                json::write_compact(p).value_or("?"), json::write_compact(q).value_or("?")));
      }
  }
}

// FastRP's vectors, by node ID.
void compare_embedding(Side const& a, Side const& b, Compared& cmp) {
  auto ea = an::load_embedding(*a.dataset, "fastrp");
  auto eb = an::load_embedding(*b.dataset, "fastrp");
  if (!ea || !eb || ea->meta.dim != eb->meta.dim) return cmp.differs("embedding not stored alike");
  std::map<std::string, std::uint32_t> row_b;
  for (std::uint32_t v = 0; v < b.id.size(); ++v) row_b[b.id[v]] = v;
  auto const dim = ea->meta.dim;
  auto const xa = ea->values.values();
  auto const xb = eb->values.values();
  for (std::uint32_t v = 0; v < a.id.size(); ++v) {
    auto const w = row_b.at(a.id[v]);
    for (std::uint32_t c = 0; c < dim; ++c)
      cmp.number(core::f16_to_f32(xa[std::size_t{v} * dim + c]), core::f16_to_f32(xb[std::size_t{w} * dim + c]),
                 kF16Tolerance, fmt::format("fastrp vector of {}", a.id[v]));
  }
}

class OrderDifferential : public ::testing::TestWithParam<int> {
 protected:
  Network network() const { return test::ordered_network(GetParam()); }

  Side import_side(Network const& net, std::string const& text, std::string const& tag) {
    // One file and bundle name on both sides (a drawing's caption names the dataset).
    fs::create_directories(dir_ / tag);
    auto const file = dir_ / tag / (net.name + ".csv");
    std::ofstream(file, std::ios::binary) << text;
    Side s;
    s.bundle = dir_ / tag / (net.name + ".orbel");
    std::vector<std::string> words = {"import", file.string(), "--out", s.bundle.string(), "--undirected"};
    words.insert(words.end(), net.import_flags.begin(), net.import_flags.end());
    auto const r = run(words);
    EXPECT_EQ(r.status, 0) << r.err;
    reopen(s);
    return s;
  }

  // The same graph from a GraphML file, with its node table as given.
  Side import_graphml_side(Network const& net, std::string const& graphml, std::string const& tag) {
    fs::create_directories(dir_ / tag);
    auto const file = dir_ / tag / (net.name + ".graphml");
    std::ofstream(file, std::ios::binary) << graphml;
    Side s;
    s.bundle = dir_ / tag / (net.name + ".orbel");
    auto const r = run({"import", file.string(), "--out", s.bundle.string(), "--undirected"});
    EXPECT_EQ(r.status, 0) << r.err;
    reopen(s);
    return s;
  }

  static void reopen(Side& s) {
    auto ds = store::open_dataset(s.bundle);
    EXPECT_TRUE(ds) << (ds ? "" : ds.error().display());
    if (!ds) return;
    s.dataset = *ds;
    s.id.resize(s.dataset->node_count());
    for (std::uint32_t v = 0; v < s.id.size(); ++v) s.id[v] = store::node_id_text(*s.dataset, v);
  }

  testing::ScratchDir dir_;
};

TEST_P(OrderDifferential, EveryAnalysisGivesTheSameResultByNodeId) {
  auto const net = network();
  Side a = import_side(net, net.text, "listed");
  Side b = import_side(net, test::swapped_and_shuffled(net.text), "shuffled");
  ASSERT_TRUE(a.dataset && b.dataset);
  ASSERT_NE(a.id, b.id) << "the two imports number the nodes alike; the test would show nothing";

  std::size_t equal = 0, tolerance = 0, refused = 0, other = 0;
  std::cout << fmt::format("{}: analysis × outcome (tolerance: f64 {}, f32 {}, binary16 embedding {})\n", net.name,
                           kF64Tolerance, kF32Tolerance, kF16Tolerance);
  for (auto const* analysis : an::analysis_registry()) {
    std::string const name(analysis->name());
    SCOPED_TRACE(net.name + " " + name);
    std::string verdict;
    if (auto st = an::check_requirements(*analysis, *a.dataset); !st) {
      ++refused;
      verdict = "not for this data: " + st.error().text();
    } else {
      std::string only;
      for (auto const dep : analysis->dependencies()) only += std::string(dep) + ",";
      only += name;
      std::vector<std::string> base;
      if (name == "ppr") base.push_back("seeds=" + a.id[0]);
      if (name == "cands") base.push_back("property=nope");
      if (name == "triads") base.push_back("null=12");  // its replicas too
      if (name == "closeness") base.push_back("pivots=8");  // fewer than the nodes: which are drawn matters
      // The defaults, then every other value each choice and switch the
      // analysis declares, one at a time: an estimator, a direction or a
      // weighting takes another path through the code.
      std::vector<std::pair<std::string, std::vector<std::string>>> variants{{"", base}};
      for (auto const& spec : analysis->params()) {
        std::vector<std::string> values;
        if (spec.kind == an::ParamKind::Choice)
          values.assign(spec.choices.begin() + (spec.choices.empty() ? 0 : 1), spec.choices.end());
        if (spec.kind == an::ParamKind::Bool) {
          auto const* on = spec.default_value.as_bool();
          values.push_back(on && *on ? "false" : "true");
        }
        for (auto const& v : values) {
          auto words = base;
          words.push_back(spec.name + "=" + v);
          variants.push_back({spec.name + "=" + v, std::move(words)});
        }
      }
      // Settings where equal values meet a tie rule: runs whose agreements
      // tie (CPM at a low resolution), and groups of equal totals at the
      // edge of the kept ones.
      auto with = [&](std::vector<std::string> extra) {
        auto words = base;
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
      };
      if (name == "leiden_stability")
        variants.push_back({"objective=cpm resolution=0.1", with({"objective=cpm", "resolution=0.1"})});
      if (name == "mixing") variants.push_back({"top=5", with({"top=5"})});
      for (auto const& [variant, params] : variants) {
      std::string const label = variant.empty() ? name : name + " " + variant;
      verdict.clear();
      auto go = [&](Side& s) {
        std::vector<std::string> words = {"analyze", s.bundle.string(), "--only", only, "--experimental"};
        for (auto const& p : params) words.insert(words.end(), {"--param", p});
        auto r = run(words);
        reopen(s);
        return r;
      };
      auto const ra = go(a);
      auto const rb = go(b);
      Compared cmp;
      if (ra.status != 0 || rb.status != 0) {
        if (ra.status != rb.status || ra.err != rb.err) cmp.differs("refused on one side only: " + ra.err + rb.err);
        else verdict = "refused alike: " + nonempty_lines(ra.err).front();
      } else {
        compare_result(a, b, name, cmp);
        if (name == "fastrp") compare_embedding(a, b, cmp);
      }
      if (!verdict.empty()) {
        ++refused;
      } else if (cmp.outcome == Outcome::Equal) {
        ++equal;
        verdict = "equal";
      } else if (cmp.outcome == Outcome::Tolerance) {
        ++tolerance;
        verdict = fmt::format("within rounding tolerance (largest relative difference {:.2g})", cmp.worst);
      } else {
        ++other;
        verdict = "DIFFERS: " + cmp.detail;
        ADD_FAILURE() << label << ": " << cmp.detail;
      }
      std::cout << fmt::format("  {:<34} {}\n", label, verdict);
      }
      continue;
    }
    std::cout << fmt::format("  {:<34} {}\n", name, verdict);
  }
  std::cout << fmt::format("{}: equal {}, within tolerance {}, refused alike or not for the data {}, other {}\n",
                           net.name, equal, tolerance, refused, other);
  EXPECT_EQ(other, 0u);
}

// Pixels of two PNG files that differ by more than one level in a channel;
// none when they do not decode to one size.
std::optional<std::size_t> pixels_apart(fs::path const& x, fs::path const& y) {
  auto const a = compose::testing::decode_png_file(x), b = compose::testing::decode_png_file(y);
  if (!a || !b || a->width != b->width || a->height != b->height) return std::nullopt;
  std::size_t apart = 0;
  for (std::size_t i = 0; i + 3 < a->rgba.size(); i += 4)
    for (std::size_t c = 0; c < 4; ++c)
      if (std::abs(int(a->rgba[i + c]) - int(b->rgba[i + c])) > 1) {
        ++apart;
        break;
      }
  return apart;
}

// The drawings of one layout (the same position per node ID on both sides):
// `render`'s PNG and SVG and a composition's still, with the view's default
// ink and with the out-degree ink rule. Each is compared between the two
// imports; the ink rule must also change what each draws.
TEST_P(OrderDifferential, DrawingsOfOneLayoutAreAlike) {
  static auto const gpu = gpu::create_headless_gpu_context();
  if (!gpu) GTEST_SKIP() << "no headless GPU context: " << gpu.error().display();
  auto const net = network();
  Side a = import_side(net, net.text, "listed");
  Side b = import_side(net, test::swapped_and_shuffled(net.text), "shuffled");
  ASSERT_TRUE(a.dataset && b.dataset);
  auto const laid = run({"layout", a.bundle.string(), "--algorithm", "multilevel"});
  ASSERT_EQ(laid.status, 0) << laid.err;
  reopen(a);
  auto const active = store::read_active_slot(*a.dataset);
  ASSERT_TRUE(active);
  auto const slot = store::load_layout_slot(*a.dataset, *active);
  ASSERT_TRUE(slot) << slot.error().display();
  std::map<std::string, std::array<float, 2>> by_id;
  for (std::size_t v = 0; v < a.id.size(); ++v) by_id[a.id[v]] = slot->positions[v];
  for (Side* s : {&a, &b}) {
    std::vector<std::array<float, 2>> positions(s->id.size());
    for (std::size_t v = 0; v < s->id.size(); ++v) positions[v] = by_id.at(s->id[v]);
    auto imported = store::import_layout_positions(*s->dataset, std::move(positions), "same", "test");
    ASSERT_TRUE(imported) << imported.error().display();
    ASSERT_TRUE(store::save_layout_slot(*s->dataset, *imported));
    ASSERT_TRUE(store::set_active_slot(*s->dataset, "same"));
    reopen(*s);
  }
  auto const ink = dir_ / "ink.orbs";
  std::ofstream(ink) << "edge-norm out-degree\n";
  struct Drawing {
    std::string name, file;
    std::function<std::vector<std::string>(Side const&, fs::path const&)> words;
  };
  auto render_words = [](std::string const& script) {
    return [script](Side const& s, fs::path const& out) {
      std::vector<std::string> w{"render", s.bundle.string(), "--out", out.string(), "--width", "320", "--height",
                                 "240", "--no-legend"};
      if (!script.empty()) w.insert(w.end(), {"--script", script});
      return w;
    };
  };
  auto compose_words = [](std::string const& script) {
    return [script](Side const& s, fs::path const& out) {
      std::vector<std::string> w{"compose", s.bundle.string(), script.empty() ? "plain" : "inked", "--out",
                                 out.string(), "--width", "160", "--height", "90", "--quality", "draft"};
      if (!script.empty()) w.insert(w.end(), {"--script", script});
      return w;
    };
  };
  std::vector<Drawing> const drawings{
      {"render PNG", "r.png", render_words("")},
      {"render PNG, out-degree ink", "ri.png", render_words(ink.string())},
      {"render SVG", "r.svg", render_words("")},
      {"render SVG, out-degree ink", "ri.svg", render_words(ink.string())},
      {"compose still", "c.png", compose_words("")},
      {"compose still, out-degree ink", "ci.png", compose_words(ink.string())},
  };
  // A film whose edges carry pulses and whose nodes twinkle.
  auto const film_animation = dir_ / "film.anim";
  std::ofstream(film_animation) << "at 0s pulses 4\nat 0s twinkle 2\n";
  auto film_words = [&](Side const& s, fs::path const& out) {
    return std::vector<std::string>{"compose", s.bundle.string(), "film", "--out", out.string(), "--format", "frames",
                                    "--mode", "video", "--duration", "1", "--fps", "6", "--width", "160", "--height",
                                    "90", "--quality", "draft", "--animation", film_animation.string()};
  };
  std::size_t other = 0;
  std::cout << net.name << ": drawing × outcome\n";
  for (auto const& d : drawings) {
    SCOPED_TRACE(d.name);
    auto const x = dir_ / ("a-" + d.file), y = dir_ / ("b-" + d.file);
    auto const rx = run(d.words(a, x)), ry = run(d.words(b, y));
    ASSERT_EQ(rx.status, 0) << rx.err;
    ASSERT_EQ(ry.status, 0) << ry.err;
    std::string verdict;
    if (slurp(x) == slurp(y)) {
      verdict = "equal (byte for byte)";
    } else if (d.file.ends_with(".png")) {
      auto const apart = pixels_apart(x, y);
      verdict = apart && *apart == 0 ? "equal (pixels within one level)"
                                     : fmt::format("DIFFERS in {} pixels", apart ? *apart : 0);
    } else {
      auto sorted = [](std::string const& t) {
        auto l = nonempty_lines(t);
        std::sort(l.begin(), l.end());
        return l;
      };
      auto const lx = nonempty_lines(slurp(x)), ly = nonempty_lines(slurp(y));
      std::size_t i = 0;
      while (i < lx.size() && i < ly.size() && lx[i] == ly[i]) ++i;
      verdict = sorted(slurp(x)) == sorted(slurp(y))
                    ? "equal but for the order of its elements"
                    : fmt::format("DIFFERS from line {}: {} against {}", i + 1, i < lx.size() ? lx[i] : "(end)",
                                  i < ly.size() ? ly[i] : "(end)");
    }
    if (verdict.starts_with("DIFFERS") || verdict.starts_with("equal but")) {
      ++other;
      ADD_FAILURE() << d.name << ": " << verdict;
    }
    std::cout << fmt::format("  {:<30} {}\n", d.name, verdict);
  }
  // The film: every frame compared as a still is.
  {
    auto const x = dir_ / "a-film", y = dir_ / "b-film";
    auto const rx = run(film_words(a, x)), ry = run(film_words(b, y));
    ASSERT_EQ(rx.status, 0) << rx.err;
    ASSERT_EQ(ry.status, 0) << ry.err;
    std::size_t frames = 0, apart_frames = 0, apart_pixels = 0;
    for (auto const& entry : fs::directory_iterator(x)) {
      if (entry.path().extension() != ".png") continue;
      ++frames;
      auto const apart = pixels_apart(entry.path(), y / entry.path().filename());
      if (!apart || *apart > 0) ++apart_frames, apart_pixels += apart.value_or(0);
    }
    EXPECT_GT(frames, 1u);
    std::string const verdict = apart_frames == 0 ? fmt::format("equal ({} frames, pixels within one level)", frames)
                                                  : fmt::format("DIFFERS in {} of {} frames ({} pixels)", apart_frames,
                                                                frames, apart_pixels);
    if (apart_frames > 0) {
      ++other;
      ADD_FAILURE() << "film: " << verdict;
    }
    std::cout << fmt::format("  {:<30} {}\n", "compose film frames", verdict);
  }
  // share's data: nodes, edges, labels and colours, the dataset ID (each
  // import has its own) set aside.
  {
    std::string data[2];
    Side const* sides[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
      auto const out = dir_ / (i == 0 ? "share-a" : "share-b");
      auto const r = run({"share", sides[i]->bundle.string(), "--out", out.string(), "--scope", "all"});
      ASSERT_EQ(r.status, 0) << r.err;
      data[i] = slurp(out / "data.js");
      auto const id = sides[i]->dataset->manifest().dataset_id.substr(0, 12);
      for (auto at = data[i].find(id); !id.empty() && at != std::string::npos; at = data[i].find(id))
        data[i].replace(at, id.size(), "<dataset>");
    }
    bool const same = data[0] == data[1];
    if (!same) {
      ++other;
      ADD_FAILURE() << "share data differs";
    }
    std::cout << fmt::format("  {:<30} {}\n", "share data", same ? "equal (byte for byte, dataset ID aside)" : "DIFFERS");
  }
  // The ink rule is drawn by each.
  for (auto const& [plain, inked] : {std::pair{"r.png", "ri.png"}, {"r.svg", "ri.svg"}, {"c.png", "ci.png"}})
    EXPECT_TRUE(slurp(dir_ / (std::string("a-") + plain)) != slurp(dir_ / (std::string("a-") + inked)))
        << inked << " draws no ink rule";
  EXPECT_EQ(other, 0u);
}

// The answers about one node: the links `suggest` proposes and the nodes
// `similar` finds in the embedding, for every node, printed alike.
TEST_P(OrderDifferential, EveryNodesSuggestionsAndLookalikesAreTheSame) {
  auto const net = network();
  Side a = import_side(net, net.text, "listed");
  Side b = import_side(net, test::swapped_and_shuffled(net.text), "shuffled");
  ASSERT_TRUE(a.dataset && b.dataset);
  for (Side* s : {&a, &b}) ASSERT_EQ(run({"analyze", s->bundle.string(), "--only", "fastrp"}).status, 0);
  std::size_t asked = 0, other = 0;
  for (auto const& id : a.id) {
    for (std::string const command : {"suggest", "similar"}) {
      auto const ra = run({command, a.bundle.string(), id});
      auto const rb = run({command, b.bundle.string(), id});
      ++asked;
      if (ra.status != rb.status || ra.out != rb.out) {
        ++other;
        ADD_FAILURE() << command << " " << id << ":\n" << ra.out << "against\n" << rb.out;
      }
    }
  }
  std::cout << fmt::format("  suggest and similar for every node: {} answers, {} equal, other {}\n", asked,
                           asked - other, other);
  EXPECT_EQ(other, 0u);
}

// `diff` between an earlier version (every fourth edge line left out) and
// the network: the movers it lists are the same whatever order the two files
// list their lines in. Beside the network, a hub with 60 leaves, half of them
// paired, whose leaves gain alike: more movers of one change than the lists
// hold, so that which are listed is decided by the tie rule.
TEST_P(OrderDifferential, DiffListsTheSameMoversFromEitherOrder) {
  std::string star = "source,target\n";
  for (int i = 0; i < 60; ++i) star += fmt::format("hub,leaf{}\n", i);
  for (int i = 0; i < 60; i += 2) star += fmt::format("leaf{},leaf{}\n", i, i + 1);
  for (auto const& net : {network(), test::OrderedNetwork{"star", star, {}}}) {
    SCOPED_TRACE(net.name);
    auto const lines = nonempty_lines(net.text);
    std::string earlier = lines.at(0) + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (i % 4 != 0) earlier += lines[i] + "\n";
    Side const a_old = import_side(net, earlier, net.name + "-listed-old");
    Side const a_new = import_side(net, net.text, net.name + "-listed");
    Side const b_old = import_side(net, test::swapped_and_shuffled(earlier), net.name + "-shuffled-old");
    Side const b_new = import_side(net, test::swapped_and_shuffled(net.text), net.name + "-shuffled");
    ASSERT_TRUE(a_old.dataset && a_new.dataset && b_old.dataset && b_new.dataset);
    auto diff = [&](Side const& o, Side const& n, std::string const& tag) {
      fs::path const report = dir_ / (tag + "-diff.json");
      auto const r = run({"diff", o.bundle.string(), n.bundle.string(), "--json", report.string()});
      EXPECT_EQ(r.status, 0) << r.err;
      std::string text = r.out + slurp(report);
      for (auto const* side : {&o, &n})
        for (std::string const& path : {side->bundle.string(), side->bundle.parent_path().string()})
          for (std::size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "B");
      return text;
    };
    std::string const listed = diff(a_old, a_new, net.name + "-listed");
    EXPECT_NE(listed.find("rising"), std::string::npos) << listed;
    EXPECT_EQ(listed, diff(b_old, b_new, net.name + "-shuffled"));
  }
}

// The network with small pieces beside it: six triangles and four pairs,
// so that components of one size are numbered, laid out and packed by
// something other than the order the file lists them in. Each piece's lines
// carry the first data line's other fields.
std::string with_pieces(std::string const& text) {
  auto const lines = nonempty_lines(text);
  auto const first = lines.at(1);
  auto const second_comma = first.find(',', first.find(',') + 1);
  std::string const rest = second_comma == std::string::npos ? std::string() : first.substr(second_comma);
  std::string out = text;
  int id = 900;
  for (int t = 0; t < 6; ++t, id += 3)
    out += fmt::format("{0},{1}{3}\n{1},{2}{3}\n{2},{0}{3}\n", id, id + 1, id + 2, rest);
  for (int p = 0; p < 4; ++p, id += 2) out += fmt::format("{},{}{}\n", id, id + 1, rest);
  return out;
}

// Every layout that reproduces itself gives each node ID the same position
// from both files, and from a node table listed as the file first names the
// nodes and reversed (edge lines unchanged); the weak components it packs
// are numbered alike. Community-first lays out the Leiden partition each
// side stores, which is equal by node ID, and a categorical node property.
TEST_P(OrderDifferential, LayoutsPlaceEveryNodeAlike) {
  auto net = network();
  net.text = with_pieces(net.text);
  std::vector<Side> sides;
  sides.push_back(import_side(net, net.text, "listed"));
  sides.push_back(import_side(net, test::swapped_and_shuffled(net.text), "shuffled"));
  sides.push_back(import_graphml_side(net, test::as_graphml(net.text, false), "table"));
  sides.push_back(import_graphml_side(net, test::as_graphml(net.text, true), "reversed"));
  for (auto const& s : sides) ASSERT_TRUE(s.dataset);
  for (Side& s : sides) {
    auto const r = run({"analyze", s.bundle.string(), "--only", "wcc,leiden"});
    ASSERT_EQ(r.status, 0) << r.err;
    reopen(s);
  }
  struct Pair {
    std::size_t a, b;
    char const* what;
  };
  Pair const pairs[] = {{0, 1, "edge lines shuffled"}, {2, 3, "node table reversed"}};
  for (auto const& pair : pairs) {
    Compared components, communities;
    compare_result(sides[pair.a], sides[pair.b], "wcc", components);
    compare_result(sides[pair.a], sides[pair.b], "leiden", communities);
    EXPECT_EQ(components.outcome, Outcome::Equal) << pair.what << ": " << components.detail;
    ASSERT_EQ(communities.outcome, Outcome::Equal) << pair.what << ": " << communities.detail;
    std::cout << fmt::format("  {:<34} {}\n", fmt::format("weak components, {}", pair.what),
                             components.outcome == Outcome::Equal ? "equal" : components.detail);
  }
  struct Case {
    std::string name;
    std::vector<std::string> words;
    bool node_table_only = false;  // reads the GraphML node table's property
  };
  std::vector<Case> const cases = {
      {"multilevel", {"--algorithm", "multilevel"}},
      {"multilevel, leaves stripped", {"--algorithm", "multilevel", "--strip-leaves"}},
      {"multilevel, connectors stripped", {"--algorithm", "multilevel", "--strip-leaves", "--strip-connectors"}},
      {"SNAP-tFDP, deterministic", {"--algorithm", "snap-tfdp", "--deterministic"}},
      {"graph NE, deterministic", {"--algorithm", "graph-ne", "--deterministic"}},
      {"community-first", {"--algorithm", "community-first"}},
      {"community-first by a property", {"--algorithm", "community-first", "--communities", "club"}, true},
  };
  std::size_t other = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    auto const slot = fmt::format("case{}", k);
    std::vector<std::map<std::string, std::array<float, 2>>> placed(sides.size());
    for (std::size_t side = cases[k].node_table_only ? 2 : 0; side < sides.size(); ++side) {
      Side& s = sides[side];
      std::vector<std::string> words{"layout", s.bundle.string(), "--slot", slot};
      words.insert(words.end(), cases[k].words.begin(), cases[k].words.end());
      auto const r = run(words);
      ASSERT_EQ(r.status, 0) << cases[k].name << ": " << r.err;
      reopen(s);
      auto const loaded = store::load_layout_slot(*s.dataset, slot);
      ASSERT_TRUE(loaded) << loaded.error().display();
      for (std::size_t v = 0; v < s.id.size(); ++v) placed[side][s.id[v]] = loaded->positions[v];
    }
    for (auto const& pair : pairs) {
      if (cases[k].node_table_only && pair.a < 2) continue;
      std::size_t apart = 0;
      std::string first;
      for (auto const& [id, p] : placed[pair.a]) {
        auto const& q = placed[pair.b].at(id);
        if (p != q && apart++ == 0) first = fmt::format("{} at ({}, {}) against ({}, {})", id, p[0], p[1], q[0], q[1]);
      }
      if (apart != 0) ++other;
      EXPECT_EQ(apart, 0u) << cases[k].name << ", " << pair.what << ": " << first;
      std::cout << fmt::format("  {:<34} {}\n", fmt::format("{}, {}", cases[k].name, pair.what),
                               apart == 0 ? "equal (every position, bit for bit)"
                                          : fmt::format("{} of {} nodes placed otherwise", apart,
                                                        placed[pair.a].size()));
    }
  }
  EXPECT_EQ(other, 0u);
}

INSTANTIATE_TEST_SUITE_P(Networks, OrderDifferential, ::testing::Values(0, 1),
                         [](auto const& info) { return info.param == 0 ? "Karate" : "LesMiserables"; });

}  // namespace
}  // namespace orbel::cli
