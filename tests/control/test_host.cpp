#include "control/test_host.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "control/camera.hpp"
#include "control/fingerprint.hpp"
#include "control/scope.hpp"
#include "core/durable.hpp"
#include "core/json/json.hpp"
#include "analysis/interest.hpp"
#include "analysis/neighbourhood.hpp"
#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "analysis/temporal_reach.hpp"
#include "analysis/shortest_path.hpp"
#include "render/filter.hpp"
#include "render/predicate_text.hpp"
#include "render/source.hpp"
#include "script/formatter.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "viewmodel/saved_view.hpp"

namespace orbel::test {

namespace ca = control_api;
namespace fs = std::filesystem;

namespace {

std::string predicate_text(ca::FilterPredicate const& p) { return fmt::format("{} {} {}", p.field, p.op, p.value); }

bool node_field_exists(store::Dataset const& dataset, std::string_view name) {
  auto const& fields = dataset.manifest().nodes.fields;
  return std::ranges::any_of(fields, [&](store::FieldDef const& f) { return f.name == name; });
}

// A mapping source as the window reads it ("prop:<name>", a bare property
// name, "in-degree", "out-degree", "degree", "analysis:<result>/<column>", "none"):
// the column it names in the view state, none when it names nothing known.
std::optional<ca::ColumnRef> mapping_column(store::Dataset const& dataset, std::string_view text) {
  auto const source = render::parse_mapping_source(text);
  using Kind = render::MappingSource::Kind;
  switch (source.kind) {
    case Kind::None: return std::nullopt;
    case Kind::NodeProperty: return ca::ColumnRef(ca::column_ref::Property{source.name});
    case Kind::InDegree: return ca::ColumnRef(ca::column_ref::Degree{ca::DegreeDirection::In});
    case Kind::OutDegree: return ca::ColumnRef(ca::column_ref::Degree{ca::DegreeDirection::Out});
    case Kind::Degree: return ca::ColumnRef(ca::column_ref::Degree{ca::DegreeDirection::Total});
    case Kind::Analysis: {
      auto const slash = source.name.find('/');
      std::optional<std::string> column;
      if (slash != std::string::npos) column = source.name.substr(slash + 1);
      auto id = control::published_result_id(dataset, source.name.substr(0, slash));
      if (!id) return std::nullopt;
      return ca::ColumnRef(ca::column_ref::Result{std::move(*id), std::move(column)});
    }
  }
  return std::nullopt;
}

// The filters' node mask as the window computes it.
control::HostResult<analysis::BitSet> evaluate_filters(store::Dataset const& dataset,
                                                       std::vector<ca::FilterPredicate> const& filters) {
  std::vector<render::Predicate> predicates;
  for (auto const& f : filters) {
    auto p = render::predicate_from_texts(f.field, f.op, f.value);
    if (!p) return std::unexpected(p.error());
    predicates.push_back(std::move(*p));
  }
  auto mask = render::evaluate_predicate_bitset(dataset, predicates);
  if (!mask) return std::unexpected(mask.error().display());
  return std::move(*mask);
}

std::string_view direction_text(script::Direction d) {
  switch (d) {
    case script::Direction::Out: return "out";
    case script::Direction::In: return "in";
    case script::Direction::Both: break;
  }
  return "both";
}

// The nodes within `hops` of `seed` along `direction` (both on an undirected
// dataset) and the edges among them, as the window's focus finds them.
analysis::Direction followed_direction(store::Dataset const& dataset, script::Direction direction) {
  const bool both = direction == script::Direction::Both || !dataset.directed();
  return both ? analysis::Direction::Both
         : direction == script::Direction::Out ? analysis::Direction::Out
                                               : analysis::Direction::In;
}

ca::FocusState neighbourhood_focus(store::Dataset const& dataset, std::uint32_t seed, script::Direction direction,
                                   std::uint32_t hops, std::vector<std::uint32_t>& members) {
  const auto followed = followed_direction(dataset, direction);
  const bool both = followed == analysis::Direction::Both;
  const std::uint32_t seeds[] = {seed};
  auto found = analysis::reach_within_hops(dataset, seeds, followed, hops, dataset.node_count(), dataset.edge_count());
  members.clear();
  if (found)
    for (auto const& [v, hop] : found->nodes) members.push_back(v);
  else
    members.push_back(seed);
  const std::uint64_t nodes = members.size();
  const std::uint64_t edges = found ? found->edges.size() : 0;
  return ca::FocusState{fmt::format("{} nodes within {} hop{} ({}) of {}", nodes, hops, hops == 1 ? "" : "s",
                                    both ? "both" : direction_text(direction), store::node_id_text(dataset, seed)),
                        nodes, edges, found && found->truncated};
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool TestHost::holds_writer_lock() {
  if (!dataset_) return false;
  if (!lock_ && !lock_dropped_)
    if (auto lock = store::acquire_writer_lock(dataset_->root(), "orbel-control-testhost")) lock_.emplace(std::move(*lock));
  return lock_.has_value();
}

core::Status TestHost::open(fs::path const& bundle) {
  auto opened = store::open_dataset(bundle);
  if (!opened) return std::unexpected(opened.error());
  close();
  dataset_ = std::move(*opened);
  if (auto lock = store::acquire_writer_lock(bundle, "orbel-control-testhost")) lock_.emplace(std::move(*lock));
  lock_dropped_ = false;
  view_ = TestView{};
  auto slot = store::read_active_slot(*dataset_);
  if (!slot) {
    auto slots = store::list_layout_slots(*dataset_);
    if (!slots.empty()) slot = slots.front().slot.empty() ? std::string(store::default_slot_name(slots.front().algorithm_id)) : slots.front().slot;
  }
  view_.slot = slot.value_or("");
  auto b = layout_bounds();
  auto fit = control::frame_fit({b[0], b[1], b[2], b[3]}, 0, view_.canvas, b);
  view_.center = fit.center;
  view_.zoom = fit.zoom;
  return {};
}

void TestHost::close() {
  dataset_.reset();
  lock_.reset();
  undo_.clear();
  positions_.reset();
  positions_slot_.clear();
  layout_ref_.reset();
  recording.clear();
}

void TestHost::pan(double dx, double dy) {
  view_.center[0] += dx;
  view_.center[1] += dy;
}

bool TestHost::take_view_change() {
  std::optional<TestView> now;
  if (dataset_) now = view_;
  const bool changed = now != last_seen_;
  last_seen_ = std::move(now);
  return changed;
}

std::array<float, 4> TestHost::layout_bounds() {
  auto p = positions();
  if (!p || p->empty()) return {0, 0, 1, 1};
  return store::layout_bounds(*p);
}

control::HostPositions TestHost::positions() {
  if (!dataset_ || !scene || view_.slot.empty()) return nullptr;
  if (positions_ && positions_slot_ == view_.slot) return positions_;
  auto data = store::load_layout_slot(*dataset_, view_.slot);
  if (!data) return nullptr;
  positions_ = std::make_shared<const std::vector<std::array<float, 2>>>(std::move(data->positions));
  positions_slot_ = view_.slot;
  return positions_;
}

std::optional<ca::CameraState> TestHost::camera() {
  if (!dataset_ || !scene) return std::nullopt;
  return control::camera_state(view_.center, view_.zoom, view_.canvas, layout_bounds());
}

ca::Readiness TestHost::readiness() {
  if (on_readiness) on_readiness();
  ca::Readiness r;
  if (!dataset_) return r;
  r.state_committed = true;
  r.scene_ready = scene;
  r.mapping_ready = mapping_ready;
  r.mask_ready = view_.filters.empty() || !mask_evaluating;
  r.packet_ready = scene;
  r.preview_ready = r.scene_ready && r.mapping_ready && r.mask_ready;
  r.window_presented = presented;
  return r;
}

std::optional<std::string> TestHost::current_label_field() {
  if (!dataset_) return std::nullopt;
  if (view_.label_field) return view_.label_field;
  return dataset_->manifest().nodes.label_field;
}

std::optional<ca::ViewState> TestHost::view_state() {
  if (!dataset_ || !scene) return std::nullopt;
  ca::ViewState s;
  // The slot's files are read once per shown slot, as a window keeps its scene's layout.
  if (!view_.slot.empty() && (!layout_ref_ || layout_ref_->slot != view_.slot))
    layout_ref_ = control::layout_ref(*dataset_, view_.slot);
  if (!view_.slot.empty()) s.layout = layout_ref_;
  s.camera = camera();
  // Reported in canonical form, as the window reports what it parsed.
  s.style.color.source = render::mapping_source_spec(render::parse_mapping_source(view_.color));
  s.style.color.column = mapping_column(*dataset_, view_.color);
  s.style.size.source = render::mapping_source_spec(render::parse_mapping_source(view_.size));
  s.style.size.column = mapping_column(*dataset_, view_.size);
  s.style.node_color = "#4c78a8";
  s.style.palette = "tableau10";
  s.style.color_scale = "linear";
  s.style.size_scale = "sqrt";
  s.style.size_px = {2, 12};
  s.style.node_px = view_.node_px;
  s.style.labels = view_.label_field.has_value();
  s.style.label_field = current_label_field();
  s.style.edges_shown = true;
  s.style.edge_px = 1;
  s.style.edge_alpha = 0.5f;
  s.style.marks = view_.marks;
  s.style.legend = view_.legend;
  s.display.filters = view_.filters;
  s.display.time_window = view_.time_window;
  s.focus = view_.focus;
  s.display.shown_nodes = view_.filter_mask ? bitset_count(*view_.filter_mask) : dataset_->node_count();
  if (view_.node_set) s.display.node_set = view_.node_set->size();
  if (!view_.search.empty()) s.display.search = view_.search;
  if (auto it = view_.style.find("domain"); it != view_.style.end())
    if (auto const& range = std::get<script::DomainCommand>(it->second).range)
      s.style.color_domain = std::array{range->first, range->second};
  if (view_.selected && *view_.selected < dataset_->node_count())
    s.selection = ca::selection_state::Node{store::node_id_text(*dataset_, *view_.selected), view_.selected_label};
  s.readiness = readiness();
  return s;
}

bool TestHost::display_is_filtered() {
  if (!dataset_ || view_.filters.empty() || !view_.filter_mask || mask_evaluating) return false;
  return bitset_count(*view_.filter_mask) < dataset_->node_count();
}

std::expected<control::NodeSetAnswer, ca::ControlError> TestHost::display_nodes() {
  if (!dataset_) return std::unexpected(ca::make_control_error(ca::ErrorCode::NoSession, "no dataset is open", false));
  if (view_.filters.empty()) return control::NodeSetAnswer{"the display (no node filters: every node)", std::nullopt};
  if (mask_evaluating)
    return std::unexpected(ca::make_control_error(ca::ErrorCode::NotReady, "the display filters are still being evaluated",
                                                  true, std::nullopt, "Retry in a moment."));
  analysis::BitSet mask = view_.filter_mask.value_or(analysis::bitset_with_len(dataset_->node_count()));
  if (!view_.filter_mask)
    for (std::uint64_t i = 0; i < dataset_->node_count(); ++i) analysis::bitset_insert(mask, i);
  std::string predicates;
  for (auto const& p : view_.filters) predicates += (predicates.empty() ? "" : ", ") + predicate_text(p);
  auto label = fmt::format("display filters [{}] ({} of {} nodes)", predicates, bitset_count(mask),
                           dataset_->node_count());
  return control::NodeSetAnswer{std::move(label), std::move(mask)};
}

std::optional<analysis::EdgeSelector> TestHost::view_edge_selection() {
  if (!dataset_) return std::nullopt;
  return analysis::EdgeSelector{};
}

std::expected<control::NodeSetAnswer, ca::ControlError> TestHost::selection_nodes() {
  if (!dataset_) return std::unexpected(ca::make_control_error(ca::ErrorCode::NoSession, "no dataset is open", false));
  const auto n = dataset_->node_count();
  if (view_.node_set) {
    auto set = analysis::bitset_with_len(n);
    for (auto i : *view_.node_set)
      if (i < n) analysis::bitset_insert(set, i);
    return control::NodeSetAnswer{fmt::format("the node set ({} nodes)", view_.node_set->size()), std::move(set)};
  }
  if (view_.selected && *view_.selected < n) {
    auto set = analysis::bitset_with_len(n);
    analysis::bitset_insert(set, *view_.selected);
    return control::NodeSetAnswer{fmt::format("the selected node `{}`", store::node_id_text(*dataset_, *view_.selected)),
                                  std::move(set)};
  }
  return std::unexpected(ca::make_control_error(ca::ErrorCode::InvalidArgument,
                                                "no node is selected and there is no node set", false, "source",
                                                "Ask the user to select a node, or use a `nodes` scope."));
}

std::vector<control::HostLayoutEntry> TestHost::layouts() {
  std::vector<control::HostLayoutEntry> out;
  if (!dataset_) return out;
  auto active = store::read_active_slot(*dataset_);
  for (auto const& meta : store::list_layout_slots(*dataset_)) {
    control::HostLayoutEntry e;
    e.slot = meta.slot.empty() ? std::string(store::default_slot_name(meta.algorithm_id)) : meta.slot;
    e.algorithm = meta.algorithm;
    if (const json::Value* seed = meta.params.find("seed"); seed && seed->as_unsigned()) e.seed = *seed->as_unsigned();
    e.wall_seconds = meta.wall_seconds;
    e.params = meta.params;
    e.active = active == e.slot;
    e.shown = view_.slot == e.slot;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<script::ScriptCommand> TestHost::view_script() {
  std::vector<script::ScriptCommand> out;
  if (!dataset_) return out;
  const TestView blank;
  out.push_back(script::LookCommand{view_.center[0], view_.center[1], view_.zoom});
  if (view_.color != blank.color) out.push_back(script::ColorCommand{view_.color});
  if (view_.size != blank.size) out.push_back(script::SizeCommand{view_.size});
  if (view_.label_field) out.push_back(script::LabelFieldCommand{view_.label_field});
  if (view_.node_px != blank.node_px) out.push_back(script::NodePxCommand{view_.node_px});
  for (auto const& f : view_.filters) out.push_back(script::FilterCommand{f.field, f.op, f.value});
  for (auto const& [key, command] : view_.style) out.push_back(command);
  if (!view_.search.empty()) out.push_back(script::SearchCommand{view_.search});
  for (auto const& step : view_.set_steps) out.push_back(step);
  for (auto const& name : view_.marks)
    if (auto it = view_.mark_nodes.find(name); it != view_.mark_nodes.end())
      out.push_back(script::MarkNodesCommand{name, it->second});
  if (view_.selected && *view_.selected < dataset_->node_count())
    out.push_back(script::SelectCommand{store::node_id_text(*dataset_, *view_.selected)});
  return out;
}

control::HostResult<void> TestHost::apply_one(script::ScriptCommand const& command) {
  // As the window does when it shows a layout: the shown positions are made
  // from what that layout was computed from.
  view_.origins.positions.clear();
  if (!view_.slot.empty())
    if (auto meta = store::read_layout_meta(*dataset_, view_.slot))
      view_.origins.positions = control::layout_origins(meta->params);
  auto done = carry_out(command);
  if (done) control::note_command(view_.origins, command, control::search_origins(*dataset_));
  return done;
}

control::HostResult<void> TestHost::apply_mark(script::MarkCommand const& command) {
  if (std::ranges::find(view_.marks, command.name) == view_.marks.end()) view_.marks.push_back(command.name);
  auto& members = view_.mark_nodes[command.name];
  if (!command.op) return {};
  std::vector<std::string> from;
  if (view_.node_set)
    for (auto i : *view_.node_set) from.push_back(store::node_id_text(*dataset_, i));
  else if (view_.selected)
    from.push_back(store::node_id_text(*dataset_, *view_.selected));
  else
    return std::unexpected("select a node or build a node set first");
  auto holds = [&](std::string const& id) { return std::ranges::find(from, id) != from.end(); };
  switch (*command.op) {
    case script::SetOp::Replace: members = from; break;
    case script::SetOp::Add:
      for (auto& id : from)
        if (std::ranges::find(members, id) == members.end()) members.push_back(id);
      break;
    case script::SetOp::Sub: std::erase_if(members, holds); break;
    case script::SetOp::Intersect: std::erase_if(members, [&](std::string const& id) { return !holds(id); }); break;
  }
  return {};
}

control::HostResult<void> TestHost::carry_out(script::ScriptCommand const& command) {
  auto mapping_ok = [&](std::string const& text) {
    auto const source = render::parse_mapping_source(text);
    return source.kind != render::MappingSource::Kind::NodeProperty || node_field_exists(*dataset_, source.name);
  };
  if (auto* look = std::get_if<script::LookCommand>(&command)) {
    if (!std::isfinite(look->x) || !std::isfinite(look->y) || !(look->zoom > 0) || !std::isfinite(look->zoom))
      return std::unexpected("the camera needs finite coordinates and a positive zoom");
    view_.center = {look->x, look->y};
    view_.zoom = look->zoom;
  } else if (auto* color = std::get_if<script::ColorCommand>(&command)) {
    if (!mapping_ok(color->text)) return std::unexpected(fmt::format("no node property `{}`", color->text));
    view_.color = color->text;
  } else if (auto* size = std::get_if<script::SizeCommand>(&command)) {
    if (!mapping_ok(size->text)) return std::unexpected(fmt::format("no node property `{}`", size->text));
    view_.size = size->text;
  } else if (auto* label = std::get_if<script::LabelFieldCommand>(&command)) {
    if (label->text && !node_field_exists(*dataset_, *label->text))
      return std::unexpected(fmt::format("no node property `{}`", *label->text));
    view_.label_field = label->text;
  } else if (auto* px = std::get_if<script::NodePxCommand>(&command)) {
    if (!(px->value > 0) || !std::isfinite(px->value)) return std::unexpected("node-px is a positive size");
    view_.node_px = px->value;
  } else if (auto* filter = std::get_if<script::FilterCommand>(&command)) {
    // The degree filters are the window's own fields, not properties.
    if (filter->field != "indeg" && filter->field != "outdeg" && filter->field != "degree" &&
        !node_field_exists(*dataset_, filter->field))
      return std::unexpected(fmt::format("no node property `{}`", filter->field));
    view_.filters.push_back({filter->field, filter->op, filter->value});
    auto mask = evaluate_filters(*dataset_, view_.filters);
    if (!mask) return std::unexpected(mask.error());
    view_.filter_mask = std::move(*mask);
  } else if (auto* clear = std::get_if<script::ClearCommand>(&command)) {
    switch (clear->target) {
      case script::ClearTarget::Filters:
        view_.filters.clear();
        view_.filter_mask.reset();
        break;
      case script::ClearTarget::Selection: view_.selected.reset(); break;
      case script::ClearTarget::Search:
        view_.search.clear();
        view_.search_hits.clear();
        break;
      case script::ClearTarget::Focus:
      case script::ClearTarget::Path:
        view_.style.erase("focus");
        view_.focus.reset();
        view_.focus_nodes.clear();
        view_.doi_expanded.clear();
        break;
      default:
        return std::unexpected(fmt::format("`{}` is not supported by this host", script::format_script_command(command)));
    }
  } else if (auto* set = std::get_if<script::SetCommand>(&command)) {
    return apply_set(*set);
  } else if (auto* search = std::get_if<script::SearchCommand>(&command)) {
    view_.search = search->text;
    view_.search_hits.clear();
    if (search->text.empty()) return {};
    auto hits = analysis::bitset_with_len(dataset_->node_count());
    for (auto const& field : control::search_origins(*dataset_)) {
      auto found = evaluate_filters(*dataset_, {{field, "contains", search->text}});
      if (!found) return std::unexpected(found.error());
      hits = analysis::bitset_union(hits, *found);
    }
    view_.search_hits = control::node_set_members(hits);
  } else if (auto* mark = std::get_if<script::MarkCommand>(&command)) {
    return apply_mark(*mark);
  } else if (auto* nodes = std::get_if<script::MarkNodesCommand>(&command)) {
    for (auto const& id : nodes->nodes)
      if (!store::find_node_by_id(*dataset_, id)) return std::unexpected(fmt::format("no node `{}`", id));
    if (std::ranges::find(view_.marks, nodes->name) == view_.marks.end()) view_.marks.push_back(nodes->name);
    view_.mark_nodes[nodes->name] = nodes->nodes;
  } else if (std::holds_alternative<script::SetClearCommand>(command)) {
    view_.node_set.reset();
    view_.set_steps.clear();
  } else if (auto* select = std::get_if<script::SelectCommand>(&command)) {
    auto row = store::find_node_by_id(*dataset_, select->text);
    if (!row) return std::unexpected(fmt::format("no node with ID `{}`", select->text));
    view_.selected = *row;
  } else if (auto* layout = std::get_if<script::LayoutCommand>(&command)) {
    auto slots = layouts();
    if (std::ranges::find(slots, layout->text, &control::HostLayoutEntry::slot) == slots.end())
      return std::unexpected(fmt::format("no layout `{}`", layout->text));
    view_.slot = layout->text;
  } else if (auto* focus = std::get_if<script::FocusCommand>(&command)) {
    std::optional<std::uint32_t> seed = view_.selected;
    if (focus->node) {
      auto row = store::find_node_by_id(*dataset_, *focus->node);
      if (!row) return std::unexpected(fmt::format("no node with ID `{}`", *focus->node));
      seed = *row;
    }
    if (!seed || *seed >= dataset_->node_count()) return std::unexpected("no node to focus on");
    view_.focus = neighbourhood_focus(*dataset_, *seed, focus->direction, focus->hops, view_.focus_nodes);
    view_.style["focus"] = command;
  } else if (auto* reach = std::get_if<script::ReachCommand>(&command)) {
    return apply_reach(*reach);
  } else if (auto* doi = std::get_if<script::DoiCommand>(&command)) {
    return apply_doi(*doi, {});
  } else if (auto* expand = std::get_if<script::ExpandCommand>(&command)) {
    auto const* from = view_.style.contains("focus") ? std::get_if<script::DoiCommand>(&view_.style["focus"]) : nullptr;
    if (!from) return std::unexpected("expand needs a DOI focus (`doi`)");
    auto row = store::find_node_by_id(*dataset_, expand->text);
    if (!row) return std::unexpected(fmt::format("no node with ID `{}`", expand->text));
    const script::DoiCommand doi_command = *from;
    view_.doi_expanded.push_back(*row);
    return apply_doi(doi_command, view_.doi_expanded);
  } else if (auto* save = std::get_if<script::SaveMarksCommand>(&command)) {
    return save_marks(*save);
  } else if (auto* path = std::get_if<script::PathCommand>(&command)) {
    auto from = store::find_node_by_id(*dataset_, path->from);
    if (!from) return std::unexpected(fmt::format("no node with ID `{}`", path->from));
    auto to = store::find_node_by_id(*dataset_, path->to);
    if (!to) return std::unexpected(fmt::format("no node with ID `{}`", path->to));
    auto found = analysis::shortest_path_bidirectional(*dataset_, *from, *to, dataset_->node_count() + 1);
    if (!found) return std::unexpected(found.error().display());
    auto const* p = std::get_if<analysis::PathOutcome::Found>(&found->value);
    if (!p) return std::unexpected(fmt::format("no path from `{}` to `{}`", path->from, path->to));
    view_.focus = ca::FocusState{fmt::format("shortest {}path ({} hops)", dataset_->directed() ? "directed " : "",
                                             p->edges.size()),
                                 p->nodes.size(), p->edges.size(), false};
    view_.focus_nodes.assign(p->nodes.begin(), p->nodes.end());
    view_.style["focus"] = command;
  } else if (std::holds_alternative<script::PaletteCommand>(command) ||
             std::holds_alternative<script::ScaleCommand>(command) ||
             std::holds_alternative<script::SizeScaleCommand>(command) ||
             std::holds_alternative<script::DomainCommand>(command) ||
             std::holds_alternative<script::NodeColorCommand>(command) ||
             std::holds_alternative<script::SizeRangeCommand>(command) ||
             std::holds_alternative<script::EdgeWidthCommand>(command) ||
             std::holds_alternative<script::EdgeAlphaCommand>(command) ||
             std::holds_alternative<script::EdgeColorCommand>(command)) {
    view_.style[std::string(script::command_word(command))] = command;
  } else if (auto* category = std::get_if<script::CategoryColorCommand>(&command)) {
    view_.style["category-color " + category->value] = command;
  } else if (auto* show = std::get_if<script::ShowCommand>(&command)) {
    view_.style[std::string(script::show_target_word(show->target))] = command;
  } else {
    return std::unexpected(fmt::format("`{}` is not supported by this host", script::command_word(command)));
  }
  return {};
}

control::HostResult<void> TestHost::apply_set(script::SetCommand const& command) {
  const auto n = dataset_->node_count();
  analysis::BitSet mask = analysis::bitset_with_len(n);
  if (auto* where = std::get_if<script::WhereSource>(&command.source)) {
    auto found = evaluate_filters(*dataset_, {{where->field, where->op, where->value}});
    if (!found) return std::unexpected(found.error());
    mask = std::move(*found);
  } else if (auto* nodes = std::get_if<script::NodesSource>(&command.source)) {
    for (auto const& id : nodes->nodes) {
      auto row = store::find_node_by_id(*dataset_, id);
      if (!row || *row >= n) return std::unexpected(fmt::format("no node `{}`", id));
      analysis::bitset_insert(mask, *row);
    }
  } else if (std::holds_alternative<script::SearchSource>(command.source)) {
    if (view_.search_hits.empty()) return std::unexpected("the search has no hits");
    for (auto i : view_.search_hits) analysis::bitset_insert(mask, i);
  } else if (auto* lasso = std::get_if<script::LassoSource>(&command.source)) {
    // The nodes of the shown layout inside the polygon (crossings of a ray to the right).
    auto shown = positions();
    if (!shown) return std::unexpected("no layout is shown");
    auto const& ring = lasso->points;
    for (std::uint64_t i = 0; i < n && i < shown->size(); ++i) {
      const double x = (*shown)[i][0], y = (*shown)[i][1];
      bool inside = false;
      for (std::size_t a = 0, b = ring.size() - 1; a < ring.size(); b = a++) {
        auto const [xa, ya] = ring[a];
        auto const [xb, yb] = ring[b];
        if ((ya > y) != (yb > y) && x < xa + (y - ya) * (xb - xa) / (yb - ya)) inside = !inside;
      }
      if (inside) analysis::bitset_insert(mask, i);
    }
  } else if (std::holds_alternative<script::FocusSource>(command.source)) {
    if (!view_.focus) return std::unexpected("there is no focus");
    for (auto i : view_.focus_nodes)
      if (i < n) analysis::bitset_insert(mask, i);
  } else if (std::holds_alternative<script::FilterSource>(command.source)) {
    if (view_.filters.empty()) return std::unexpected("no display filter is active");
    if (view_.filter_mask) mask = *view_.filter_mask;
    else
      for (std::uint64_t i = 0; i < n; ++i) analysis::bitset_insert(mask, i);
  } else {
    return std::unexpected("`set` from this source is not supported by this host");
  }
  std::optional<analysis::BitSet> current;
  if (view_.node_set) {
    current = analysis::bitset_with_len(n);
    for (auto i : *view_.node_set)
      if (i < n) analysis::bitset_insert(*current, i);
  }
  switch (command.op) {
    case script::SetOp::Replace: break;
    case script::SetOp::Add:
      if (current) mask = analysis::bitset_union(*current, mask);
      break;
    case script::SetOp::Sub: mask = current ? analysis::bitset_difference(*current, mask) : analysis::bitset_with_len(n); break;
    case script::SetOp::Intersect:
      mask = current ? analysis::bitset_intersection(*current, mask) : analysis::bitset_with_len(n);
      break;
  }
  if (command.op == script::SetOp::Replace) view_.set_steps.clear();
  view_.set_steps.push_back(command);
  view_.node_set = control::node_set_members(mask);
  return {};
}

std::optional<std::uint32_t> TestHost::seed_of(std::optional<std::string> const& id) const {
  if (!id) return view_.selected;
  auto row = store::find_node_by_id(*dataset_, *id);
  if (!row || *row >= dataset_->node_count()) return std::nullopt;
  return *row;
}

control::HostResult<void> TestHost::apply_reach(script::ReachCommand const& command) {
  // As the window: from the time role's first (last) time along the edges' times.
  auto const& time = dataset_->manifest().edge_semantics.time;
  if (!time) return std::unexpected("this dataset declares no time role");
  auto seed = seed_of(command.node);
  if (!seed) return std::unexpected("no node to reach from");
  const bool forward = !command.in;
  std::int64_t start = forward ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  if (auto const bound = forward ? time->min_us : time->max_us) start = *bound;
  const std::uint32_t seeds[] = {*seed};
  auto found = analysis::temporal_reach(*dataset_, seeds, start, forward);
  if (!found) return std::unexpected(found.error().display());
  view_.focus_nodes.clear();
  std::uint64_t edges = 0;
  for (auto const& entry : found->reached) {
    view_.focus_nodes.push_back(entry.node);
    if (entry.via_edge != std::numeric_limits<std::uint32_t>::max()) ++edges;
  }
  const std::uint64_t n = view_.focus_nodes.size();
  view_.focus = ca::FocusState{fmt::format("{} {} {} by time-respecting paths", n == 0 ? 0 : n - 1,
                                           forward ? "nodes reachable from" : "nodes that can reach",
                                           store::node_id_text(*dataset_, *seed)),
                               n, edges, false};
  view_.style["focus"] = command;
  view_.doi_expanded.clear();
  return {};
}

control::HostResult<void> TestHost::apply_doi(script::DoiCommand const& command,
                                              std::vector<std::uint32_t> const& expanded) {
  auto seed = seed_of(command.node);
  if (!seed) return std::unexpected("no node to focus on");
  // As the window: interest by the stored "pagerank" scores when there are
  // some, else by degree, with the node set's members favoured.
  std::vector<double> prior;
  if (auto loaded = analysis::load_result_columns(*dataset_, "pagerank"))
    for (auto const& column : loaded->columns) {
      if (column.meta.entity != analysis::ColumnEntity::Node || column.size() != dataset_->node_count()) continue;
      std::visit([&](auto const& array) {
        for (auto v : array.values()) prior.push_back(static_cast<double>(v));
      }, column.values);
      break;
    }
  auto const out = dataset_->out_rows().off, in = dataset_->in_rows().off;
  std::function<double(std::uint32_t)> interest = [&](std::uint32_t v) {
    if (v < prior.size()) return prior[v];
    return static_cast<double>((out[v + 1] - out[v]) + (in[v + 1] - in[v]));
  };
  std::vector<bool> in_set(dataset_->node_count(), false);
  if (view_.node_set)
    for (auto i : *view_.node_set)
      if (i < in_set.size()) in_set[i] = true;
  std::function<bool(std::uint32_t)> const bonus = [&](std::uint32_t v) { return v < in_set.size() && in_set[v]; };
  const std::uint32_t seeds[] = {*seed};
  auto found = analysis::most_interesting_nearby(*dataset_, seeds, followed_direction(*dataset_, command.direction),
                                                 command.hops, command.budget, expanded, 5, interest, bonus,
                                                 analysis::DoiWeights{1.0, 0.5, 0.6}, dataset_->node_count(),
                                                 dataset_->edge_count());
  if (!found) return std::unexpected(found.error().display());
  view_.focus_nodes.clear();
  for (auto const& [v, value] : found->nodes) view_.focus_nodes.push_back(v);
  view_.focus = ca::FocusState{fmt::format("{} most interesting within {} hops of {}", view_.focus_nodes.size(),
                                           command.hops, store::node_id_text(*dataset_, *seed)),
                               view_.focus_nodes.size(), found->edges.size(), found->truncated};
  view_.style["focus"] = command;
  if (expanded.empty()) view_.doi_expanded.clear();
  return {};
}

control::HostResult<void> TestHost::save_marks(script::SaveMarksCommand const& command) {
  // As the window's "save marks": each node's first mark as a categorical
  // column, recorded as made from what the command reads of the marks.
  if (view_.marks.empty()) return std::unexpected("there are no marks to save");
  const auto n = dataset_->node_count();
  const auto none = static_cast<std::uint32_t>(view_.marks.size());
  std::vector<std::uint32_t> values(n, none);
  for (std::size_t i = view_.marks.size(); i-- > 0;)
    if (auto it = view_.mark_nodes.find(view_.marks[i]); it != view_.mark_nodes.end())
      for (auto const& id : it->second)
        if (auto v = store::find_node_by_id(*dataset_, id); v && *v < n) values[*v] = static_cast<std::uint32_t>(i);
  auto result = analysis::new_analysis_result(command.text, "marks", "none");
  result.meta.dataset_id = dataset_->manifest().dataset_id;
  result.meta.scope = "marks";
  auto const reads = control::command_reads(view_.origins, script::ScriptCommand(command),
                                            control::search_origins(*dataset_));
  result.meta.made_from = std::vector<std::string>(reads.begin(), reads.end());
  analysis::add_result_column(result, "mark", analysis::ColumnEntity::Node,
                              analysis::column_kind::Categorical{view_.marks},
                              "the node's highest mark (null: in no mark)", analysis::ColumnValues(std::move(values)));
  if (!holds_writer_lock()) return std::unexpected("another process holds the bundle's writer lock");
  if (auto saved = analysis::save_result(*dataset_, result); !saved) return std::unexpected(saved.error().display());
  stored_results.push_back(command.text);
  return {};
}

control::HostResult<void> TestHost::apply_user_commands(std::vector<script::ScriptCommand> const& commands) {
  if (!dataset_) return std::unexpected("no dataset is open");
  const TestView before = view_;
  // Each line is stamped with what it gave of the view as it left it, as
  // the window stamps its recording.
  std::vector<control::HistoryLine> lines;
  for (auto const& c : commands) {
    if (auto done = apply_one(c); !done) {
      view_ = before;
      return std::unexpected(fmt::format("{}: {}", script::format_script_command(c), done.error()));
    }
    lines.push_back({now_seconds(), script::format_script_command(c), control::describes(view_.origins, c)});
  }
  recording.insert(recording.end(), lines.begin(), lines.end());
  return {};
}

void TestHost::push_undo(TestView before) {
  undo_.push_back(std::move(before));
  if (undo_.size() > kTestUndoKeep) undo_.erase(undo_.begin());
}

void TestHost::record(std::string command) { recording.push_back({now_seconds(), std::move(command)}); }

control::HostResult<std::vector<script::ScriptCommand>> TestHost::apply_commands(
    std::vector<script::ScriptCommand> const& commands, std::string_view label) {
  if (!dataset_) return std::unexpected("no dataset is open");
  if (refuse_edits) return std::unexpected(*refuse_edits);
  const TestView before = view_;
  const auto script_before = view_script();
  for (auto const& c : commands) {
    if (auto done = apply_one(c); !done) {
      view_ = before;
      return std::unexpected(fmt::format("{}: {}", script::format_script_command(c), done.error()));
    }
  }
  push_undo(before);
  record(fmt::format("# agent: {}", label));
  for (auto const& c : commands) record(script::format_script_command(c));
  std::vector<script::ScriptCommand> changed;
  for (auto& c : view_script())
    if (std::ranges::find(script_before, c) == script_before.end()) changed.push_back(std::move(c));
  return changed;
}

control::HostResult<void> TestHost::frame_bounds(std::array<double, 4> rect, double padding) {
  if (!dataset_) return std::unexpected("no dataset is open");
  if (refuse_edits) return std::unexpected(*refuse_edits);
  std::optional<std::array<float, 4>> scene_bounds;
  if (scene) scene_bounds = layout_bounds();
  auto fit = control::frame_fit(rect, padding, view_.canvas, scene_bounds);
  push_undo(view_);
  view_.center = fit.center;
  view_.zoom = fit.zoom;
  return {};
}

control::HostResult<void> TestHost::undo_last() {
  if (refuse_edits) return std::unexpected(*refuse_edits);
  if (undo_.empty()) return std::unexpected("nothing to undo");
  view_ = std::move(undo_.back());
  undo_.pop_back();
  return {};
}

control::HostResult<fs::path> TestHost::save_view(std::string_view name) {
  if (!dataset_) return std::unexpected("no dataset is open");
  auto path = viewmodel::saved_view_path(dataset_->root(), name);
  if (!path) {
    notices.push_back(path.error().display());
    return std::unexpected("the view was not written (see the app's messages)");
  }
  json::Value::Array lines;
  for (auto const& c : view_script()) lines.emplace_back(script::format_script_command(c));
  json::Object doc;
  doc.set("name", std::string(name));
  doc.set("script", std::move(lines));
  // What the view depends on, as the application's saved views record it:
  // the shown layout's handle (none without a shown layout).
  if (!view_.slot.empty())
    if (auto id = control::layout_fingerprint(*dataset_, view_.slot)) {
      json::Object fingerprints;
      fingerprints.set("layout/" + view_.slot, *id);
      doc.set("fingerprints", json::Value(std::move(fingerprints)));
    }
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  auto text = json::write_pretty(json::Value(std::move(doc)));
  if (!text) return std::unexpected(text.error().display());
  if (auto written = core::write_file_durable(*path, *text); !written) {
    notices.push_back(written.error().display());
    return std::unexpected("the view was not written (see the app's messages)");
  }
  return *path;
}

}  // namespace orbel::test
