/*
 * Works out which script commands lead from one snapshot of a view to another, and records changed
 * views in the history together with those commands. Each part of the view has its own function,
 * which compares the two snapshots and appends to a shared list, so a part that didn't change adds
 * nothing. The order in the list counts, above all for layers, which are made from the working
 * node set and leave it changed until later commands set it again. One entry point commits the
 * current view at once; the other hands it to the history, which decides whether it has settled.
 */
#include "app/state/view_diff.hpp"

#include <algorithm>
#include <limits>

#include "app/lists/state_lists.hpp"
#include "app/state/app_state.hpp"
#include "app/state/history.hpp"
#include "app/state/state_dump.hpp"
#include "render/classify.hpp"
#include "render/palette.hpp"
#include "render/predicate_text.hpp"
#include "render/source.hpp"
#include "render/style_diff.hpp"
#include "script/style_mapping.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

using script::ScriptCommand;


// The last enumerator breaks out to the return after the switch, so each path has a value. Without
// a default case, a compiler can warn when a new enumerator isn't handled. The other word
// functions are built the same way.
std::string cvd_word(std::optional<render::Cvd> cvd) {
  if (!cvd) return "none";
  switch (*cvd) {
    case render::Cvd::Protan: return "protan";
    case render::Cvd::Deutan: return "deutan";
    case render::Cvd::Tritan: break;
  }
  return "tritan";
}

std::string edge_norm_word(render::EdgeNorm norm) {
  switch (norm) {
    case render::EdgeNorm::Length: return "length";
    case render::EdgeNorm::OutDegree: return "out-degree";
    case render::EdgeNorm::None: break;
  }
  return "none";
}

script::Direction direction_of(FocusDir dir) {
  switch (dir) {
    case FocusDir::Out: return script::Direction::Out;
    case FocusDir::In: return script::Direction::In;
    case FocusDir::Both: break;
  }
  return script::Direction::Both;
}

// The class settings as the command that sets them; "classes off" for none.
script::ClassesCommand classes_command(std::optional<render::Classes> const& classes) {
  if (!classes) return {};
  // Custom classes are given by their breaks alone. For the other methods the command carries the
  // name and the count, and the breaks in the settings are left out.
  if (classes->method == render::ClassMethod::Custom) return {script::ClassBreaks{classes->breaks}};
  return {script::ClassMethod{std::string(render::class_method_name(classes->method)), classes->count}};
}

std::optional<script::TimeRange> time_range_of(std::optional<render::TimeWindow> const& window) {
  // An absent window stays absent in the command, which is how the removal of a window is
  // expressed.
  if (!window) return std::nullopt;
  return script::TimeRange{window->first, window->second};
}

// A node by its external ID; an index the dataset does not hold by its
// number, so that the line still names something.
std::string node_text(store::Dataset const& dataset, std::uint32_t node) {
  if (node >= dataset.node_count()) return std::to_string(node);
  return store::node_id_text(dataset, node);
}

// The commands built here carry the value of `b`, not the difference from `a`, so the result
// doesn't depend on what the setting was before.
void style_commands(std::vector<ScriptCommand>& out, render::Style const& a, render::Style const& b) {
  if (a.color.source != b.color.source)
    out.push_back(script::ColorCommand{render::mapping_source_spec(b.color.source)});
  if (a.color.scale != b.color.scale) out.push_back(script::ScaleCommand{scale_word(b.color.scale)});
  if (a.color.palette != b.color.palette)
    out.push_back(script::PaletteCommand{std::string(render::palette_name(b.color.palette))});
  if (a.color.group_rule != b.color.group_rule)
    out.push_back(script::GroupsCommand{b.color.group_rule == render::GroupRule::Max ? "max" : "mean"});
  if (a.color.top_k != b.color.top_k) out.push_back(script::TopKCommand{b.color.top_k});
  if (a.color.cvd_sim != b.color.cvd_sim) out.push_back(script::CvdSimCommand{cvd_word(b.color.cvd_sim)});
  if (a.color.classes != b.color.classes) out.push_back(classes_command(b.color.classes));
  if (a.color.domain != b.color.domain) out.push_back(script::DomainCommand{b.color.domain});
  if (a.size.source != b.size.source) out.push_back(script::SizeCommand{render::mapping_source_spec(b.size.source)});
  if (a.size.scale != b.size.scale) out.push_back(script::SizeScaleCommand{scale_word(b.size.scale)});
  // Both ends share one command, so a change of one sends both: from 2 and 10 to 2 and 12 gives a
  // range of 2 and 12.
  if (a.size.min_px != b.size.min_px || a.size.max_px != b.size.max_px)
    out.push_back(script::SizeRangeCommand{b.size.min_px, b.size.max_px});
  if (a.base_node_px != b.base_node_px) out.push_back(script::NodePxCommand{b.base_node_px});
  if (a.edge_px != b.edge_px) out.push_back(script::EdgeWidthCommand{b.edge_px});
  if (a.edge_alpha != b.edge_alpha) out.push_back(script::EdgeAlphaCommand{b.edge_alpha});
  using T = script::ShowTarget;
  // Ties an on/off member of the style to the target that the show command names. A further switch
  // of this kind needs just a row in the table.
  struct Switch {
    bool render::Style::*field;
    T target;
  };
  static constexpr Switch kSwitches[] = {
      {&render::Style::show_edges, T::Edges},     {&render::Style::show_arrows, T::Arrows},
      {&render::Style::show_labels, T::Labels},   {&render::Style::taper, T::Taper},
      {&render::Style::crossing_dim, T::CrossingDim}, {&render::Style::contours, T::Contours},
      {&render::Style::meta_graph, T::MetaGraph}, {&render::Style::composite, T::Composite},
      {&render::Style::bundle, T::Bundling},
  };
  for (auto const& s : kSwitches)
    if (a.*s.field != b.*s.field) out.push_back(script::ShowCommand{b.*s.field, s.target});
  if (a.edge_norm != b.edge_norm) out.push_back(script::EdgeNormCommand{edge_norm_word(b.edge_norm)});
  if (a.label_field != b.label_field) out.push_back(script::LabelFieldCommand{b.label_field});
  for (auto const& c : render::style_diff_commands(a, b)) out.push_back(script::script_command_of(c));
}

void edge_view_commands(std::vector<ScriptCommand>& out, Snapshot const& prev, Snapshot const& next) {
  if (prev.filters != next.filters) {
    // Filters are replaced as a whole: going from two filters to the same two and a third gives
    // one clear and three filter commands. With no filters left, the clear stands alone.
    out.push_back(script::ClearCommand{script::ClearTarget::Filters});
    for (auto const& p : next.filters)
      out.push_back(script::FilterCommand{source_name(p.field), std::string(lists::operator_text(p.op)), p.value});
  }
  if (prev.edges.window != next.edges.window) out.push_back(script::WindowCommand{time_range_of(next.edges.window)});
  if (prev.edges.baseline != next.edges.baseline)
    out.push_back(script::BaselineCommand{time_range_of(next.edges.baseline)});
  if (prev.edges.types != next.edges.types) out.push_back(script::EdgeTypesCommand{next.edges.types});
}

void layer_commands(std::vector<ScriptCommand>& out, Snapshot const& prev, Snapshot const& next) {
  // Follows the working node set as it will be after the commands so far. A layer is made from
  // that set, so the set is first brought to the layer's steps. With S as the working set and a
  // new layer of steps L, the commands lead to L, make the layer, and lead back to S.
  std::vector<NodeSetStep> working = prev.set_ops;
  for (auto const& layer : next.groups) {
    // Compares name and steps together, so a layer whose steps changed counts as new and is made
    // again under its name.
    if (std::ranges::find(prev.groups, layer) != prev.groups.end()) continue;
    node_set_step_commands(out, working, layer.second);
    working = layer.second;
    out.push_back(script::MetaNodeCommand{layer.first});
  }
  for (auto const& layer : prev.groups) {
    // Goes by name alone, unlike the search above. A layer with changed steps was just remade
    // under the same name, and a removal at this point would come after that and name the new
    // layer.
    bool const kept = std::ranges::any_of(next.groups, [&](auto const& g) { return g.first == layer.first; });
    if (!kept) out.push_back(script::MetaNodeRemoveCommand{layer.first});
  }
  // Starts from the steps of the last layer made, or from the earlier set if none was, and ends at
  // the set the next view holds.
  node_set_step_commands(out, working, next.set_ops);
}

void selection_commands(std::vector<ScriptCommand>& out, Snapshot const& prev, Snapshot const& next,
                        store::Dataset const& dataset) {
  if (prev.selection == next.selection) return;
  if (!next.selection) {
    out.push_back(script::ClearCommand{script::ClearTarget::Selection});
    return;
  }
  auto const [kind, index] = *next.selection;
  // A node is named by its external ID, while edges and groups go by index. A byte that matches
  // none of the kinds adds no command.
  switch (static_cast<Selection::Kind>(kind)) {
    case Selection::Kind::Node: out.push_back(script::SelectCommand{node_text(dataset, index)}); return;
    case Selection::Kind::Edge: out.push_back(script::SelectEdgeCommand{index}); return;
    case Selection::Kind::Group: out.push_back(script::SelectGroupCommand{index}); return;
  }
}

void focus_commands(std::vector<ScriptCommand>& out, Snapshot const& prev, Snapshot const& next,
                    store::Dataset const& dataset) {
  if (!next.focus) {
    if (prev.focus) out.push_back(script::ClearCommand{script::ClearTarget::Focus});
    return;
  }
  if (prev.focus == next.focus) return;
  auto const& f = *next.focus;
  switch (f.kind) {
    case FocusQuery::Kind::Neighborhood:
      out.push_back(script::FocusCommand{direction_of(f.dir), f.hops, node_text(dataset, f.seed)});
      return;
    case FocusQuery::Kind::Path:
      out.push_back(script::PathCommand{node_text(dataset, f.seed), node_text(dataset, f.to)});
      return;
    case FocusQuery::Kind::Reach:
      // The flag is turned round: the command's first value is true for a reach that does not go
      // forward.
      out.push_back(script::ReachCommand{!f.forward, node_text(dataset, f.seed)});
      return;
    case FocusQuery::Kind::Doi: break;
  }
  std::size_t first_new = 0;
  auto const* p = prev.focus ? &*prev.focus : nullptr;
  // True when the earlier focus has the same settings and its expanded nodes are the beginning of
  // the new list. The size test must stand before std::equal, which reads as many elements from
  // the new list as the old one has.
  bool const extends = p && p->kind == FocusQuery::Kind::Doi && p->seed == f.seed && p->dir == f.dir &&
                       p->hops == f.hops && p->keep == f.keep && p->expanded.size() <= f.expanded.size() &&
                       std::equal(p->expanded.begin(), p->expanded.end(), f.expanded.begin());
  if (extends) {
    first_new = p->expanded.size();
  } else {
    out.push_back(script::DoiCommand{direction_of(f.dir), f.hops, f.keep, node_text(dataset, f.seed)});
  }
  // From expanded nodes 4, 9 to 4, 9, 2 this adds one expand, for 2. From 4, 9 to 4, 2 the focus
  // is stated anew above and both 4 and 2 follow.
  for (std::size_t i = first_new; i < f.expanded.size(); ++i)
    out.push_back(script::ExpandCommand{node_text(dataset, f.expanded[i])});
}

}  // namespace

std::string scale_word(render::ScaleKind scale) {
  switch (scale) {
    case render::ScaleKind::Linear: return "linear";
    case render::ScaleKind::Log: return "log";
    case render::ScaleKind::Sqrt: return "sqrt";
    case render::ScaleKind::Quantile: return "quantile";
    case render::ScaleKind::Auto: break;
  }
  return "auto";
}

std::string source_name(Source const& source) { return lists::field_text(source); }

Source parse_source(std::string_view text) { return render::parse_predicate_field(text); }

void node_set_step_commands(std::vector<ScriptCommand>& out, std::vector<NodeSetStep> const& from,
                            std::vector<NodeSetStep> const& to) {
  if (from == to) return;
  std::size_t first = 0;
  // If the old steps are the beginning of the new ones, just the added steps are sent. An empty
  // old list counts as such a beginning, so no clear comes before the first steps.
  if (from.size() < to.size() && std::equal(from.begin(), from.end(), to.begin())) {
    first = from.size();
  } else {
    if (to.empty()) {
      out.push_back(script::SetClearCommand{});
      return;
    }
    // Any other change replays the new list from its start. A first step that replaces needs no
    // clear, since it doesn't build on the old set; one that adds, subtracts or intersects would,
    // so the set is emptied first. Taking the last step off a list of two therefore sends the
    // first step again.
    if (to.front().op != NodeSetStep::Op::Replace) out.push_back(script::SetClearCommand{});
  }
  for (std::size_t i = first; i < to.size(); ++i) out.push_back(script::SetCommand{to[i].op, to[i].source});
}

std::vector<ScriptCommand> view_diff_commands(Snapshot const& prev, Snapshot const& next,
                                              store::Dataset const& dataset, double fit_zoom) {
  std::vector<ScriptCommand> out;
  // A next view without a layout gives no command, even if the earlier one had a layout.
  if (next.layout && prev.layout != next.layout) out.push_back(script::LayoutCommand{*next.layout});
  style_commands(out, prev.style, next.style);
  edge_view_commands(out, prev, next);
  layer_commands(out, prev, next);
  // The search stands before the selection and the camera because run_search can itself select a
  // node and move the camera; the later commands then state where both end up.
  if (prev.search != next.search) {
    if (next.search.empty()) {
      out.push_back(script::ClearCommand{script::ClearTarget::Search});
    } else {
      out.push_back(script::SearchCommand{next.search});
    }
  }
  selection_commands(out, prev, next, dataset);
  focus_commands(out, prev, next, dataset);
  if (prev.camera != next.camera) {
    // The zoom is given relative to the one that fits the graph, so 6 with a fit of 2 becomes 3.
    // The lower bound keeps the divisor above zero when the fit zoom is zero.
    double const unit = std::max(fit_zoom, std::numeric_limits<double>::min());
    out.push_back(script::LookCommand{next.camera.center[0], next.camera.center[1], next.camera.zoom / unit});
  }
  return out;
}

void commit_view_change(AppState& state) {
  auto next = capture_view_snapshot(state);
  // A view equal to the current entry isn't pushed, so committing twice without a change leaves
  // one entry. Nothing is pushed either while the history has no current entry to compare with.
  if (next && state.history.current && state.workspace && state.workspace->dataset &&
      !(*state.history.current == *next)) {
    auto const& ws = *state.workspace;
    // Built before the push, because it reads both the current entry and `next`, which is moved
    // away on the following line.
    auto const commands = view_diff_commands(*state.history.current, *next, *ws.dataset,
                                             fit_zoom(ws.scene.get(), state.canvas_size));
    history_push(state.history, std::move(*next), commands);
    stamp_recorded(state.history, ws.origins);
  }
  // Dropped even when nothing was pushed, so a view that was waiting to settle doesn't outlast the
  // commit.
  state.pending_snapshot.reset();
}

bool settle_view(AppState& state) {
  auto snap = capture_view_snapshot(state);
  if (!snap || !state.workspace || !state.workspace->dataset) return false;
  auto const& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  bool const settled =
      settle_history(state.history, state.pending_snapshot, snap, state.now(), state.settle_not_before,
                     fit_zoom(ws.scene.get(), state.canvas_size),
                     [&](Snapshot const& prev, Snapshot const& next, double zoom) {
                       // Lets the history ask for the commands between two views of its choice
                       // without knowing the dataset, which is bound here.
                       return view_diff_commands(prev, next, dataset, zoom);
                     });
  // Runs whether or not the view settled, so the workspace's present origins reach the history on
  // each call that gets this far.
  stamp_recorded(state.history, ws.origins);
  return settled;
}

}  // namespace orbel::app
