/*
 * Evaluates the nodes a set step names into a bit mask, combines it with the current set, and
 * starts the jobs that refresh the display filter and the style. A step is evaluated in full
 * before the workspace changes; then the set, its count, revision and step list move on together
 * and the cached ranks are dropped. What the evaluation reads is logged and handed on as the
 * origins of the set. The filter and style starts each raise a generation number and pass it to
 * their job with the request.
 */
#include "app/state/node_sets.hpp"

#include "app/lists/state_lists.hpp"

#include <fmt/format.h>

#include "app/jobs/derived_jobs.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/state/app_state.hpp"
#include "control/recorded_reads.hpp"
#include "core/reads.hpp"
#include "render/predicate_text.hpp"
#include "render/scene.hpp"
#include "render/spatial.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

using Mask = std::expected<analysis::BitSet, std::string>;

// The evaluation's own sentence for a refused predicate; other failures
// name their kind.
Mask predicate_mask(store::Dataset const& dataset, std::span<render::Predicate const> predicates) {
  auto bits = render::evaluate_predicate_bitset(dataset, predicates);
  if (!bits)
    return std::unexpected(bits.error().is(core::CoreError::Kind::Validation) ? bits.error().text()
                                                                              : bits.error().display());
  return std::move(*bits);
}

// The shortest decimal text that reads back to the same value: 2.0 is "2".
std::string bound_text(double value) { return fmt::format("{}", value); }

// Each source kind tested here returns from its own branch, so whatever matches none of them is
// answered from the display filter at the end. The dataset is used without a check;
// node_mask_from_source has made it.
Mask mask_of(Workspace const& ws, script::SetSource const& source) {
  store::Dataset const& dataset = *ws.dataset;
  std::uint64_t const n = dataset.node_count();
  auto bits = analysis::bitset_with_len(n);
  // Indices at or past n are skipped, since they have no bit in the mask.
  auto set_all = [&](auto const& nodes) {
    for (std::uint32_t v : nodes)
      if (v < n) analysis::bitset_insert(bits, v);
  };
  if (auto const* lasso = std::get_if<script::LassoSource>(&source)) {
    // The lasso needs the spatial index as well as the positions, so a scene lacking either counts
    // as no layout.
    if (!ws.scene || !ws.scene->spatial || !ws.scene->positions) return std::unexpected("no layout is shown");
    // Which nodes fall inside is the shown positions' doing.
    core::note_reads(ws.origins.positions);
    std::vector<render::Point> polygon;
    polygon.reserve(lasso->points.size());
    for (auto const& [x, y] : lasso->points) polygon.push_back({static_cast<float>(x), static_cast<float>(y)});
    set_all(render::nodes_in_polygon(*ws.scene->spatial, polygon, *ws.scene->positions));
    return bits;
  }
  if (auto const* where = std::get_if<script::WhereSource>(&source)) {
    auto predicate = render::predicate_from_texts(where->field, where->op, where->value);
    if (!predicate) return std::unexpected(std::move(predicate).error());
    return predicate_mask(dataset, std::span(&*predicate, 1));
  }
  if (auto const* range = std::get_if<script::RangeSource>(&source)) {
    std::vector<render::Predicate> predicates;
    for (auto const& term : range->terms) {
      // Each term becomes two inclusive conditions: lo 2.0 and hi 5.5 give `>= 2` and `<= 5.5`.
      // The bounds go through text because the predicate is built from texts.
      for (auto const& [op, value] : {std::pair(">=", term.lo), std::pair("<=", term.hi)}) {
        auto predicate = render::predicate_from_texts(term.field, op, bound_text(value));
        if (!predicate) return std::unexpected(std::move(predicate).error());
        predicates.push_back(std::move(*predicate));
      }
    }
    return predicate_mask(dataset, predicates);
  }
  if (auto const* nodes = std::get_if<script::NodesSource>(&source)) {
    // Listed nodes name no field; those the window listed from a mark or a
    // result keep what that was made from.
    for (auto const& from : nodes->made_from) {
      auto const mark = std::string_view(from);
      // An entry with the mark prefix is replaced by the origins stored for that mark, looked up
      // by the rest of the text; a mark that is not found adds nothing. Other entries are noted as
      // they are.
      if (auto const part = control::mark_origin(""); mark.starts_with(part)) {
        if (auto it = ws.origins.marks.find(mark.substr(part.size())); it != ws.origins.marks.end())
          core::note_reads(it->second);
      } else {
        core::note_read(from);
      }
    }
    for (auto const& id : nodes->nodes) {
      auto v = store::find_node_by_id(dataset, id);
      // One unknown id fails the whole source instead of being skipped. An id listed twice just
      // sets the same bit again.
      if (!v || *v >= n) return std::unexpected(fmt::format("no node `{}`", id));
      analysis::bitset_insert(bits, *v);
    }
    return bits;
  }
  if (std::holds_alternative<script::SearchSource>(source)) {
    core::note_reads(ws.origins.search);
    set_all(ws.search_hits);
    return bits;
  }
  if (std::holds_alternative<script::FocusSource>(source)) {
    if (!ws.focus) return std::unexpected("no focus is active");
    core::note_reads(ws.origins.focus);
    for (auto const& [v, value] : ws.focus->nodes)
      if (v < n) analysis::bitset_insert(bits, v);
    return bits;
  }
  if (!ws.display_filter) return std::unexpected("no display filter is active");
  core::note_reads(ws.origins.filters);
  auto const& kept = ws.display_filter->node_mask;
  if (!kept) {
    // A filter without a node mask keeps every node.
    for (std::uint64_t v = 0; v < n; ++v) analysis::bitset_insert(bits, v);
    return bits;
  }
  // The mask is returned as it stands, so its length has to be that of the open dataset.
  if (kept->len != n) return std::unexpected("the display filter belongs to another dataset");
  return *kept;
}

}  // namespace

Mask node_mask_from_source(AppState const& state, script::SetSource const& source) {
  if (!state.workspace || !state.workspace->dataset) return std::unexpected("no dataset is open");
  return mask_of(*state.workspace, source);
}

// With current {1, 2, 3} and mask {2, 3, 4}, Add gives {1, 2, 3, 4}, Sub gives {1} and Intersect
// gives {2, 3}.
analysis::BitSet combine_node_masks(NodeSetStep::Op op, analysis::BitSet const* current, analysis::BitSet mask,
                                    std::uint64_t nodes) {
  using Op = NodeSetStep::Op;
  if (op == Op::Replace) return mask;
  // Sets of different lengths describe different node ranges, so a current set of another length
  // is treated like no set at all.
  if (!current || current->len != mask.len)
    return op == Op::Add ? std::move(mask) : analysis::bitset_with_len(nodes);
  switch (op) {
    case Op::Add: return analysis::bitset_union(*current, mask);
    case Op::Sub: return analysis::bitset_difference(*current, mask);
    case Op::Intersect: return analysis::bitset_intersection(*current, mask);
    case Op::Replace: break;
  }
  return mask;
}

// The order matters: evaluate, combine, note the origins, then store. The workspace is
// dereferenced without a check after the evaluation, because that fails when no dataset is open.
std::expected<void, std::string> apply_node_set_step(AppState& state, NodeSetStep::Op op, script::SetSource source) {
  auto const reads = std::make_shared<core::ReadLog>();
  auto mask = [&] {
    // The scope ends with the lambda, so the log holds the reads of the evaluation and nothing
    // from the steps after it.
    core::ReadScope scope(reads);
    return node_mask_from_source(state, source);
  }();
  if (!mask) return std::unexpected(std::move(mask).error());
  auto& ws = *state.workspace;
  std::uint64_t const n = ws.dataset->node_count();
  auto combined = combine_node_masks(op, ws.node_set.get(), std::move(*mask), n);
  // The set is made from what the step read: a condition's field, the
  // filters', the search's.
  control::note_command(ws.origins, script::SetCommand{op, source}, control::search_origins(*ws.dataset),
                        reads->tokens());
  control::close_view_origins(ws.origins, *ws.dataset);
  // Replace ignores the former set, so the steps that built it no longer describe the result: Add,
  // Sub, Replace leaves a list of one step.
  if (op == NodeSetStep::Op::Replace) ws.node_set_steps.clear();
  ws.node_set_steps.push_back(NodeSetStep{op, std::move(source)});
  // Counted before `combined` is moved into the shared pointer.
  ws.node_set_count = analysis::bitset_count(combined);
  ++ws.node_set_revision;
  // A new object instead of an edit in place: meta-nodes hold the old pointer and keep their
  // members.
  ws.node_set = std::make_shared<analysis::BitSet const>(std::move(combined));
  ws.node_set_ranks.reset();
  ws.labels_dirty = true;
  return {};
}

void clear_node_set(AppState& state) {
  if (!state.workspace || !state.workspace->dataset) return;
  auto& ws = *state.workspace;
  ws.node_set.reset();
  ws.node_set_count = 0;
  // Dropped explicitly, because clearing leaves the revision number as it is.
  ws.node_set_ranks.reset();
  ws.node_set_steps.clear();
  ws.origins.node_set.clear();
  ws.labels_dirty = true;
}

// The edited values become the applied ones first, and everything after reads the applied ones.
// The generation goes up even when nothing filters, so a filter job still running carries an
// outdated number.
void start_filter_job(AppState& state) {
  if (!state.workspace || !state.workspace->dataset) return;
  auto& ws = *state.workspace;
  ws.predicates = ws.predicates_edit;
  ws.edge_view = ws.edge_view_edit;
  ++ws.filter_generation;
  ws.filter_failure.reset();
  // Rebuilt from the applied conditions, so fields of removed conditions do not linger.
  ws.origins.filters.clear();
  for (auto const& c : lists::filter_conditions(ws.predicates)) ws.origins.filters.merge(control::source_origins(c.field));
  bool const filters = !ws.predicates.empty() || ws.edge_view.window || ws.edge_view.baseline ||
                       ws.edge_view.types || ws.version_comparison;
  if (!filters) {
    // With nothing to filter there is no job to wait for; the mask and the packet go at once and
    // the packet is marked for rebuilding.
    ws.display_filter.reset();
    ws.packet.reset();
    ws.packet_dirty = true;
    return;
  }
  // The version comparison's kept edges stand in for the baseline window.
  start_job(state.job_list, "filter",
            filter_job_body(ws.epoch, ws.dataset, ws.predicates, ws.edge_view,
                            kept_edges_mask(ws.version_comparison), ws.filter_generation));
}

void start_style_job(AppState& state) {
  if (!state.workspace || !state.workspace->dataset || !state.workspace->scene) return;
  auto& ws = *state.workspace;
  ++ws.style_generation;
  ws.style_pending = true;
  // A copy, so the view rectangle goes to the job and the workspace's own style stays without it.
  render::Style request = ws.style;
  if (ws.style.color.top_k) {
    double const zoom = ws.camera.zoom;
    // Half the canvas in world units: 800 × 600 at zoom 2 around (100, 50) gives halves of 200 and
    // 150, so the rectangle runs from (-100, -100) to (300, 200).
    double const half_w = state.canvas_size[0] / 2.0 / zoom;
    double const half_h = state.canvas_size[1] / 2.0 / zoom;
    auto const [cx, cy] = ws.camera.center;
    request.color.view = std::array<float, 4>{static_cast<float>(cx - half_w), static_cast<float>(cy - half_h),
                                              static_cast<float>(cx + half_w), static_cast<float>(cy + half_h)};
    // Keeps the camera that this rectangle was computed from.
    ws.style_camera = ws.camera;
  }
  start_job(state.job_list, "style", style_job_body(ws.epoch, ws.scene, std::move(request), ws.style_generation));
}

}  // namespace orbel::app
