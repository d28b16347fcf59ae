// The layout entry (see entry.hpp): request checks, the split into weak
// components, one layout per component, packing and the metadata texts.

#include "layout/entry.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "analysis/components.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/lineage.hpp"
#include "core/reads.hpp"
#include "core/try.hpp"
#include "core/pool.hpp"
#include "layout/anchoring.hpp"
#include "layout/category_regions.hpp"
#include "layout/common_scale.hpp"
#include "layout/community_first.hpp"
#include "layout/fringe.hpp"
#include "layout/graph_build.hpp"
#include "layout/multilevel.hpp"
#include "layout/order.hpp"
#include "layout/packing.hpp"
#include "layout/snap_core.hpp"
#include "store/layout/params_json.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::layout {

using store::AlgorithmParams;
using Kind = store::AlgorithmParams::Kind;

std::uint32_t automatic_epochs(std::uint64_t entries) {
  double const e = 2'000'000'000.0 / static_cast<double>(std::max<std::uint64_t>(entries, 1));
  return static_cast<std::uint32_t>(std::floor(std::clamp(e, 200.0, 1000.0)));
}

float center_component(std::span<Point> positions) {
  float sx = -0.0f, sy = -0.0f;
  for (auto const& p : positions) {
    sx += p[0];
    sy += p[1];
  }
  float const count = static_cast<float>(std::max<std::size_t>(positions.size(), 1));
  float const mx = sx / count, my = sy / count;
  float r = 0;
  for (auto& p : positions) {
    p[0] -= mx;
    p[1] -= my;
    float const d = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    if (d > r) r = d;  // NaN never wins
  }
  return r + 0.5f;
}

std::string default_slot_name(store::LayoutParams const& params) {
  if (params.slot_name) return *params.slot_name;
  std::string name(params.algorithm.tag());
  if (params.fringe.strip_leaves || params.fringe.strip_connectors) name += "+leaves";
  return name;
}

std::string layout_status_text(store::LayoutParams const& params) {
  if (auto const* ml = params.algorithm.as_multilevel())
    return ml->schedule.skip_finest != 0 ? "all-node placement (finest levels inherited)" : "refined at every level";
  if (auto const* s = params.algorithm.as_snap()) {
    std::string_view const kind = s->deterministic ? "deterministic" : "stochastic";
    if (s->ne)
      return fmt::format("completed {} epochs, k = {}, exaggeration {} for {:.0f}% ({})", s->epochs, s->negatives,
                         s->exaggeration, 100.0 * s->exaggeration_share, kind);
    return fmt::format("completed {} epochs, k = {} ({})", s->epochs, s->negatives, kind);
  }
  return "completed";
}

namespace {

// The status's closest figure looks within components of at most this
// many nodes besides the largest: the packing leaves their nodes where
// their layouts put them, and the status says where that is closer than
// the disc.
constexpr std::uint64_t kMeasuredWithinNodes = 4096;

// A canvas side past this is no picture anyone draws; the packing's grid
// is sized from the canvas's aspect, which a side of 0 leaves undefined.
constexpr std::uint32_t kMaxCanvasPx = 1u << 16;

core::CoreError validation(std::string msg) { return core::CoreError::validation(std::move(msg)); }

// Inputs that would poison every coordinate downstream are refused up front.
core::Status check_request(store::LayoutParams const& p) {
  if (p.anchor && !std::isfinite(p.anchor->weight)) return std::unexpected(validation("anchor weight must be a finite number"));
  if (p.category_anchor && !std::isfinite(p.category_anchor->strength))
    return std::unexpected(validation("category strength must be a finite number"));
  if (p.canvas && (p.canvas->width == 0 || p.canvas->height == 0 || p.canvas->width > kMaxCanvasPx ||
                   p.canvas->height > kMaxCanvasPx))
    return std::unexpected(validation(fmt::format("canvas {} × {} px: width and height must be 1 to {} px",
                                                  p.canvas->width, p.canvas->height, kMaxCanvasPx)));
  if (auto const* ml = p.algorithm.as_multilevel()) {
    if (!std::isfinite(ml->schedule.level_work))
      return std::unexpected(validation("schedule level_work must be a finite number"));
    if (auto s = store::check_schedule(ml->schedule); !s) return s;
  }
  return {};
}

void stage(LayoutHooks const& hooks, std::string_view text) {
  if (hooks.progress) core::set_progress_stage(*hooks.progress, text);
}

struct RunState {
  store::Dataset const& dataset;
  store::LayoutParams const& params;
  LayoutHooks const& hooks;
  std::vector<std::uint32_t> order;         // nodes by component
  std::vector<std::uint64_t> start;         // count + 1 range starts into `order`
  std::vector<std::uint64_t> core_count;    // core nodes per component
  std::vector<std::int32_t> local;          // local index per dataset node
  std::vector<std::uint32_t> labels;        // component per dataset node
  std::optional<std::vector<double>> weights;
  GpuForceSolver* gpu_force = nullptr;
  GpuSnapRunner* gpu_snap = nullptr;
  std::optional<std::vector<Point>> anchor;  // one pair per dataset node, NaN where none
  std::atomic<bool> gpu_used{false};
  std::atomic<bool> snap_parallel{false};  // some SNAP epochs ran lock-free parallel on the CPU
  // With stripping: the plan, leaves grouped by hub and each component's groups.
  std::optional<FringeStrip> fringe;
  LeavesByHub leaves;
  std::vector<std::vector<std::uint32_t>> groups_of;
  // Community-first: each node's community. Its edges between communities
  // run between discs, so only edges inside one give its drawn edge length.
  std::vector<std::uint32_t> const* community = nullptr;
};

// The symmetric graph of one component over local indices: out-row then
// in-row of every core node, self loops dropped, parallel and reciprocal
// edges merged into one entry. Weighted: merged weights summed, and edges
// whose weight is not a positive finite number left out. The rows were
// checked once by the dataset's structural check, so only the component
// label guards the local index; the cost is the component's own rows.
LayoutGraph component_graph(RunState const& st, std::size_t c, std::span<std::uint32_t const> nodes, bool weighted) {
  store::CompressedRows const& out = st.dataset.out_rows();
  store::CompressedRows const& in = st.dataset.in_rows();
  auto gather = [&](std::size_t i, NeighbourList& list) {
    std::uint32_t const g = nodes[i];
    for (auto const* rows : {&out, &in}) {
      for (auto k = rows->off[g]; k < rows->off[g + 1]; ++k) {
        std::uint32_t const h = rows->nbr[k];
        // Only core nodes of the same component: stripped nodes carry their
        // component's label but sit past its core count.
        if (h == g || st.labels[h] != c || st.local[h] < 0 ||
            static_cast<std::uint64_t>(st.local[h]) >= st.core_count[c])
          continue;
        float w = 1.0f;
        if (weighted && st.weights) {
          double const x = (*st.weights)[rows->eid[k]];
          if (!(x > 0.0 && x < HUGE_VAL)) continue;
          w = static_cast<float>(x);
        }
        list.push_back({static_cast<std::uint32_t>(st.local[h]), w});
      }
    }
  };
  return graph_from_rows(nodes.size(), gather, std::vector<float>(nodes.size(), 1.0f), weighted);
}

core::Result<ComponentLayout> layout_component(RunState& st, std::size_t i, bool allow_gpu) {
  ComponentLayout out;
  std::uint64_t const n = st.core_count[i];
  std::span<std::uint32_t const> nodes(st.order.data() + st.start[i], n);
  if (n == 1) {
    out.positions = {Point{0.0f, 0.0f}};
    out.status = kStatusSingleton;
  }
  std::uint64_t const seed = component_seed(st.params.seed, i);
  if (n != 1) switch (st.params.algorithm.kind()) {
    case Kind::Multilevel: {
      auto const& ml = *st.params.algorithm.as_multilevel();
      auto graph = component_graph(st, i, nodes, true);
      if (n > st.params.small_component) {
        // The hierarchy follows the request's seed; placement and jitter the component's.
        MultilevelRun run{ml.force, ml.coarsen, ml.schedule, seed, st.params.seed, st.hooks.cancel,
                          allow_gpu ? st.gpu_force : nullptr, allow_gpu ? st.hooks.progress : nullptr};
        auto r = layout_multilevel(std::move(graph), run);
        if (!r) return std::unexpected(std::move(r).error());
        // The solver declines levels below its size limit: only a level it
        // solved counts as a GPU run.
        for (auto const& l : r->levels)
          if (l.solve && l.solve->backend == "gpu") st.gpu_used = true;
        out.positions = std::move(r->positions);
        out.status = r->last_solved;
        if (allow_gpu) {
          json::Object rep;
          rep.set("coarsening", std::move(r->coarsening));
          rep.set("coarsen_stop", json::Value(r->coarsen_stop));
          json::Value::Array levels;
          for (auto const& l : r->levels) levels.push_back(write_level_record(l));
          rep.set("levels", json::Value(std::move(levels)));
          out.report = json::Value(std::move(rep));
        }
      } else {
        out.positions = solve_exact(graph, ml.force, seed, 200);
        out.status = 0;
      }
      break;
    }
    case Kind::SnapTfdp:
    case Kind::GraphNe: {
      SnapCoreInput in;
      in.params = *st.params.algorithm.as_snap();
      in.seed = seed;
      in.allow_gpu = allow_gpu;
      std::vector<DPoint> anchored;
      if (st.anchor && st.params.anchor) {
        anchored.resize(n);
        for (std::uint64_t j = 0; j < n; ++j) {
          Point const a = (*st.anchor)[nodes[j]];
          anchored[j] = {a[0], a[1]};
        }
        in.anchor = SnapAnchor{anchored, st.params.anchor->weight};
      }
      auto r = run_snap_core(component_graph(st, i, nodes, false), std::move(in), st.hooks);
      if (!r) return std::unexpected(std::move(r).error());
      if (r->gpu_used) st.gpu_used = true;
      if (r->parallel) st.snap_parallel = true;
      out.positions = std::move(r->positions);
      out.report = std::move(r->report);
      out.status = 0;
      break;
    }
    case Kind::CommunityFirst:
      // The community-first layout runs on the whole dataset, never per component.
      return std::unexpected(core::CoreError::unsupported("community-first layout has no per-component form"));
  }
  if (out.positions.size() != n)
    return std::unexpected(core::CoreError::message(
        fmt::format("component {}: layout returned {} positions for {} nodes", i, out.positions.size(), n)));
  std::uint64_t const total = st.start[i + 1] - st.start[i];
  if (st.fringe && total > n) {
    out.positions.resize(total, Point{0.0f, 0.0f});
    place_fringe(st.dataset.sym(), *st.fringe, st.leaves, out.positions, st.local, st.params.fringe.leaf_spacing,
                 nodes, st.groups_of[i]);
  }
  return out;
}

// Each node's longest edge to a node of component c as laid out (0 for a
// node with none), and its longest to a node of its own community where
// the layout has communities (`within`; empty where it has none, the
// longest edges standing for both). Its median is the length a component's
// edges are drawn at: a node's longest edge is never one between twins a
// layout put on one spot, so a component whose structurally equivalent
// nodes coincide is measured by the edges it draws, and a few flung nodes
// are a few values among many.
struct NodeReach {
  std::vector<float> longest, within;
};

NodeReach node_reach(RunState const& st, std::size_t c, std::span<Point const> positions) {
  // Each node reads its own out- and in-row, so that the nodes of one
  // component (a giant is one task of the loop over components) are
  // measured in parallel with no write to another node's entry.
  NodeReach out;
  out.longest.assign(positions.size(), 0.0f);
  if (st.community) out.within.assign(positions.size(), 0.0f);
  core::parallel_for(0, positions.size(), 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t j = lo; j < hi; ++j) {
      std::uint32_t const g = st.order[st.start[c] + j];
      for (auto const* rows : {&st.dataset.out_rows(), &st.dataset.in_rows()})
        for (auto k = rows->off[g]; k < rows->off[g + 1]; ++k) {
          std::uint32_t const h = rows->nbr[k];
          if (h == g || st.labels[h] != c || st.local[h] < 0 ||
              static_cast<std::uint64_t>(st.local[h]) >= positions.size())
            continue;
          Point const a = positions[j], b = positions[static_cast<std::size_t>(st.local[h])];
          float const d = std::hypot(a[0] - b[0], a[1] - b[1]);
          if (d > out.longest[j]) out.longest[j] = d;  // NaN never wins
          if (st.community && (*st.community)[h] == (*st.community)[g] && d > out.within[j]) out.within[j] = d;
        }
    }
  });
  return out;
}

// The edges among component c's nodes, as pairs of its local indices (each
// as often as the rows list it), in local order. Counted per range of
// nodes, then filled at each range's offset, so that a giant's edges are
// gathered in parallel and in the same order as one pass would give.
std::vector<std::array<std::uint32_t, 2>> component_edges(RunState const& st, std::size_t c, std::size_t n) {
  store::CompressedRows const& out = st.dataset.out_rows();
  auto const kept = [&](std::uint32_t g, std::uint32_t h) {
    return h != g && st.labels[h] == c && st.local[h] >= 0 && static_cast<std::uint64_t>(st.local[h]) < n;
  };
  constexpr std::size_t kRange = 8192;
  std::size_t const ranges = (n + kRange - 1) / kRange;
  std::vector<std::size_t> at(ranges + 1, 0);
  core::parallel_for(0, ranges, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r)
      for (std::size_t j = r * kRange; j < std::min(n, (r + 1) * kRange); ++j) {
        std::uint32_t const g = st.order[st.start[c] + j];
        for (auto k = out.off[g]; k < out.off[g + 1]; ++k) at[r + 1] += kept(g, out.nbr[k]);
      }
  });
  for (std::size_t r = 0; r < ranges; ++r) at[r + 1] += at[r];
  std::vector<std::array<std::uint32_t, 2>> edges(at[ranges]);
  core::parallel_for(0, ranges, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      std::size_t slot = at[r];
      for (std::size_t j = r * kRange; j < std::min(n, (r + 1) * kRange); ++j) {
        std::uint32_t const g = st.order[st.start[c] + j];
        for (auto k = out.off[g]; k < out.off[g + 1]; ++k)
          if (std::uint32_t const h = out.nbr[k]; kept(g, h))
            edges[slot++] = {static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(st.local[h])};
      }
    }
  });
  return edges;
}

// The median of the nodes' longest edges (0 for none), inside communities.
double drawn_edge_length(NodeReach const& reach) {
  std::vector<float> lengths = reach.within.empty() ? reach.longest : reach.within;
  std::erase(lengths, 0.0f);
  return median_edge_length(std::move(lengths));
}

json::Object projection_value(store::LayoutParams const& p) {
  json::Object o;
  o.set("connectivity", json::Value("weak/symmetric"));
  o.set("self_loops", json::Value("excluded"));
  if (p.algorithm.kind() == Kind::Multilevel) {
    o.set("parallel_and_reciprocal", json::Value("summed"));
    o.set("weight", p.weight_field ? json::Value(*p.weight_field) : json::Value("unit"));
  } else {
    o.set("parallel_and_reciprocal", json::Value("merged (counted once)"));
    o.set("weight", json::Value("unit (not supported)"));
    o.set("negative_sampling", json::Value("uniform within each weakly connected component"));
  }
  return o;
}

// The laid-out components side by side: every node's position and status,
// the largest component's report and the packing.
struct PlacedComponents {
  std::vector<Point> positions;
  std::vector<std::uint8_t> status;
  json::Value giant;
  OneScalePacking packing;
  ReferenceView view;       // the canvas the packing was made for
  json::Value free_corner;  // [width, height] px the packing kept free of nodes; null for one component
};

// Packs laid-out components (component 0 the largest, each in `st`'s
// component order, at any offset), whatever laid them out: the one gate
// every algorithm's components pass before they are drawn side by side.
core::Result<PlacedComponents> place_components(RunState const& st,
                                                std::vector<core::Result<ComponentLayout>>& results) {
  std::size_t const count = results.size();
  ReferenceView view;
  if (st.params.canvas) {
    view.width_px = float(st.params.canvas->width);
    view.height_px = float(st.params.canvas->height);
  }
  view.legend_width_px = std::max(st.hooks.legend_width_px, ReferenceView::kReferenceLegendWidth);
  view.legend_height_px = std::max(st.hooks.legend_height_px, ReferenceView::kReferenceLegendHeight);
  bool const portrait = view.height_px > view.width_px;
  // Beside others the largest is turned as they are, its long axis along
  // the canvas's long side (at its scale): a layout gives a component no
  // orientation of its own, and a long one across the canvas's diagonal, or
  // across its short side, would leave the others its corners.
  if (count > 1) lay_flat(results[0]->positions, portrait);
  if (count > 0) {
    results[0]->radius = center_component(results[0]->positions);
    results[0]->natural_radius = results[0]->radius;
  }
  // Beside others, every component's nodes stand at one spacing, that of
  // the largest (`hull_spacing`: its drawn area per node), never at one
  // edge length: a dense component draws its edges many times longer than
  // its nodes stand apart, a tree about as long, so one edge length would
  // give trees and pairs a hundred times a giant's room per node. At one
  // spacing each component's drawn area follows its nodes, by one rule for
  // every size, density and kind. Each is only turned and scaled as a
  // whole; the largest keeps its layout (and so does a lone one); the
  // packing keeps its spacing between components and gives an isolated
  // node a cell that large.
  double const spacing = count > 0 ? hull_spacing(results[0]->positions) : 0.0;
  core::parallel_for(1, std::max<std::size_t>(count, 1), 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c) {
      ComponentLayout& r = *results[c];
      r.radius = center_component(r.positions);
      r.natural_radius = r.radius;
      if (fit_to_spacing(r.positions, spacing, true, portrait)) r.radius = center_component(r.positions);
    }
  });

  // Two counted stages: each component measured (its edges and their
  // lengths), then each placed; a giant's measures run in parallel over its
  // nodes, the placing is one pass in size order.
  if (st.hooks.progress) core::set_progress_stage(*st.hooks.progress, "pack components", count, "components");
  auto measured = [&](std::size_t k) {
    if (st.hooks.progress) core::add_progress_done(*st.hooks.progress, k);
  };
  std::vector<std::array<float, 4>> boxes(count);
  // Each node's longest edge: nodes of other components are kept at least
  // that far from it, so that its nearest neighbours are its own; the length
  // the component's edges are drawn at (inside communities); and, beside
  // others, its edges, which the packing sees of its shape.
  std::vector<std::vector<float>> longest(count);
  std::vector<double> drawn(count, 0.0);
  std::vector<std::vector<std::array<std::uint32_t, 2>>> edges(count);
  core::parallel_for(0, count, 64, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c) {
      boxes[c] = point_bounds(results[c]->positions);
      // A lone node (most components of a sparse graph) has no edge to
      // measure, only its own self-loops: its reach is `kLoneReach`.
      if (results[c]->positions.size() == 1) continue;
      NodeReach reach = node_reach(st, c, results[c]->positions);
      drawn[c] = drawn_edge_length(reach);
      longest[c] = std::move(reach.longest);
      if (count > 1) edges[c] = component_edges(st, c, results[c]->positions.size());
    }
    measured(hi - lo);
  });
  std::vector<ComponentShape> shapes(count);
  static constexpr std::array<float, 1> kLoneReach{0.0f};
  for (std::size_t c = 0; c < count; ++c)
    shapes[c] = {results[c]->positions, edges[c],
                 results[c]->positions.size() == 1 ? std::span<float const>(kLoneReach) : std::span<float const>(longest[c]),
                 drawn[c]};
  // Every component at the one spacing, packed by its shape.
  if (st.hooks.progress) core::set_progress_stage(*st.hooks.progress, "place components", count, "components");
  OneScalePacking packing = pack_component_shapes(shapes, view, spacing, false, [&](std::size_t placed) {
    if (st.hooks.progress) core::set_progress_done(*st.hooks.progress, placed);
  });
  // A lone component, or a packing by boxes, places all at once.
  if (st.hooks.progress) core::set_progress_done(*st.hooks.progress, count);
  std::vector<Point> const& offsets = packing.offsets;
  // Every index of the loop below: a centre per component, and no component
  // with more positions than its nodes.
  if (offsets.size() != count)
    return std::unexpected(core::CoreError::message(
        fmt::format("packing returned {} centres for {} components", offsets.size(), count)));
  for (std::size_t c = 0; c < count; ++c)
    if (results[c]->positions.size() != st.start[c + 1] - st.start[c])
      return std::unexpected(core::CoreError::message(fmt::format("component {}: {} positions for {} nodes", c,
                                                                  results[c]->positions.size(),
                                                                  st.start[c + 1] - st.start[c])));

  PlacedComponents result;
  result.positions.assign(st.labels.size(), Point{0.0f, 0.0f});
  result.status.assign(st.labels.size(), 0);
  for (std::size_t c = 0; c < count; ++c) {
    ComponentLayout& cl = *results[c];
    for (std::uint64_t j = 0; j < cl.positions.size(); ++j) {
      std::uint32_t const v = st.order[st.start[c] + j];
      result.positions[v] = {offsets[c][0] + cl.positions[j][0], offsets[c][1] + cl.positions[j][1]};
      result.status[v] = j < st.core_count[c] ? cl.status : kStatusFringe;
    }
    if (c == 0) result.giant = std::move(cl.report);
    cl.positions = {};
  }
  // The status names the closest nodes of two components and of a small
  // one: its figure is measured in the packed positions, not taken from
  // what the packing meant to keep, so that it says what the picture shows.
  if (count > 1 && packing.unit_px > 0) {
    std::vector<std::uint32_t> component(st.labels.size(), 0);
    for (std::size_t c = 0; c < count; ++c)
      for (std::uint64_t j = st.start[c]; j < st.start[c + 1]; ++j) component[st.order[j]] = static_cast<std::uint32_t>(c);
    auto const small = [&](std::uint32_t c) {
      return c != 0 && c < count && st.start[c + 1] - st.start[c] <= kMeasuredWithinNodes;
    };
    packing.measured = closest_named_pair(result.positions, component, small, double(view.node_px) / packing.unit_px);
  }
  result.packing = std::move(packing);
  result.view = view;
  if (count > 1)
    result.free_corner = json::Value(json::Value::Array{json::Value(double(view.legend_width_px)),
                                                        json::Value(double(view.legend_height_px))});
  return result;
}

// Community-first's pieces (each a component of its community graph, about
// its own centre) through the gate weak components pass: at the largest
// piece's node spacing, packed by size.
core::Result<PlacedComponents> place_community_pieces(store::Dataset const& dataset, store::LayoutParams const& params,
                                                      LayoutHooks const& hooks, CommunityFirstResult const& cf) {
  std::uint64_t const node_count = dataset.node_count();
  std::size_t const count = cf.pieces;
  if (cf.positions.size() != node_count || cf.piece.size() != node_count)
    return std::unexpected(core::CoreError::message("community-first layout does not cover every node"));
  RunState st{dataset, params, hooks, {}, {}, {}, {}, {}, {}, nullptr, nullptr, {}, {}, {}, {}};
  st.start.assign(count + 1, 0);
  for (std::uint64_t v = 0; v < node_count; ++v) {
    if (cf.piece[v] >= count) return std::unexpected(core::CoreError::message(fmt::format("node {} has no piece", v)));
    ++st.start[cf.piece[v] + 1];
  }
  for (std::size_t c = 0; c < count; ++c) st.start[c + 1] += st.start[c];
  st.core_count.resize(count);
  for (std::size_t c = 0; c < count; ++c) st.core_count[c] = st.start[c + 1] - st.start[c];
  st.order.resize(node_count);
  st.local.assign(node_count, -1);
  std::vector<core::Result<ComponentLayout>> results(count, ComponentLayout{});
  {
    // Each piece's nodes in node-ID order, as weak components number
    // theirs, so that parting and packing see them in
    // the same order whatever order the node table lists them in.
    std::vector<std::uint64_t> fill(st.start.begin(), st.start.end() - 1);
    for (std::uint32_t const v : nodes_in_id_order(dataset)) {
      std::uint32_t const c = cf.piece[v];
      st.local[v] = static_cast<std::int32_t>(fill[c] - st.start[c]);
      st.order[fill[c]++] = static_cast<std::uint32_t>(v);
      results[c]->positions.push_back(cf.positions[v]);
    }
  }
  st.labels = cf.piece;
  if (cf.community.size() == node_count) st.community = &cf.community;
  return place_components(st, results);
}

// What a layout unit is in this layout, as stored: measured on its largest
// component (the nodes labelled 0), the median of its edges' lengths and
// the area of its bounding box per node. No solver fixes either: the
// multilevel forces, the samplers' area and the community discs each give
// their own, and the packing scales the other components to the largest.
std::string coordinate_note(store::Dataset const& dataset, std::span<std::uint32_t const> label,
                            std::span<Point const> positions) {
  auto const& sym = dataset.sym();
  std::size_t const n = std::min(label.size(), positions.size());
  // A giant's edges are measured in fixed pieces of the nodes, in parallel;
  // the median and the box are the same whatever the pieces.
  constexpr std::size_t kPieces = 64;
  struct Piece {
    std::vector<double> lengths;
    std::array<float, 4> box{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    std::uint64_t nodes = 0;
  };
  std::vector<Piece> pieces(kPieces);
  core::parallel_pieces(n, kPieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    Piece& piece = pieces[p];
    for (std::size_t v = lo; v < hi; ++v) {
      if (label[v] != 0) continue;
      ++piece.nodes;
      Point const q = positions[v];
      piece.box = {std::min(piece.box[0], q[0]), std::min(piece.box[1], q[1]), std::max(piece.box[2], q[0]),
                   std::max(piece.box[3], q[1])};
      for (auto e = sym.off[v]; e < sym.off[v + 1]; ++e) {
        std::uint32_t const w = sym.nbr[e];
        if (w > v && w < n && label[w] == 0)
          piece.lengths.push_back(std::hypot(double(q[0]) - positions[w][0], double(q[1]) - positions[w][1]));
      }
    }
  });
  std::vector<double> lengths;
  std::array<float, 4> box{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  std::uint64_t nodes = 0;
  std::size_t total = 0;
  for (auto const& piece : pieces) total += piece.lengths.size();
  lengths.reserve(total);
  for (auto const& piece : pieces) {
    lengths.insert(lengths.end(), piece.lengths.begin(), piece.lengths.end());
    box = {std::min(box[0], piece.box[0]), std::min(box[1], piece.box[1]), std::max(box[2], piece.box[2]),
           std::max(box[3], piece.box[3])};
    nodes += piece.nodes;
  }
  if (lengths.empty()) return "layout units (the largest component has no edges), +y up";
  auto const mid = lengths.begin() + std::ptrdiff_t(lengths.size() / 2);
  std::nth_element(lengths.begin(), mid, lengths.end());
  double const area = (double(box[2]) - box[0]) * (double(box[3]) - box[1]) / double(nodes);
  return fmt::format("layout units (largest component: median edge length {:.3g}, {:.3g} square units of its box per "
                     "node), +y up",
                     *mid, area);
}

}  // namespace

namespace {

core::Result<store::LayoutResult> compute_layout(store::Dataset const& dataset, store::LayoutParams const& request,
                                                 LayoutHooks const& hooks) {
  auto const started = std::chrono::steady_clock::now();
  store::LayoutParams params = request;
  ORBEL_TRY_VOID(check_request(params));
  Kind const kind = params.algorithm.kind();

  if (auto* s = params.algorithm.as_snap(); s && s->epochs == 0) s->epochs = automatic_epochs(dataset.sym().nbr.size());

  if (kind != Kind::Multilevel && params.weight_field) {
    std::string_view const who = kind == Kind::SnapTfdp  ? "SNAP-tFDP"
                                 : kind == Kind::GraphNe ? "Graph neighbour embedding"
                                                         : "Community-first";
    return std::unexpected(validation(fmt::format("{} does not support edge weights", who)));
  }
  std::optional<std::vector<Point>> anchor;
  if (params.anchor) {
    stage(hooks, "load the layout to anchor to");
    ORBEL_TRY(auto loaded, load_anchor_positions(dataset, *params.anchor));
    anchor = std::move(loaded);
  }
  if (kind == Kind::CommunityFirst) {
    if (params.fringe.strip_leaves || params.fringe.strip_connectors)
      return std::unexpected(core::CoreError::unsupported("community-first layout does not strip leaves"));
    ORBEL_TRY_VOID(dataset.check_structure());
    ORBEL_TRY(auto cf, run_community_first(dataset, params.seed, *params.algorithm.as_community(), hooks));
    ORBEL_TRY(auto placed, place_community_pieces(dataset, params, hooks, cf));
    cf.positions = std::move(placed.positions);
    json::Object report = std::move(cf.report);
    // Only a community the GPU laid out makes it a GPU run.
    auto const* gpu_flag = report.find("gpu");
    bool const cf_gpu = gpu_flag && gpu_flag->as_bool() && *gpu_flag->as_bool();
    if (params.category_anchor) {
      stage(hooks, "category regions");
      ORBEL_TRY(auto regions, apply_category_regions(dataset, cf.positions, *params.category_anchor));
      report.set("category_regions", json::Value(regions));
    }
    json::Value anchor_report = align_to_anchor(anchor, params, cf.positions);
    if (!anchor_report.is_null()) report.set("anchor", std::move(anchor_report));
    if (has_non_finite_position(cf.positions))
      return std::unexpected(core::CoreError::message("layout produced non-finite coordinates"));
    store::LayoutResult result;
    store::LayoutMeta& meta = result.meta;
    meta.name = default_slot_name(params);
    meta.slot = meta.name;
    meta.algorithm = "community-first: sparse stress SGD on the community graph, SNAP-tFDP / multilevel inside each community";
    meta.algorithm_id = params.algorithm.id();
    meta.version = 2;
    meta.dataset_id = dataset.manifest().dataset_id;
    meta.params = store::layout_params_to_value(params);
    json::Object projection;
    projection.set("connectivity", json::Value("symmetric"));
    projection.set("communities", json::Value(params.algorithm.as_community()->partition));
    projection.set("self_loops", json::Value("excluded"));
    meta.projection = json::Value(std::move(projection));
    auto const* pieces = report.find("community_graph_pieces");
    meta.components = pieces && pieces->as_unsigned() ? *pieces->as_unsigned() : 0;
    meta.largest_component = 0;
    meta.giant = json::Value(std::move(report));
    meta.bounds = store::layout_bounds(cf.positions);
    meta.coordinate_system = coordinate_note(dataset, cf.piece, cf.positions);
    meta.status = "completed" + packing_status_text(placed.packing, placed.view);
    meta.free_corner = placed.free_corner;
    meta.backend = cf_gpu ? "cpu stress + gpu for large communities" : "cpu";
    meta.stochastic = true;
    meta.fringe = json::Value();
    result.positions = std::move(cf.positions);
    result.status = std::move(cf.status);
    meta.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
  }

  ORBEL_TRY_VOID(dataset.check_structure());
  std::uint64_t const node_count = dataset.node_count();
  bool const stripping = params.fringe.strip_leaves || params.fringe.strip_connectors;
  std::optional<FringeStrip> fringe;
  if (stripping) {
    stage(hooks, "strip leaves and connectors");
    ORBEL_TRY(auto strip, strip_fringe(dataset, params.fringe));
    fringe = std::move(strip);
  }

  stage(hooks, "weak components");
  analysis::Components comps;
  while (true) {
    ORBEL_TRY(auto view, analysis::build_full_view(dataset, analysis::EdgeSelector{}));
    if (fringe) {
      analysis::BitSet mask = analysis::bitset_with_len(node_count);
      for (std::uint64_t v = 0; v < node_count; ++v)
        if (fringe->fringe_status[v] == 1) analysis::bitset_insert(mask, v);
      ORBEL_TRY(auto core_view, analysis::view_with_scope(std::move(view), std::move(mask), "layout core"));
      view = std::move(core_view);
    }
    ORBEL_TRY(auto labelled, analysis::weak_components(view, hooks.cancel));
    comps = std::move(labelled);
    // A connector group whose neighbours fell into different components
    // would join them: its members return to the core and the split is
    // computed again.
    if (!fringe || dissolve_split_connector_groups(*fringe, comps.labels) == 0) break;
  }

  // Components of equal size in node-ID order of their least member, on
  // directed data too (weak components number those by node index there):
  // a component's number is its seed.
  {
    std::vector<std::uint32_t> const rank = store::node_id_ranks(dataset);
    std::vector<std::uint32_t> least(comps.count(), analysis::kNoComponent);
    for (std::uint64_t v = 0; v < node_count; ++v)
      if (comps.labels[v] < least.size()) least[comps.labels[v]] = std::min(least[comps.labels[v]], rank[v]);
    std::vector<std::uint32_t> relabelled(comps.labels.size(), analysis::kNoComponent);
    for (std::uint64_t v = 0; v < node_count; ++v)
      if (comps.labels[v] < least.size()) relabelled[v] = least[comps.labels[v]];
    ORBEL_TRY(auto numbered, analysis::number_components_by_size(std::move(relabelled)));
    comps = std::move(numbered);
  }

  std::size_t const count = comps.count();
  RunState st{dataset, params, hooks, {}, {}, {}, {}, {}, {}, nullptr, nullptr, {}, {}, {}, {}};
  // Stripped nodes join a component: connector members that of their
  // group's first neighbour, then leaves that of their hub.
  std::vector<std::uint32_t> label = std::move(comps.labels);
  if (label.size() != node_count)
    return std::unexpected(core::CoreError::message("component labels do not cover the nodes"));
  std::vector<std::uint8_t> core(node_count, 1);
  if (fringe) {
    for (std::uint64_t v = 0; v < node_count; ++v) core[v] = fringe->fringe_status[v];
    st.groups_of.resize(count);
    for (std::uint32_t g = 0; g < fringe->groups.size(); ++g) {
      std::uint32_t const c = label[fringe->groups[g].neighbours[0]];
      if (c >= count) continue;
      for (auto m : fringe->groups[g].members) label[m] = c;
      st.groups_of[c].push_back(g);
    }
    for (std::uint64_t v = 0; v < node_count; ++v)
      if (fringe->hub[v] != kNoIndex) label[v] = label[fringe->hub[v]];
  }
  // Counting sort by component: core nodes first, then stripped ones, each
  // in node-ID order, directed or not, so that each component's local
  // numbering, and so every solver's visiting order, seeds and ties, is the
  // same whatever order the file listed the graph in.
  st.start.assign(count + 1, 0);
  st.core_count.assign(count, 0);
  for (std::uint64_t v = 0; v < node_count; ++v) {
    std::uint32_t const c = label[v];
    if (c >= count) return std::unexpected(core::CoreError::message(fmt::format("node {} has no component", v)));
    ++st.start[c + 1];
    if (core[v]) ++st.core_count[c];
  }
  for (std::size_t c = 0; c < count; ++c) st.start[c + 1] += st.start[c];
  st.order.resize(node_count);
  st.local.assign(node_count, -1);
  {
    std::vector<std::uint64_t> fill_core(st.start.begin(), st.start.end() - 1);
    std::vector<std::uint64_t> fill_fringe(count);
    for (std::size_t c = 0; c < count; ++c) fill_fringe[c] = st.start[c] + st.core_count[c];
    for (std::uint32_t const v : nodes_in_id_order(dataset)) {
      std::uint32_t const c = label[v];
      std::uint64_t& slot = core[v] ? fill_core[c] : fill_fringe[c];
      st.local[v] = static_cast<std::int32_t>(slot - st.start[c]);
      st.order[slot++] = static_cast<std::uint32_t>(v);
    }
  }
  st.labels = std::move(label);
  if (fringe) {
    st.leaves = leaves_by_hub(fringe->hub, fringe->rank);
    st.fringe = std::move(fringe);
  }

  if (params.weight_field) {
    auto const& fields = dataset.edge_props().fields();
    auto it = std::find_if(fields.begin(), fields.end(), [&](auto const& f) { return f.name == *params.weight_field; });
    if (it == fields.end())
      return std::unexpected(validation(fmt::format("no edge property `{}`", *params.weight_field)));
    ORBEL_TRY(auto column, store::property_column_f64(dataset.edge_props(), static_cast<std::size_t>(it - fields.begin())));
    if (column.size() != dataset.edge_count())
      return std::unexpected(core::CoreError::format(fmt::format("edge property `{}` has {} rows for {} edges",
                                                                 *params.weight_field, column.size(),
                                                                 dataset.edge_count())));
    st.weights = std::move(column);
  }

  if (hooks.gpu) {
    st.gpu_force = hooks.gpu->force_solver();
    st.gpu_snap = hooks.gpu->snap_runner();
  }
  st.anchor = std::move(anchor);

  std::vector<core::Result<ComponentLayout>> results;
  results.reserve(count);
  if (count > 0) {
    // The largest component's graph is gathered before its solver sets a
    // stage of its own.
    stage(hooks, "component 0: gather its graph");
    auto first = layout_component(st, 0, true);
    if (!first) return std::unexpected(std::move(first).error());
    results.push_back(std::move(first));
  }
  if (count > 1) {
    if (hooks.progress) {
      core::set_progress_stage(*hooks.progress, "components", count, "components");
      core::set_progress_message(*hooks.progress, fmt::format("components 1..{}", count));
    }
    for (std::size_t c = 1; c < count; ++c) results.emplace_back(ComponentLayout{});
    std::atomic<std::uint64_t> finished{1};
    core::parallel_for(1, count, 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t c = lo; c < hi; ++c) {
        results[c] = layout_component(st, c, false);
        std::uint64_t const before = finished.fetch_add(1);
        if (hooks.progress && before % 1024 == 0) core::set_progress_done(*hooks.progress, before);
      }
    });
    for (auto& r : results)
      if (!r) return std::unexpected(std::move(r).error());
  }
  ORBEL_TRY(auto placed, place_components(st, results));
  store::LayoutResult result;
  result.positions = std::move(placed.positions);
  result.status = std::move(placed.status);
  json::Value giant = std::move(placed.giant);
  if (params.category_anchor) {
    stage(hooks, "category regions");
    ORBEL_TRY(auto regions, apply_category_regions(dataset, result.positions, *params.category_anchor));
    json::Object wrapped;
    wrapped.set("solve", std::move(giant));
    wrapped.set("category_regions", json::Value(regions));
    giant = json::Value(std::move(wrapped));
  }
  json::Value anchor_report = align_to_anchor(st.anchor, params, result.positions);
  if (!anchor_report.is_null()) {
    json::Object wrapped;
    wrapped.set("solve", std::move(giant));
    wrapped.set("anchor", std::move(anchor_report));
    giant = json::Value(std::move(wrapped));
  }
  if (has_non_finite_position(result.positions))
    return std::unexpected(core::CoreError::message("layout produced non-finite coordinates"));

  store::LayoutMeta& meta = result.meta;
  meta.name = default_slot_name(params);
  meta.slot = meta.name;
  meta.algorithm_id = params.algorithm.id();
  meta.version = 2;
  meta.dataset_id = dataset.manifest().dataset_id;
  meta.params = store::layout_params_to_value(params);
  meta.components = count;
  meta.largest_component = count > 0 ? comps.sizes[0] : 0;
  meta.giant = std::move(giant);
  meta.bounds = store::layout_bounds(result.positions);
  meta.projection = json::Value(projection_value(params));
  meta.coordinate_system = coordinate_note(dataset, st.labels, result.positions);
  meta.status = layout_status_text(params) + packing_status_text(placed.packing, placed.view);
  meta.free_corner = placed.free_corner;
  if (kind == Kind::Multilevel) {
    meta.algorithm = "multilevel spring-electrical, Barnes-Hut quadtree repulsion";
    meta.backend = st.gpu_used ? "cpu coarse levels + gpu large levels" : "cpu";
    meta.stochastic = false;
  } else {
    auto const& s = *params.algorithm.as_snap();
    meta.algorithm = s.ne ? "graph neighbour embedding: Cauchy attraction on row-normalised adjacency, node-uniform "
                            "negative sampling, early exaggeration (arXiv 2503.23822)"
                          : "SNAP-tFDP: t-FDP forces with sparse negative sampling (arXiv 2608.01907)";
    // A component too small for the parallel epochs ran sequentially, as
    // its report says.
    meta.backend = st.gpu_used        ? "gpu (lock-free) for the largest component, cpu for the rest"
                   : s.deterministic  ? "cpu (sequential, deterministic)"
                   : st.snap_parallel ? "cpu (lock-free parallel)"
                                      : "cpu (sequential)";
    meta.stochastic = !s.deterministic;
  }
  meta.fringe = st.fringe ? fringe_summary(*st.fringe, params.fringe.leaf_order) : json::Value();
  if (st.fringe) result.hub = std::move(st.fringe->hub);
  meta.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace

core::Result<store::LayoutResult> run_layout(store::Dataset const& dataset, store::LayoutParams const& request,
                                             LayoutHooks const& hooks) {
  // What the run reads (a weight field, the partition it groups by, the
  // category field of its regions, the layout it anchors to) is told by the
  // data's accessors; the positions are made from it, closed over the stored
  // results as they are now.
  auto const reads = std::make_shared<core::ReadLog>();
  auto result = [&] {
    core::ReadScope const scope(reads);
    return compute_layout(dataset, request, hooks);
  }();
  if (!result) return result;
  auto const read = reads->tokens();
  std::vector<std::string> const tokens(read.begin(), read.end());
  result->meta.lineage = analysis::closed_reads(dataset, tokens);
  return result;
}

}  // namespace orbel::layout
