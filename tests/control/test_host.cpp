/*
 * Carries out script commands against an open dataset and keeps the resulting view in memory, with
 * no window and nothing drawn. A command enters through apply_user_commands or apply_commands,
 * passes apply_one and carry_out, and reaches the Carry overload for its type, which edits view_
 * or refuses with a sentence. The query methods read that same view_ back, and view_script turns
 * it into commands that save_view writes and load_view runs. Node filters take two steps:
 * evaluate_display_filters computes a mask, and land_display_filter later makes it the one that
 * node-set commands read. The code from apply_one down dereferences dataset_ untested, so the
 * entry points check for an open dataset first.
 */
#include "control/test_host.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <span>
#include <type_traits>

#include <fmt/format.h>

#include "control/camera.hpp"
#include "control/fingerprint.hpp"
#include "control/recorded_reads.hpp"
#include "control/scope.hpp"
#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "core/unicode_space.hpp"
#include "core/json/json.hpp"
#include "analysis/embedding_store.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/interest.hpp"
#include "analysis/registry.hpp"
#include "analysis/run.hpp"
#include "analysis/neighbourhood.hpp"
#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "analysis/temporal_reach.hpp"
#include "analysis/version_diff.hpp"
#include "analysis/shortest_path.hpp"
#include "render/filter.hpp"
#include "render/predicate_text.hpp"
#include "render/palette.hpp"
#include "render/source.hpp"
#include "render/spatial.hpp"
#include "render/style_edit.hpp"
#include "script/formatter.hpp"
#include "script/literals.hpp"
#include "script/parser.hpp"
#include "script/time_text.hpp"
#include "script/style_mapping.hpp"
#include "store/layout/params.hpp"
#include "store/props.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "store/open_checked.hpp"
#include "viewmodel/analyze_request.hpp"
#include "viewmodel/focus_bounds.hpp"
#include "viewmodel/focus_titles.hpp"
#include "viewmodel/property_search.hpp"
#include "viewmodel/saved_view.hpp"
#include "viewmodel/similar_nodes.hpp"

namespace orbel::test {

namespace ca = control_api;
namespace fs = std::filesystem;

namespace {

std::string predicate_text(ca::FilterPredicate const& p) { return fmt::format("{} {} {}", p.field, p.op, p.value); }

// A mapping source as the window reads it ("prop:<name>", a bare property
// name, "in-degree", "out-degree", "degree", "analysis:<result>/<column>", "none"):
// the column it names in the view state, none when it names nothing known.
std::optional<ca::ColumnRef> mapping_column(store::Dataset const& dataset, std::string_view text) {
  // The text is parsed by the same function that the color and size commands use, so what they
  // accept and what is reported here cannot drift apart.
  auto const source = render::parse_mapping_source(text);
  using Kind = render::MappingSource::Kind;
  switch (source.kind) {
    case Kind::None: return std::nullopt;
    case Kind::NodeProperty: return ca::ColumnRef(ca::column_ref::Property{source.name});
    case Kind::InDegree: return ca::ColumnRef(ca::column_ref::Degree{ca::DegreeDirection::In});
    case Kind::OutDegree: return ca::ColumnRef(ca::column_ref::Degree{ca::DegreeDirection::Out});
    case Kind::Degree: return ca::ColumnRef(ca::column_ref::Degree{ca::DegreeDirection::Total});
    case Kind::Analysis: {
      // A name such as "pagerank/score" gives the result "pagerank" and the column "score".
      // Without a slash, find returns npos, so substr(0, npos) takes the whole name and the column
      // stays empty.
      auto const slash = source.name.find('/');
      std::optional<std::string> column;
      if (slash != std::string::npos) column = source.name.substr(slash + 1);
      auto id = control::published_result_id(dataset, source.name.substr(0, slash));
      if (!id) return std::nullopt;
      return ca::ColumnRef(ca::column_ref::Result{std::move(*id), std::move(column)});
    }
  }
  // Reached only if the kind is none of the listed cases; it gives the function a value on that
  // path too.
  return std::nullopt;
}

// The nodes within `hops` of `seed` along `direction` (both on an undirected
// dataset) and the edges among them, as the window's focus finds them.
analysis::Direction followed_direction(store::Dataset const& dataset, script::Direction direction) {
  // The dataset is asked as well as the command: "out" on an undirected dataset becomes Both,
  // since its edges have no direction to follow.
  const bool both = direction == script::Direction::Both || !dataset.directed();
  return both ? analysis::Direction::Both
         : direction == script::Direction::Out ? analysis::Direction::Out
                                               : analysis::Direction::In;
}

// The followed direction as a focus's title names it.
std::string_view direction_word(analysis::Direction d) {
  switch (d) {
    case analysis::Direction::Out: return "Out";
    case analysis::Direction::In: return "In";
    // Both leaves the switch for the final return, which also answers for a value outside the
    // enumeration.
    case analysis::Direction::Both: break;
  }
  return "Both";
}

// Builds a neighbourhood focus and hands its node rows back through `members`. The two caps bound
// how much is gathered, and `truncated` carries on whether the search reported a cut.
control::HostResult<ca::FocusState> neighbourhood_focus(store::Dataset const& dataset, std::uint32_t seed,
                                                       script::Direction direction, std::uint32_t hops,
                                                       std::vector<std::uint32_t>& members) {
  // The same followed direction drives the search and the title, so a command that asks for "out"
  // on undirected data is titled "Both".
  const auto followed = followed_direction(dataset, direction);
  const std::uint32_t seeds[] = {seed};
  auto found = analysis::reach_within_hops(dataset, seeds, followed, hops, viewmodel::kFocusNodeCap,
                                           viewmodel::kNeighbourhoodEdgeCap);
  if (!found) return std::unexpected(found.error().display());
  // Cleared only after the search has succeeded, so a failed search leaves the caller's vector as
  // it was.
  members.clear();
  for (auto const& [v, hop] : found->nodes) members.push_back(v);
  return ca::FocusState{viewmodel::neighbourhood_title(dataset, hops, direction_word(followed), seed),
                        members.size(), found->edges.size(), found->truncated};
}

// Wall-clock seconds since the Unix epoch with a fractional part, used to stamp the lines of the
// recording.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Tells whether the bundle can be written, and tries again for the lock when open could not get
// it. A later call can therefore succeed once another holder has let go. With lock_dropped_ set no
// new attempt is made, and the answer rests on lock_ alone.
bool TestHost::holds_writer_lock() {
  if (!dataset_) return false;
  if (!lock_ && !lock_dropped_)
    if (auto lock = store::acquire_writer_lock(dataset_->root(), "orbel-control-testhost")) lock_.emplace(std::move(*lock));
  return lock_.has_value();
}

// Opens the new bundle before letting go of the old one, so a failed open leaves the current
// dataset and view untouched. Failing to get the writer lock is not an error: the dataset is then
// open without it, and holds_writer_lock tries again when something must be written.
core::Status TestHost::open(fs::path const& bundle) {
  auto opened = store::open_dataset(bundle);
  if (!opened) return std::unexpected(opened.error());
  // Must come before the lock is requested below: close releases the old lock, and reopening the
  // same bundle would otherwise ask for a lock this host still holds.
  close();
  dataset_ = std::move(*opened);
  if (auto lock = store::acquire_writer_lock(bundle, "orbel-control-testhost")) lock_.emplace(std::move(*lock));
  lock_dropped_ = false;
  view_ = TestView{};
  // The shown slot is the dataset's active one, else the first readable one, named after its
  // algorithm when its own name is empty. With neither, the slot is the empty string, which the
  // rest of the code takes as "no layout shown".
  auto slot = store::read_active_slot(*dataset_);
  if (!slot) {
    auto slots = store::list_layout_slots(*dataset_).readable;
    if (!slots.empty()) slot = slots.front().slot.empty() ? std::string(store::default_slot_name(slots.front().algorithm_id)) : slots.front().slot;
  }
  view_.slot = slot.value_or("");
  // Needs view_.slot to be set already, because layout_bounds loads the positions of that slot.
  // Without a layout it answers the unit box, so the camera still gets something to fit.
  auto b = layout_bounds();
  auto fit = control::frame_fit({b[0], b[1], b[2], b[3]}, 0, view_.canvas, b);
  view_.center = fit.center;
  view_.zoom = fit.zoom;
  // As the window fits its first layout: the camera looks at it.
  view_.origins.positions = control::shown_layout_origins(*dataset_, view_.slot);
  control::note_camera_set(view_.origins);
  return {};
}

// Drops what belongs to the dataset, including the undo and redo snapshots, whose row numbers
// would mean nothing in another one. view_ itself is left standing; open replaces it, and the
// queries test dataset_ before reading it.
void TestHost::close() {
  dataset_.reset();
  lock_.reset();
  undo_.clear();
  redo_.clear();
  positions_.reset();
  scene_.reset();
  positions_slot_.clear();
  layout_ref_.reset();
  compared_kept_.reset();
  recording.clear();
}

// Moves the centre in layout coordinates, without scaling by the zoom. It makes no undo entry and
// no recording line.
void TestHost::pan(double dx, double dy) {
  view_.center[0] += dx;
  view_.center[1] += dy;
}

// Reports whether the view differs from the one seen at the previous call, and takes the present
// one as seen. A second call with no edit between answers false. A closed dataset counts as "no
// view", so opening and closing are changes too.
bool TestHost::take_view_change() {
  std::optional<TestView> now;
  if (dataset_) now = view_;
  const bool changed = now != last_seen_;
  last_seen_ = std::move(now);
  return changed;
}

// Falls back to the unit box when no positions can be had or the layout is empty, so callers can
// always frame something.
std::array<float, 4> TestHost::layout_bounds() {
  auto p = positions();
  if (!p || p->empty()) return {0, 0, 1, 1};
  return store::layout_bounds(*p);
}

// Loads the shown slot's positions once and shares them. Null means no dataset, no scene, no slot
// or a failed load, and callers treat these alike as no layout.
control::HostPositions TestHost::positions() {
  if (!dataset_ || !scene || view_.slot.empty()) return nullptr;
  // The cache is keyed by slot name, so a layout command only changes view_.slot and the new
  // positions load at the next call. Until then the same pointer is returned, which scene_of_shown
  // relies on to recognise its scene.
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

// Calls the on_readiness hook before reading the flags, so a hook that changes them affects this
// very answer. Without a dataset the default Readiness is returned.
ca::Readiness TestHost::readiness() {
  if (on_readiness) on_readiness();
  ca::Readiness r;
  if (!dataset_) return r;
  r.state_committed = true;
  r.scene_ready = scene;
  r.mapping_ready = mapping_ready;
  // With no filters and no comparison there is nothing to evaluate, so the mask is ready even
  // while mask_evaluating is set. Add one filter and the same flag makes it not ready.
  r.mask_ready = (view_.filters.empty() && !compared_kept_) || !mask_evaluating;
  r.packet_ready = scene;
  r.preview_ready = r.scene_ready && r.mapping_ready && r.mask_ready;
  r.window_presented = presented;
  return r;
}

// The field chosen in the view wins; otherwise the dataset's manifest decides, and it may name
// none.
std::optional<std::string> TestHost::current_label_field() {
  if (!dataset_) return std::nullopt;
  if (view_.label_field) return view_.label_field;
  return dataset_->manifest().nodes.label_field;
}

// Gathers a full snapshot of what is shown, or none without a dataset and scene. Row numbers held
// in the view are checked against the dataset before they are turned into IDs.
std::optional<ca::ViewState> TestHost::view_state() {
  if (!dataset_ || !scene) return std::nullopt;
  ca::ViewState s;
  // The slot's files are read once per shown slot, as a window keeps its scene's layout.
  if (!view_.slot.empty() && (!layout_ref_ || layout_ref_->slot != view_.slot))
    layout_ref_ = control::layout_ref(*dataset_, view_.slot);
  // layout_ref_ may still describe a slot shown earlier, so it is reported only while a slot is
  // shown.
  if (!view_.slot.empty()) s.layout = layout_ref_;
  s.camera = camera();
  // Reported in canonical form, as the window reports what it parsed.
  s.style.color.source = render::mapping_source_spec(render::parse_mapping_source(view_.color));
  s.style.color.column = mapping_column(*dataset_, view_.color);
  s.style.size.source = render::mapping_source_spec(render::parse_mapping_source(view_.size));
  s.style.size.column = mapping_column(*dataset_, view_.size);
  // The values from here to size_px are constants of this host. A kept palette or scale command
  // shows up in view_script, not in these fields.
  s.style.node_color = "#4c78a8";
  s.style.palette = "tableau10";
  s.style.color_scale = "linear";
  s.style.size_scale = "sqrt";
  s.style.size_px = {2, 12};
  s.style.node_px = view_.node_px;
  // True only when the view itself names a field. The next line may still report the manifest's
  // field, so labels can be false beside a set label_field.
  s.style.labels = view_.label_field.has_value();
  s.style.label_field = current_label_field();
  s.style.edges_shown = true;
  s.style.edge_px = 1;
  s.style.edge_alpha = 0.5f;
  s.style.marks = view_.marks;
  s.style.legend = view_.legend;
  s.display.filters = view_.filters;
  s.display.time_window = view_.time_window;
  // A kept window command with a range replaces the time window set above, its microsecond bounds
  // written out as timestamp text. A command without a range leaves the earlier value.
  if (auto w = view_.style.find(std::string(script::WindowCommand::kWord)); w != view_.style.end())
    if (auto const& range = std::get<script::WindowCommand>(w->second).range)
      s.display.time_window = std::array{script::format_timestamp_micros(range->from),
                                         script::format_timestamp_micros(range->to)};
  // The edges drawn, chosen as the window's display filter chooses them.
  if (auto edges = view_edge_selection()) {
    s.display.edge_types = edges->types;
    // Two things are tested: that building the mask succeeded, and that there is a mask at all. If
    // either fails, shown_edges keeps its default instead of a count.
    if (auto mask = analysis::build_edge_mask(*edges, *dataset_); mask && *mask)
      s.display.shown_edges = analysis::bitset_count(**mask);
  }
  s.focus = view_.focus;
  // Without a mask every node counts as shown. That covers having no filters as well as filters
  // that could not be evaluated, for which display_nodes gives the error.
  s.display.shown_nodes = view_.filter_mask ? bitset_count(*view_.filter_mask) : dataset_->node_count();
  if (view_.node_set) s.display.node_set = view_.node_set->size();
  if (!view_.search.empty()) s.display.search = view_.search;
  if (auto it = view_.style.find("domain"); it != view_.style.end())
    if (auto const& range = std::get<script::DomainCommand>(it->second).range)
      s.style.color_domain = std::array{range->first, range->second};
  // The three selection blocks would let the last one set win, but select_only empties all four
  // selection fields before a command sets one, so they do not compete.
  if (view_.selected && *view_.selected < dataset_->node_count())
    s.selection = ca::selection_state::Node{store::node_id_text(*dataset_, *view_.selected), view_.selected_label};
  if (auto const e = view_.selected_edge; e && *e < dataset_->edge_count())
    s.selection = ca::selection_state::Edge{std::to_string(*e), store::node_id_text(*dataset_, dataset_->src()[*e]),
                                            store::node_id_text(*dataset_, dataset_->dst()[*e])};
  if (view_.selected_group) s.selection = ca::selection_state::Group{*view_.selected_group};
  s.readiness = readiness();
  return s;
}

// True only if the mask really hides something: a filter that keeps 100 of 100 nodes answers
// false, one that keeps 99 answers true. A mask still under evaluation also answers false.
bool TestHost::display_is_filtered() {
  if (!dataset_ || view_.filters.empty() || !view_.filter_mask || mask_evaluating) return false;
  return bitset_count(*view_.filter_mask) < dataset_->node_count();
}

// Answers which nodes the display keeps, with a label that says so. An absent mask in the answer
// stands for every node; a present one comes from the filters or from a shown comparison.
std::expected<control::NodeSetAnswer, ca::ControlError> TestHost::display_nodes() {
  if (!dataset_) return std::unexpected(ca::make_control_error(ca::ErrorCode::NoSession, "no dataset is open", false));
  // A comparison shown evaluates the display filters, none or some, as the
  // window's difference map does.
  if (view_.filters.empty() && !compared_kept_)
    return control::NodeSetAnswer{"the display (no node filters: every node)", std::nullopt};
  // Tested before mask_evaluating, so a filter that cannot be evaluated is answered with advice to
  // correct it and not with advice to retry.
  if (view_.filter_failure)
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::InvalidArgument, fmt::format("the display filters cannot be evaluated: {}", *view_.filter_failure),
        false, std::nullopt, "Ask the user to correct or remove the display filter, then ask again."));
  if (mask_evaluating)
    return std::unexpected(ca::make_control_error(ca::ErrorCode::NotReady, "the display filters are still being evaluated",
                                                  true, std::nullopt, "Retry in a moment."));
  // A comparison without filters gets here with no mask. It then starts from an empty set of the
  // right length, and the loop below puts every node in.
  analysis::BitSet mask = view_.filter_mask.value_or(analysis::bitset_with_len(dataset_->node_count()));
  if (!view_.filter_mask)
    for (std::uint64_t i = 0; i < dataset_->node_count(); ++i) analysis::bitset_insert(mask, i);
  // The separator goes in only once there is text, so two filters read as "age > 3, kind = a" with
  // no leading comma.
  std::string predicates;
  for (auto const& p : view_.filters) predicates += (predicates.empty() ? "" : ", ") + predicate_text(p);
  auto label = fmt::format("display filters [{}] ({} of {} nodes)", predicates, bitset_count(mask),
                           dataset_->node_count());
  return control::NodeSetAnswer{std::move(label), std::move(mask)};
}

// Collects the edge types and the time window from the kept style commands; whatever no command
// sets stays at the selector's default. std::get throws on any other alternative, so the keys
// "edge-types" and "window" must hold only their own command types.
std::optional<analysis::EdgeSelector> TestHost::view_edge_selection() {
  if (!dataset_) return std::nullopt;
  analysis::EdgeSelector out;
  if (auto it = view_.style.find("edge-types"); it != view_.style.end())
    out.types = std::get<script::EdgeTypesCommand>(it->second).types;
  if (auto it = view_.style.find("window"); it != view_.style.end())
    if (auto const& range = std::get<script::WindowCommand>(it->second).range)
      out.window = std::pair{range->from, range->to};
  return out;
}

// A node set takes precedence over a selected node. If the set exists but is empty, the answer is
// an empty mask and the selected node is not consulted, unlike current_node_ids, which passes over
// an empty set.
std::expected<control::NodeSetAnswer, ca::ControlError> TestHost::selection_nodes() {
  if (!dataset_) return std::unexpected(ca::make_control_error(ca::ErrorCode::NoSession, "no dataset is open", false));
  const auto n = dataset_->node_count();
  if (view_.node_set) {
    auto set = analysis::bitset_with_len(n);
    // Rows outside the dataset are skipped, since the bit set has room for n nodes only.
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

// Lists the readable layouts. `active` is what the dataset has stored as its active slot, while
// `shown` follows this view, so after a layout command the two can be different entries.
std::vector<control::HostLayoutEntry> TestHost::layouts() {
  std::vector<control::HostLayoutEntry> out;
  if (!dataset_) return out;
  auto active = store::read_active_slot(*dataset_);
  for (auto const& meta : store::list_layout_slots(*dataset_).readable) {
    control::HostLayoutEntry e;
    // The same default name that open uses for an unnamed slot; they must agree for `shown` to
    // match.
    e.slot = meta.slot.empty() ? std::string(store::default_slot_name(meta.algorithm_id)) : meta.slot;
    e.algorithm = meta.algorithm;
    // A seed is reported only when it is present and an unsigned number; otherwise e.seed stays
    // unset.
    if (const json::Value* seed = meta.params.find("seed"); seed && seed->as_unsigned()) e.seed = *seed->as_unsigned();
    e.wall_seconds = meta.wall_seconds;
    e.params = meta.params;
    e.lineage = meta.lineage;
    // With no stored active slot the optional is empty and compares unequal to each name, so no
    // entry is active.
    e.active = active == e.slot;
    e.shown = view_.slot == e.slot;
    out.push_back(std::move(e));
  }
  return out;
}

// Writes the view as commands that would build it again. apply_commands compares two such scripts
// to find what changed, and save_view stores one. The camera is always written; the simple style
// fields only where they differ from a fresh view. A field added to TestView needs its line here,
// or it is lost on saving.
std::vector<script::ScriptCommand> TestHost::view_script() {
  std::vector<script::ScriptCommand> out;
  if (!dataset_) return out;
  // The defaults are read from a fresh TestView, so changing a default there changes what is left
  // out here.
  const TestView blank;
  out.push_back(script::LookCommand{view_.center[0], view_.center[1], view_.zoom});
  if (view_.color != blank.color) out.push_back(script::ColorCommand{view_.color});
  if (view_.size != blank.size) out.push_back(script::SizeCommand{view_.size});
  if (view_.label_field) out.push_back(script::LabelFieldCommand{view_.label_field});
  if (view_.node_px != blank.node_px) out.push_back(script::NodePxCommand{view_.node_px});
  for (auto const& f : view_.filters) out.push_back(script::FilterCommand{f.field, f.op, f.value});
  for (auto const& [key, command] : view_.style) out.push_back(command);
  // The search, like the focus among the style commands, comes before the set steps, because a
  // step may take its nodes from the search hits or the focus.
  if (!view_.search.empty()) out.push_back(script::SearchCommand{view_.search});
  // The steps keep their order, since add, subtract and intersect each work on the set the earlier
  // ones left.
  for (auto const& step : view_.set_steps) out.push_back(step);
  // Marks are written in mark order with their full node lists, so running them again does not
  // depend on the node set or selection there was when they were made.
  for (auto const& name : view_.marks)
    if (auto it = view_.mark_nodes.find(name); it != view_.mark_nodes.end())
      out.push_back(script::MarkNodesCommand{name, it->second});
  // Written last, so that it replaces any node that the search above selects on an exact ID match.
  if (view_.selected && *view_.selected < dataset_->node_count())
    out.push_back(script::SelectCommand{store::node_id_text(*dataset_, *view_.selected)});
  return out;
}

// Carries out one command and then brings the view's origins up to date. Only a command that
// succeeded is noted, and that happens after the positions' origins are set; close_view_origins
// runs either way. Nothing is rolled back here, so the callers restore view_ themselves.
control::HostResult<void> TestHost::apply_one(script::ScriptCommand const& command,
                                              std::span<std::string const> withheld_fields) {
  auto done = carry_out(command, withheld_fields);
  // As the window does when it shows a layout: the shown positions are made
  // from what the layout shown after the command was computed from.
  view_.origins.positions = control::shown_layout_origins(*dataset_, view_.slot);
  if (done) control::note_command(view_.origins, command, control::search_origins(*dataset_, withheld_fields));
  control::close_view_origins(view_.origins, *dataset_);
  return done;
}

namespace {

using Outcome = control::HostResult<void>;

Outcome fail(std::string text) { return std::unexpected(std::move(text)); }

std::string no_node(std::string_view id) { return fmt::format("no node `{}`", id); }

// isfinite is needed beside the comparison: positive infinity is greater than 0 and would pass
// without it, while NaN fails both tests.
bool positive_number(double value) { return std::isfinite(value) && value > 0.0; }

Outcome zoom_refusal(double zoom) {
  return fail(fmt::format("zoom must be a positive number, not {}", script::format_number(zoom)));
}

// A mapping source the window refuses before the style changes.
std::optional<std::string> source_refusal(store::Dataset const& dataset, render::MappingSource const& source) {
  // Returns the sentence of refusal, or nothing when the source is acceptable. Only analysis
  // results and node properties depend on the dataset; the degree kinds and "none" are accepted as
  // they are.
  if (source.kind == render::MappingSource::Kind::Analysis) {
    // Only the part before a slash names the folder: "pagerank/score" looks for the result
    // "pagerank". The column is not checked here.
    std::string const result = source.name.substr(0, source.name.find('/'));
    std::error_code ec;
    // The name is validated before it becomes part of a path. The error_code form of exists keeps
    // a filesystem error from throwing; it counts as no stored result.
    if (analysis::validate_result_name(result) &&
        fs::exists(analysis::results_folder(dataset.root()) / result / "meta.json", ec))
      return std::nullopt;
    return fmt::format("this dataset has no stored result `{}`; compute it first", result);
  }
  if (source.kind != render::MappingSource::Kind::NodeProperty) return std::nullopt;
  auto const& fields = dataset.node_props().fields();
  auto const it = std::ranges::find(fields, source.name, &store::FieldDef::name);
  if (it == fields.end()) return fmt::format("no node property `{}`", source.name);
  if (it->type.kind == store::PropKind::Utf8)
    return fmt::format("`{}` is free text; map a categorical or numeric property", source.name);
  return std::nullopt;
}

// A refused predicate in the evaluation's own sentence; other failures by their kind.
control::HostResult<analysis::BitSet> predicate_mask(store::Dataset const& dataset,
                                                     std::span<render::Predicate const> predicates) {
  auto bits = render::evaluate_predicate_bitset(dataset, predicates);
  if (!bits)
    return std::unexpected(bits.error().is(core::CoreError::Kind::Validation) ? bits.error().text()
                                                                              : bits.error().display());
  return std::move(*bits);
}

}  // namespace

// Makes the evaluated mask the one that `set` commands read as the display filter.
// apply_user_commands does this after each command, apply_commands once after its whole batch. In
// a batch of a filter followed by a set from the display, the set therefore still reads the filter
// that landed earlier.
void TestHost::land_display_filter() {
  if (!view_.filter_pending) return;
  view_.filter_pending = false;
  // display_filter is an optional around an optional. After this line the outer one is set; an
  // empty inner one means there is no mask, which apply_set reads as every node.
  view_.display_filter = view_.filter_mask;
}

// Recomputes the mask from view_.filters. It marks the result pending even when there are no
// filters, so that clearing them lands too. Afterwards either the mask or the failure is set, or
// neither when there are no filters, but not both.
void TestHost::evaluate_display_filters() {
  view_.filter_pending = true;
  view_.filter_mask.reset();
  view_.filter_failure.reset();
  if (view_.filters.empty()) return;
  std::vector<render::Predicate> predicates;
  for (auto const& f : view_.filters) {
    // One filter that cannot be turned into a predicate stops the whole evaluation: no mask is
    // made from the remaining filters.
    auto p = render::predicate_from_texts(f.field, f.op, f.value);
    if (!p) {
      view_.filter_failure = p.error();
      return;
    }
    predicates.push_back(std::move(*p));
  }
  auto mask = predicate_mask(*dataset_, predicates);
  if (mask) view_.filter_mask = std::move(*mask);
  else view_.filter_failure = mask.error();
}

// Returns the scene of the shown layout, building it when needed. Null means no positions or a
// failed build.
std::shared_ptr<const render::Scene> TestHost::scene_of_shown() {
  auto shown = positions();
  if (!shown) return nullptr;
  // The cached scene is recognised by the address of its positions, not by their contents. This
  // works because positions() returns the same pointer until another slot is loaded.
  if (scene_ && scene_->positions.get() == shown.get()) return scene_;
  auto built = render::build_scene(dataset_, shown, 0);
  if (!built) return nullptr;
  scene_ = std::make_shared<const render::Scene>(std::move(*built));
  return scene_;
}

// The visitor that carries out one command, with an overload for each command type; std::visit
// does not compile if an alternative has none, so a new command must be given one here. It holds
// references into the host and lives for a single carry_out call. Overloads mostly check first and
// write afterwards, so that a refused command leaves the view as it was.
struct TestHost::Carry {
  TestHost& host;
  TestView& view;
  store::Dataset const& dataset;
  // What an agent's profile withholds, which its search does not compare.
  std::span<std::string const> withheld_fields;

  // Builds the scene if it is not cached, so this is more than a flag test: it is false when the
  // positions cannot be loaded or the scene cannot be built.
  bool has_scene() { return host.scene_of_shown() != nullptr; }

  std::expected<std::uint32_t, std::string> node(std::string_view id) const {
    auto row = store::find_node_by_id(dataset, id);
    if (!row || *row >= dataset.node_count()) return std::unexpected(no_node(id));
    return *row;
  }
  // The given node, else the selected one.
  std::expected<std::uint32_t, std::string> node_or_selected(std::optional<std::string> const& id) const {
    // An ID that is given but unknown is an error and does not fall back to the selected node.
    if (id) return node(*id);
    if (view.selected) return *view.selected;
    return std::unexpected(std::string("select a node first"));
  }
  // Empties every kind of selection, so that the caller can set exactly one. Callers do this after
  // their checks, which keeps the old selection when a command is refused.
  void select_only() {
    view.selected.reset();
    view.selected_label.reset();
    view.selected_edge.reset();
    view.selected_group.reset();
  }
  // The node IDs a mark takes: the node set's members, else the selected node.
  std::optional<std::vector<std::string>> current_node_ids() const {
    // An empty node set is passed over in favour of the selected node. With neither, the answer is
    // none, and the style edit decides what that means for a mark.
    if (view.node_set && !view.node_set->empty()) {
      std::vector<std::string> ids;
      for (auto v : *view.node_set) ids.push_back(store::node_id_text(dataset, v));
      return ids;
    }
    if (view.selected) return std::vector<std::string>{store::node_id_text(dataset, *view.selected)};
    return std::nullopt;
  }
  // Remembers a command under its own word, so a repeated command replaces the earlier one. The
  // stored commands are what view_script writes out and what view_state reads the window and
  // domain from.
  Outcome keep(script::ScriptCommand const& c) {
    view.style[std::string(script::command_word(c))] = c;
    return {};
  }
  // Only notes that the job was asked for; nothing is computed here.
  Outcome start(script::ScriptCommand const& c) {
    host.started.push_back(c);
    return {};
  }

  // Camera and selection.

  Outcome operator()(script::LookCommand const& c) {
    // All three checks come before the first write, so a refused look changes neither centre nor
    // zoom.
    if (!has_scene()) return fail("no layout");
    if (!positive_number(c.zoom)) return zoom_refusal(c.zoom);
    if (!std::isfinite(c.x) || !std::isfinite(c.y))
      return fail(fmt::format("camera centre must be finite, not ({}, {})", script::format_number(c.x),
                              script::format_number(c.y)));
    view.center = {c.x, c.y};
    view.zoom = c.zoom;
    return {};
  }
  Outcome operator()(script::ZoomCommand const& c) {
    if (!positive_number(c.zoom)) return zoom_refusal(c.zoom);
    // The command multiplies the present zoom: 2 at zoom 3 gives 6. The product is checked again
    // because two valid factors can overflow to infinity or shrink to 0, as 1e200 times 1e200
    // does.
    const double zoom = view.zoom * c.zoom;
    if (!positive_number(zoom)) return zoom_refusal(zoom);
    view.zoom = zoom;
    return {};
  }
  Outcome operator()(script::CenterCommand const& c) {
    auto v = node(c.text);
    if (!v) return fail(v.error());
    // An unknown node is an error, but without loaded positions the command succeeds and leaves
    // the camera where it is.
    if (auto shown = host.positions(); shown && *v < shown->size())
      view.center = {double((*shown)[*v][0]), double((*shown)[*v][1])};
    return {};
  }
  Outcome operator()(script::FitCommand const&) {
    if (!has_scene()) return fail("no layout");
    auto b = host.layout_bounds();
    auto fit = control::frame_fit({b[0], b[1], b[2], b[3]}, 0, view.canvas, b);
    view.center = fit.center;
    view.zoom = fit.zoom;
    return {};
  }
  Outcome operator()(script::SelectCommand const& c) {
    auto v = node(c.text);
    if (!v) return fail(v.error());
    select_only();
    view.selected = *v;
    return {};
  }
  Outcome operator()(script::SelectEdgeCommand const& c) {
    // The row must exist and also fit in 32 bits, so a larger row is refused even in a dataset
    // with that many edges.
    if (c.edge >= dataset.edge_count() || c.edge > std::numeric_limits<std::uint32_t>::max())
      return fail(fmt::format("no edge row {}", c.edge));
    select_only();
    view.selected_edge = c.edge;
    return {};
  }
  Outcome operator()(script::SelectGroupCommand const& c) {
    auto shown = host.scene_of_shown();
    if (!shown) return fail("no layout");
    // Groups are the cells of the scene's spatial index, numbered from 0: with 12 cells, 0 to 11
    // are accepted. A scene without an index has no groups, so each number is refused.
    const std::uint64_t groups = shown->spatial ? shown->spatial->cells.size() : 0;
    if (c.value >= groups) return fail(fmt::format("no overview group {}", c.value));
    select_only();
    view.selected_group = c.value;
    return {};
  }
  // The window picks the largest group of what it drew last; this host draws nothing.
  Outcome operator()(script::GroupCommand const&) { return fail("no overview group in view"); }
  Outcome operator()(script::ClearCommand const& c) {
    using enum script::ClearTarget;
    // "All" covers the selection, focus, search and filters. The node set, marks and style are not
    // touched; the node set has its own clear command.
    const bool all = c.target == All;
    if (all || c.target == Selection) select_only();
    if (all || c.target == Focus || c.target == Path) {
      // Focus and path share one state. The kept command must go as well, or view_script would
      // write the focus out again.
      view.style.erase("focus");
      view.focus.reset();
      view.focus_nodes.clear();
      view.doi_expanded.clear();
    }
    if (all || c.target == Search) {
      view.search.clear();
      view.search_hits.clear();
    }
    if (all || c.target == Filters) {
      view.filters.clear();
      // Evaluating the now empty list drops the old mask and marks the change pending, so that
      // land_display_filter publishes that there is no filter.
      host.evaluate_display_filters();
    }
    return {};
  }

  // Focus and queries.

  Outcome operator()(script::FocusCommand const& c) {
    auto seed = node_or_selected(c.node);
    if (!seed) return fail(seed.error());
    // Gathered in a local vector and moved into the view only on success, so a failed focus leaves
    // the one shown before.
    std::vector<std::uint32_t> members;
    auto focus = neighbourhood_focus(dataset, *seed, c.direction, c.hops, members);
    if (!focus) return fail(focus.error());
    view.focus = std::move(*focus);
    view.focus_nodes = std::move(members);
    // Focus, path, DOI and reach commands are all kept under the key "focus", so each replaces the
    // others and a script holds at most one of them.
    view.style["focus"] = c;
    view.doi_expanded.clear();
    return {};
  }
  Outcome operator()(script::PathCommand const& c) {
    auto from = node(c.from);
    if (!from) return fail(from.error());
    auto to = node(c.to);
    if (!to) return fail(to.error());
    auto found = analysis::shortest_path_bidirectional(dataset, *from, *to, dataset.node_count() + 1);
    if (!found) return fail(found.error().display());
    // The search can succeed and still find no path, so its outcome is tested separately from its
    // error.
    auto const* p = std::get_if<analysis::PathOutcome::Found>(&found->value);
    if (!p) return fail(fmt::format("no path from `{}` to `{}`", store::node_id_text(dataset, *from), c.to));
    view.focus = ca::FocusState{viewmodel::path_title(dataset.directed(), p->edges.size()), p->nodes.size(),
                                p->edges.size(), false};
    view.focus_nodes.assign(p->nodes.begin(), p->nodes.end());
    view.style["focus"] = c;
    view.doi_expanded.clear();
    return {};
  }
  Outcome operator()(script::DoiCommand const& c) {
    auto seed = node_or_selected(c.node);
    if (!seed) return fail(seed.error());
    // An empty list starts a fresh DOI focus; apply_doi then also forgets the nodes expanded in
    // the previous one.
    return host.apply_doi(c, *seed, {});
  }
  Outcome operator()(script::ExpandCommand const& c) {
    auto v = node(c.text);
    if (!v) return fail(v.error());
    auto const it = view.style.find("focus");
    auto const* from = it == view.style.end() ? nullptr : std::get_if<script::DoiCommand>(&it->second);
    if (!from) return fail("expand needs a DOI focus (`doi`)");
    // Copied because apply_doi assigns view.style["focus"], the very entry that `from` points
    // into.
    const script::DoiCommand doi = *from;
    auto seed = node_or_selected(doi.node);
    if (!seed) return fail(seed.error());
    view.doi_expanded.push_back(*v);
    // The whole list is passed, not just the new node, so each expand recomputes the focus with
    // all the nodes expanded so far.
    return host.apply_doi(doi, *seed, view.doi_expanded);
  }
  Outcome operator()(script::ReachCommand const& c) {
    auto seed = node_or_selected(c.node);
    if (!seed) return fail(seed.error());
    return host.apply_reach(c, *seed);
  }
  // As the window: the nodes whose ID starts with the text (the node itself
  // selected when one's ID is the text), then, from two bytes on, the nodes
  // whose text or category fields (those an agent's profile does not
  // withhold) hold it in any case, as its search job finds them once it has
  // landed.
  Outcome operator()(script::SearchCommand const& c) {
    const std::string query(core::trim_unicode_white_space(c.text));
    view.search = query;
    view.search_hits.clear();
    if (query.empty()) return {};
    view.search_hits = store::search_nodes_by_id_prefix(dataset, query, viewmodel::kSearchIdHitLimit + 1);
    if (view.search_hits.size() > viewmodel::kSearchIdHitLimit) view.search_hits.resize(viewmodel::kSearchIdHitLimit);
    // Looking at the first hit is enough only because the exact match is expected at the front of
    // the prefix hits. When it is there, the node is selected and the property columns are not
    // searched.
    if (!view.search_hits.empty())
      if (auto const exact = store::find_node_by_id(dataset, query); exact && *exact == view.search_hits.front()) {
        select_only();
        view.selected = *exact;
        return {};
      }
    // size() counts bytes, not characters, so the minimum is reached sooner with non-ASCII text.
    if (query.size() < viewmodel::kPropertySearchMinBytes) return {};
    // Starts with the ID hits, so a node that matches by ID and in two fields is listed once, at
    // its first place. ID hits therefore come first, then the field hits in field order.
    std::set<std::uint32_t> seen(view.search_hits.begin(), view.search_hits.end());
    for (auto const& field : viewmodel::search_fields(dataset.node_props().fields(), withheld_fields)) {
      auto rows =
          viewmodel::search_property_column(dataset, field.column, query, viewmodel::kSearchHitLimit, nullptr);
      if (!rows) return fail(rows.error().display());
      for (std::uint64_t r : *rows)
        if (r < dataset.node_count() && seen.insert(static_cast<std::uint32_t>(r)).second)
          view.search_hits.push_back(static_cast<std::uint32_t>(r));
    }
    return {};
  }

  // Style fields.

  Outcome operator()(script::ColorCommand const& c) {
    // The source is checked against this dataset before it is stored. The text is kept as it was
    // typed; view_state reports its canonical form.
    if (auto refused = source_refusal(dataset, render::parse_mapping_source(c.text))) return fail(*refused);
    view.color = c.text;
    return {};
  }
  Outcome operator()(script::SizeCommand const& c) {
    if (auto refused = source_refusal(dataset, render::parse_mapping_source(c.text))) return fail(*refused);
    view.size = c.text;
    return {};
  }
  Outcome operator()(script::ScaleCommand const& c) {
    if (!render::parse_scale_kind(c.text)) return fail("unknown scale");
    return keep(c);
  }
  Outcome operator()(script::SizeScaleCommand const& c) {
    if (!render::parse_scale_kind(c.text)) return fail("unknown scale");
    return keep(c);
  }
  Outcome operator()(script::PaletteCommand const& c) {
    if (!render::parse_palette_name(c.text)) return fail("unknown palette");
    return keep(c);
  }
  Outcome operator()(script::GroupsCommand const& c) { return keep(c); }
  Outcome operator()(script::DomainCommand const& c) { return keep(c); }
  Outcome operator()(script::ShowCommand const& c) {
    // Kept under the word of its target instead of the command's own word, so that showing or
    // hiding one thing does not replace the setting for another.
    view.style[std::string(script::show_target_word(c.target))] = c;
    return {};
  }
  Outcome operator()(script::LabelFieldCommand const& c) {
    // This may store no field at all, in which case current_label_field falls back to the
    // manifest's.
    view.label_field = c.text;
    return {};
  }
  Outcome operator()(script::NodePxCommand const& c) {
    view.node_px = c.value;
    return {};
  }
  Outcome operator()(script::SizeRangeCommand const& c) { return keep(c); }
  Outcome operator()(script::EdgeWidthCommand const& c) { return keep(c); }
  Outcome operator()(script::EdgeAlphaCommand const& c) { return keep(c); }
  Outcome operator()(script::EdgeNormCommand const& c) { return keep(c); }
  Outcome operator()(script::TopKCommand const& c) { return keep(c); }
  Outcome operator()(script::CvdSimCommand const& c) { return keep(c); }
  Outcome operator()(script::ClassesCommand const& c) { return keep(c); }

  // Edge view and display filter.

  Outcome operator()(script::WindowCommand const& c) {
    // Only setting a range needs a time role; a command without a range is accepted on any
    // dataset.
    if (c.range && !dataset.manifest().edge_semantics.time) return fail("this dataset declares no time role");
    // The node mask depends on view_.filters alone, so its value does not change here. The call
    // marks the filter pending again, so that the next landing republishes it.
    host.evaluate_display_filters();
    return keep(c);
  }
  Outcome operator()(script::BaselineCommand const& c) {
    if (c.range && !dataset.manifest().edge_semantics.time) return fail("this dataset declares no time role");
    host.evaluate_display_filters();
    return keep(c);
  }
  Outcome operator()(script::EdgeTypesCommand const& c) {
    // One unknown name refuses the whole list. A command without a list is accepted even where the
    // dataset has no edge type role.
    if (c.types) {
      auto const& type = dataset.manifest().edge_semantics.type;
      if (!type) return fail("this dataset declares no edge type role");
      for (auto const& name : *c.types)
        if (std::ranges::find(type->names, name) == type->names.end())
          return fail(fmt::format("unknown edge type `{}`", name));
    }
    host.evaluate_display_filters();
    return keep(c);
  }
  // As the window: the filter is taken, and a field the dataset lacks makes
  // the display's evaluation fail (display_nodes says so).
  Outcome operator()(script::FilterCommand const& c) {
    // The operator is the one part checked before the filter is taken. A value or field that
    // cannot be evaluated is recorded in filter_failure while the command succeeds.
    if (!render::parse_predicate_op(c.op)) return fail("unknown operator");
    view.filters.push_back({c.field, c.op, c.value});
    host.evaluate_display_filters();
    return {};
  }

  // The ten style edits, by the window's style edit; a mark reads the node
  // set, else the selected node.
  template <class T>
    requires(std::is_same_v<T, script::NodeColorCommand> || std::is_same_v<T, script::EdgeColorCommand> ||
             std::is_same_v<T, script::CategoryColorCommand> || std::is_same_v<T, script::ClassColorCommand> ||
             std::is_same_v<T, script::MarkCommand> || std::is_same_v<T, script::MarkNodesCommand> ||
             std::is_same_v<T, script::MarkRemoveCommand> || std::is_same_v<T, script::MarkRenameCommand> ||
             std::is_same_v<T, script::MarkOrderCommand> || std::is_same_v<T, script::DimUnmarkedCommand>)
  Outcome operator()(T const& c) {
    // The edit is applied to view.edited, which holds the authoritative marks; view.marks and
    // view.mark_nodes are then derived from it. Change marks only through apply_style_edit,
    // because the next edit rebuilds both.
    const script::ScriptCommand command(c);
    auto const edit = script::style_command_of(command);
    if (!edit) return fail(fmt::format("`{}` is not a style edit", script::command_word(command)));
    std::optional<std::vector<std::string>> ids;
    // Only `mark` takes its nodes from the view. `ids` must stay alive until the edit is applied,
    // because `nodes` is a span into it.
    if constexpr (std::is_same_v<T, script::MarkCommand>) ids = current_node_ids();
    std::optional<std::span<std::string const>> nodes;
    if (ids) nodes = std::span<std::string const>(*ids);
    if (auto applied = render::apply_style_edit(view.edited, *edit, nodes); !applied) return applied;
    // Rebuilt from nothing on each edit, so removing, renaming and reordering marks need no code
    // of their own.
    view.marks.clear();
    view.mark_nodes.clear();
    for (auto const& mark : view.edited.marks) {
      view.marks.push_back(mark.name);
      // operator[] makes an entry even for a mark without nodes, so view_script finds the mark and
      // writes it with an empty list.
      auto& members = view.mark_nodes[mark.name];
      if (mark.nodes) members = *mark.nodes;
    }
    // Category and class colours are kept one per value or number, as in "class-color 3", so
    // colouring one does not replace another. Mark commands are not kept in the style map, since
    // view_script writes marks from their own lists.
    if constexpr (std::is_same_v<T, script::CategoryColorCommand>)
      view.style["category-color " + c.value] = command;
    else if constexpr (std::is_same_v<T, script::ClassColorCommand>)
      view.style[fmt::format("class-color {}", c.number)] = command;
    else if constexpr (std::is_same_v<T, script::NodeColorCommand> || std::is_same_v<T, script::EdgeColorCommand> ||
                       std::is_same_v<T, script::DimUnmarkedCommand>)
      return keep(command);
    return {};
  }

  // Analyses and layouts.

  Outcome operator()(script::SaveMarksCommand const& c) { return host.save_marks(c); }
  Outcome operator()(script::AnalyzeCommand const& c) {
    // Refused here when the registry does not know the analysis; otherwise the command is only
    // noted as started.
    auto const request = viewmodel::analyze_command_request(c.id);
    if (!analysis::registry_find(request.analysis)) return fail(fmt::format("unknown analysis `{}`", c.id));
    return start(c);
  }
  Outcome operator()(script::ComputeCommand const& c) {
    // The word "default" stands for the multilevel algorithm; any other word must be an
    // algorithm's name.
    auto const algorithm = c.id == "default" ? std::optional(store::AlgorithmId::Multilevel)
                                             : store::algorithm_id_from_name(c.id);
    if (!algorithm) return fail(fmt::format("unknown layout algorithm `{}`", c.id));
    // Only "seed" and "params" are accepted as keys. The seed is parsed as a check and its value
    // dropped; the text of "params" is not looked at here.
    for (auto const& [key, value] : c.params) {
      if (key == "seed") {
        std::string_view digits = value;
        // std::from_chars accepts no leading plus sign, so "+42" is read as "42".
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::uint64_t seed = 0;
        auto const [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seed);
        // from_chars stops at the first character that is not a digit, so the end must be
        // compared: "42x" parses as 42 and is refused only by that test. Empty text, a minus sign
        // and a number beyond 64 bits are refused as well.
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size())
          return fail("seed is not a number");
      } else if (key != "params") {
        return fail(fmt::format("`compute` has no parameter `{}`", key));
      }
    }
    return start(c);
  }
  Outcome operator()(script::LayoutCommand const& c) {
    auto const slot = store::resolve_slot_name(dataset, c.text);
    if (!slot) return fail(fmt::format("no layout `{}`", c.text));
    // Only the name changes here; the positions, scene and layout reference follow when they are
    // next asked for.
    view.slot = *slot;
    return {};
  }

  // Node sets and groups.

  Outcome operator()(script::SetCommand const& c) { return host.apply_set(c); }
  Outcome operator()(script::SetClearCommand const&) {
    // The steps go with the set, or view_script would write them out and build the set again.
    view.node_set.reset();
    view.set_steps.clear();
    return {};
  }
  Outcome operator()(script::MetaNodeCommand const& c) {
    if (!view.node_set || view.node_set->empty()) return fail("the node set is empty: build one first");
    // The group takes a copy of the members, so later changes to the node set do not alter it.
    // Names are not checked for repeats, and the remove command erases each group of the given
    // name.
    view.groups.emplace_back(c.text, *view.node_set);
    return {};
  }
  Outcome operator()(script::MetaNodeRemoveCommand const& c) {
    if (std::erase_if(view.groups, [&](auto const& group) { return group.first == c.text; }) == 0)
      return fail(fmt::format("no group `{}`", c.text));
    return {};
  }

  // Analysis views and comparison.

  Outcome operator()(script::LensCommand const& c) { return keep(c); }
  Outcome operator()(script::LensAtCommand const& c) { return keep(c); }
  Outcome operator()(script::CompareCommand const& c) {
    // Without a bundle to compare with, the command ends the comparison. The filters are evaluated
    // again because display_nodes and readiness treat a shown comparison differently from none.
    if (!c.text) {
      host.compared_kept_.reset();
      host.evaluate_display_filters();
      return {};
    }
    // The window compares in a job that fails with these words; this host
    // compares at once, so the command fails with them.
    auto earlier = store::open_checked_bundle(std::filesystem::path(*c.text));
    // The earlier bundle, the open dataset's structure and the comparison are checked in turn.
    // compared_kept_ changes only when all three succeed, so a failed compare leaves the previous
    // one in place.
    if (!earlier) return fail(std::move(earlier).error());
    // The window checked the open dataset's structure when it opened it.
    if (auto checked = dataset.check_structure(); !checked) return fail(checked.error().display());
    auto diff = analysis::diff_versions(**earlier, dataset, nullptr);
    if (!diff) return fail(diff.error().display());
    host.compared_kept_ = std::move(diff->kept_edges);
    host.evaluate_display_filters();
    return start(c);
  }
  Outcome operator()(script::SimilarCommand const& c) {
    auto v = node(c.text);
    if (!v) return fail(v.error());
    // The nodes like it are found in a stored embedding, as the window finds one.
    if (!analysis::default_embedding(dataset)) return fail(std::string(viewmodel::kSimilarNeedsEmbedding));
    // The selection changes only now, after both the node and a stored embedding were found, so a
    // refusal keeps the old selection.
    select_only();
    view.selected = *v;
    return start(c);
  }
  Outcome operator()(script::SuggestCommand const& c) {
    auto v = node(c.text);
    if (!v) return fail(v.error());
    select_only();
    view.selected = *v;
    return start(c);
  }
  Outcome operator()(script::ProfileCommand const& c) {
    // Without a group the kept profile is removed and no job is noted.
    if (!c.group) {
      view.style.erase(std::string(c.kWord));
      return {};
    }
    // Kept as part of the view, so that a saved script has it, and also noted as a started job.
    if (auto kept = keep(c); !kept) return kept;
    return start(c);
  }

  // Saved views and exports: the window reports a failure as a notice.

  Outcome operator()(script::SaveViewCommand const& c) {
    (void)host.save_view(c.text);
    return {};
  }
  Outcome operator()(script::LoadViewCommand const& c) {
    host.load_view(c.text);
    return {};
  }
  Outcome operator()(script::ExportSubCommand const& c) { return start(c); }
  Outcome operator()(script::ExportGraphCommand const& c) { return start(c); }
  Outcome operator()(script::ExportImageCommand const& c) { return start(c); }
  Outcome operator()(script::ExportPositionsCommand const& c) { return start(c); }

  // Control.

  Outcome operator()(script::WaitCommand const&) { return {}; }
  Outcome operator()(script::UndoCommand const&) {
    // An empty history is no failure here, unlike in undo_last, so a script with one undo too many
    // goes on.
    if (host.undo_.empty()) return {};
    // The present view is copied to the redo list before it is replaced. `view` refers to the
    // host's own view_, so the assignment below changes the host itself.
    host.redo_.push_back(view);
    view = std::move(host.undo_.back());
    host.undo_.pop_back();
    return {};
  }
  // The mirror of undo: the present view goes back on the undo list, and the newest redo entry
  // becomes the view.
  Outcome operator()(script::RedoCommand const&) {
    if (host.redo_.empty()) return {};
    host.undo_.push_back(view);
    view = std::move(host.redo_.back());
    host.redo_.pop_back();
    return {};
  }
};

// Builds a visitor for this one command and dispatches on its type. Updating the origins is left
// to the caller: apply_one and load_view do it in different ways.
control::HostResult<void> TestHost::carry_out(script::ScriptCommand const& command,
                                              std::span<std::string const> withheld_fields) {
  return std::visit(Carry{*this, view_, *dataset_, withheld_fields}, command);
}

// Works in two steps: the source is turned into a mask over all nodes, then the operation combines
// that mask with the present node set. view_ is written only at the end, so any refusal leaves the
// set and its steps as they were.
control::HostResult<void> TestHost::apply_set(script::SetCommand const& command) {
  const auto n = dataset_->node_count();
  analysis::BitSet mask = analysis::bitset_with_len(n);
  // Skips rows outside the dataset, which the bit set has no place for.
  auto set_all = [&](auto const& nodes) {
    for (std::uint32_t v : nodes)
      if (v < n) analysis::bitset_insert(mask, v);
  };
  if (auto* where = std::get_if<script::WhereSource>(&command.source)) {
    auto predicate = render::predicate_from_texts(where->field, where->op, where->value);
    if (!predicate) return std::unexpected(predicate.error());
    auto found = predicate_mask(*dataset_, std::span(&*predicate, 1));
    if (!found) return std::unexpected(found.error());
    mask = std::move(*found);
  } else if (auto* range = std::get_if<script::RangeSource>(&command.source)) {
    std::vector<render::Predicate> predicates;
    // Each term becomes two predicates that include both ends: age from 10 to 20 gives "age >= 10"
    // and "age <= 20". The predicates of all terms go into a single evaluation.
    for (auto const& term : range->terms)
      for (auto const& [op, value] : {std::pair(">=", term.lo), std::pair("<=", term.hi)}) {
        auto predicate = render::predicate_from_texts(term.field, op, fmt::format("{}", value));
        if (!predicate) return std::unexpected(predicate.error());
        predicates.push_back(std::move(*predicate));
      }
    auto found = predicate_mask(*dataset_, predicates);
    if (!found) return std::unexpected(found.error());
    mask = std::move(*found);
  } else if (auto* nodes = std::get_if<script::NodesSource>(&command.source)) {
    // One unknown ID refuses the whole command; no partial set is made from the IDs before it.
    for (auto const& id : nodes->nodes) {
      auto row = store::find_node_by_id(*dataset_, id);
      if (!row || *row >= n) return std::unexpected(no_node(id));
      analysis::bitset_insert(mask, *row);
    }
  } else if (std::holds_alternative<script::SearchSource>(command.source)) {
    set_all(view_.search_hits);
  } else if (auto* lasso = std::get_if<script::LassoSource>(&command.source)) {
    // The shown layout's nodes inside the polygon, by the scene's spatial index.
    auto shown = scene_of_shown();
    if (!shown || !shown->spatial || !shown->positions) return std::unexpected("no layout is shown");
    std::vector<render::Point> polygon;
    // The points are narrowed to float, the type the layout's positions are stored in.
    for (auto const& [x, y] : lasso->points) polygon.push_back({static_cast<float>(x), static_cast<float>(y)});
    set_all(render::nodes_in_polygon(*shown->spatial, polygon, *shown->positions));
  } else if (std::holds_alternative<script::FocusSource>(command.source)) {
    if (!view_.focus) return std::unexpected("no focus is active");
    set_all(view_.focus_nodes);
  } else {
    // The outer optional is empty until a filter has landed for the first time. An empty inner one
    // means a landing without a mask, and then every node is taken.
    if (!view_.display_filter) return std::unexpected("no display filter is active");
    if (auto const& kept = *view_.display_filter) {
      // The masks are combined bit by bit, so one of another length must not get through.
      if (kept->len != n) return std::unexpected("the display filter belongs to another dataset");
      mask = *kept;
    } else {
      for (std::uint64_t i = 0; i < n; ++i) analysis::bitset_insert(mask, i);
    }
  }
  std::optional<analysis::BitSet> current;
  // The present set becomes a mask of the same length, and stays absent if there is none, which
  // the switch below treats differently for each operation.
  if (view_.node_set) {
    current = analysis::bitset_with_len(n);
    for (auto i : *view_.node_set)
      if (i < n) analysis::bitset_insert(*current, i);
  }
  // With a present set {1, 2, 3} and a mask {3, 4}, add gives {1, 2, 3, 4}, sub gives {1, 2} and
  // intersect gives {3}. Without a present set, add gives the mask itself, and sub and intersect
  // give the empty set.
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
  // A replacing step does not depend on the set before it, so the earlier steps are dropped and
  // the list holds just what is needed to build the set again.
  if (command.op == script::SetOp::Replace) view_.set_steps.clear();
  view_.set_steps.push_back(command);
  view_.node_set = control::node_set_members(mask);
  return {};
}

// Shows the nodes reachable from the seed along edges in time order, forwards or, with `in`,
// backwards. Nothing in the view changes until the search has succeeded.
control::HostResult<void> TestHost::apply_reach(script::ReachCommand const& command, std::uint32_t seed) {
  // As the window: from the display's time window, else the time role's
  // first (last) time, along the edges' times.
  auto const& time = dataset_->manifest().edge_semantics.time;
  if (!time) return std::unexpected("this dataset declares no time role");
  const bool forward = !command.in;
  // If neither a window nor the time role gives a bound, the start lies at the far end of the
  // 64-bit range, so that no edge time lies outside it.
  std::int64_t start = forward ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  auto const window = view_.style.find(std::string(script::WindowCommand::kWord));
  auto const* range = window == view_.style.end() ? nullptr : &std::get<script::WindowCommand>(window->second).range;
  // A window of 100 to 200 starts a forward search at 100 and a backward one at 200. A kept window
  // command without a range does not count and falls through to the time role's bound.
  if (range && *range)
    start = forward ? (*range)->from : (*range)->to;
  else if (auto const bound = forward ? time->min_us : time->max_us)
    start = *bound;
  const std::uint32_t seeds[] = {seed};
  auto found = analysis::temporal_reach(*dataset_, seeds, start, forward);
  if (!found) return std::unexpected(found.error().display());
  // The first nodes reached are shown, as many as a focus holds.
  const std::uint64_t n = found->reached.size();
  // The focus holds `shown` nodes, while the title is given the full count n and, only when some
  // were cut, the cap as well.
  const std::uint64_t shown = std::min<std::uint64_t>(n, viewmodel::kFocusNodeCap);
  const bool truncated = n > shown;
  view_.focus_nodes.clear();
  std::uint64_t edges = 0;
  for (std::uint64_t i = 0; i < shown; ++i) {
    auto const& entry = found->reached[i];
    view_.focus_nodes.push_back(entry.node);
    // Counts at most one edge per shown node, the one it was reached by. The largest 32-bit value
    // is not a row, so an entry that carries it adds no edge.
    if (entry.via_edge != std::numeric_limits<std::uint32_t>::max()) ++edges;
  }
  view_.focus = ca::FocusState{
      viewmodel::reach_title(*dataset_, n, forward, seed,
                             truncated ? std::optional(viewmodel::kFocusNodeCap) : std::nullopt, found->upper_bound),
      shown, edges, truncated};
  view_.style["focus"] = command;
  view_.doi_expanded.clear();
  return {};
}

control::HostResult<void> TestHost::apply_doi(script::DoiCommand const& command, std::uint32_t seed,
                                              std::vector<std::uint32_t> const& expanded) {
  // As the window: interest by the stored "pagerank" scores (times the node
  // count, so that they average 1) when there are some, else by degree, with
  // the node set's members favoured.
  std::vector<double> prior;
  // Four nodes scored 0.1, 0.2, 0.3 and 0.4 become 0.4, 0.8, 1.2 and 1.6, whose mean is 1.
  const auto count = static_cast<double>(dataset_->node_count());
  if (auto loaded = analysis::load_result_columns(*dataset_, "pagerank"))
    for (auto const& column : loaded->columns) {
      // Only the first per-node column with one value for each node is used; a column of another
      // length is passed over because its values could not be matched to rows.
      if (column.meta.entity != analysis::ColumnEntity::Node || column.size() != dataset_->node_count()) continue;
      std::visit([&](auto const& array) {
        for (auto v : array.values()) prior.push_back(static_cast<double>(v) * count);
      }, column.values);
      break;
    }
  auto const out = dataset_->out_rows().off, in = dataset_->in_rows().off;
  std::function<double(std::uint32_t)> interest = [&](std::uint32_t v) {
    // `prior` is either empty or holds one value per node, so without usable scores each node
    // falls through to its degree. Neighbouring offsets give that degree: out offsets 3 and 5 with
    // in offsets 7 and 8 make 2 + 1 = 3.
    if (v < prior.size()) return prior[v];
    return static_cast<double>((out[v + 1] - out[v]) + (in[v + 1] - in[v]));
  };
  // A flag for each node makes the membership test constant in time, whereas searching the node
  // set for each candidate would not be.
  std::vector<bool> in_set(dataset_->node_count(), false);
  if (view_.node_set)
    for (auto i : *view_.node_set)
      if (i < in_set.size()) in_set[i] = true;
  std::function<bool(std::uint32_t)> const bonus = [&](std::uint32_t v) { return v < in_set.size() && in_set[v]; };
  const std::uint32_t seeds[] = {seed};
  const auto followed = followed_direction(*dataset_, command.direction);
  auto found = analysis::most_interesting_nearby(*dataset_, seeds, followed,
                                                 command.hops, command.budget, expanded,
                                                 viewmodel::kInterestPerExpanded, interest, bonus,
                                                 analysis::DoiWeights{1.0, 0.5, 0.6}, viewmodel::kInterestNodeCap,
                                                 viewmodel::kInterestEdgeCap);
  if (!found) return std::unexpected(found.error().display());
  view_.focus_nodes.clear();
  for (auto const& [v, value] : found->nodes) view_.focus_nodes.push_back(v);
  view_.focus = ca::FocusState{viewmodel::interest_title(*dataset_, view_.focus_nodes.size(), found->reachable,
                                                         command.hops, direction_word(followed), seed, expanded.size()),
                               view_.focus_nodes.size(), found->edges.size(), found->truncated};
  view_.style["focus"] = command;
  // `expanded` may be view_.doi_expanded itself, passed in by the expand command, so that list is
  // kept. Only a fresh DOI focus, which passes an empty list, clears what an earlier one had
  // expanded.
  if (expanded.empty()) view_.doi_expanded.clear();
  return {};
}

control::HostResult<void> TestHost::save_marks(script::SaveMarksCommand const& command) {
  // As the window's "save marks": each node's first mark as a categorical
  // column, recorded as made from what the command reads of the marks.
  if (view_.marks.empty()) return std::unexpected("there are no marks to save");
  const auto n = dataset_->node_count();
  // One past the last mark index serves as the code for "no mark". With three marks the codes 0 to
  // 2 name them and 3 means none.
  const auto none = static_cast<std::uint32_t>(view_.marks.size());
  std::vector<std::uint32_t> values(n, none);
  // Runs from the last mark to the first so that the first one is written last and wins: a node in
  // marks 0 and 2 gets 2, then 0. Testing before the decrement ends the loop at 0 without wrapping
  // the unsigned index.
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
  // Asked for just before writing, after the column is built, because this is the first step that
  // needs the lock. The result is added to stored_results only once it is saved.
  if (!holds_writer_lock()) return std::unexpected("another process holds the bundle's writer lock");
  if (auto saved = analysis::save_result(*dataset_, result); !saved) return std::unexpected(saved.error().display());
  stored_results.push_back(command.text);
  return {};
}

// Runs the commands as the user's own: the first failure puts view_ back and nothing is added to
// the recording. Unlike apply_commands it ignores refuse_edits and pushes no undo snapshot.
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
    // Landing after each command lets a later command in the same call read the filter that an
    // earlier one set.
    land_display_filter();
    // The origins are taken now, before the next command changes them. The lines wait in a local
    // list so that a later failure records none of them.
    lines.push_back({now_seconds(), script::format_script_command(c), control::describes(view_.origins, c)});
  }
  recording.insert(recording.end(), lines.begin(), lines.end());
  return {};
}

// Keeps at most kTestUndoKeep snapshots by dropping the oldest, which is at the front.
void TestHost::push_undo(TestView before) {
  undo_.push_back(std::move(before));
  if (undo_.size() > kTestUndoKeep) undo_.erase(undo_.begin());
}

void TestHost::record(std::string command) { recording.push_back({now_seconds(), std::move(command)}); }

// Runs an agent's commands as one edit: either all take effect under a single undo snapshot, or
// view_ is restored and the error names the command that failed. Returns the commands of the new
// view script that the old one did not have.
control::HostResult<std::vector<script::ScriptCommand>> TestHost::apply_commands(
    std::vector<script::ScriptCommand> const& commands, std::string_view label,
    std::span<std::string const> withheld_fields) {
  if (!dataset_) return std::unexpected("no dataset is open");
  if (refuse_edits) return std::unexpected(*refuse_edits);
  const TestView before = view_;
  // Must be taken before the first command runs, because the result is the difference from it.
  const auto script_before = view_script();
  for (auto const& c : commands) {
    if (auto done = apply_one(c, withheld_fields); !done) {
      view_ = before;
      return std::unexpected(fmt::format("{}: {}", script::format_script_command(c), done.error()));
    }
  }
  land_display_filter();
  push_undo(before);
  // The label goes in ahead of the commands as a line starting with "#", which marks the lines
  // after it as the agent's.
  record(fmt::format("# agent: {}", label));
  for (auto const& c : commands) record(script::format_script_command(c));
  std::vector<script::ScriptCommand> changed;
  // Compares whole commands, so a new colour is returned as one command. A value set back to its
  // default, or a filter taken away, leaves nothing in the new script and is not returned.
  for (auto& c : view_script())
    if (std::ranges::find(script_before, c) == script_before.end()) changed.push_back(std::move(c));
  return changed;
}

// Moves the camera to show the rectangle with the given padding, as one edit that can be undone.
// Without a scene no layout bounds are passed to the fit.
control::HostResult<void> TestHost::frame_bounds(std::array<double, 4> rect, double padding) {
  if (!dataset_) return std::unexpected("no dataset is open");
  if (refuse_edits) return std::unexpected(*refuse_edits);
  std::optional<std::array<float, 4>> scene_bounds;
  if (scene) scene_bounds = layout_bounds();
  auto fit = control::frame_fit(rect, padding, view_.canvas, scene_bounds);
  // Saved before the camera is written, so that undoing returns to the previous framing.
  push_undo(view_);
  view_.center = fit.center;
  view_.zoom = fit.zoom;
  control::note_camera_set(view_.origins);
  return {};
}

// Puts the newest snapshot back whole, so everything held in TestView returns together, not just
// what the last command touched.
control::HostResult<void> TestHost::undo_last() {
  if (refuse_edits) return std::unexpected(*refuse_edits);
  if (undo_.empty()) return std::unexpected("nothing to undo");
  view_ = std::move(undo_.back());
  undo_.pop_back();
  return {};
}

// Writes the view as a JSON document with its script, the origins of its parts and, for a shown
// layout, that layout's fingerprint. Problems with the name's path or the final write also go to
// `notices`, which the returned sentence points to.
control::HostResult<fs::path> TestHost::save_view(std::string_view name) {
  if (!dataset_) return std::unexpected("no dataset is open");
  auto path = viewmodel::saved_view_path(dataset_->root(), name);
  if (!path) {
    notices.push_back(path.error().display());
    return std::unexpected("the view was not written (see the app's messages)");
  }
  json::Value::Array lines;
  // One script line per command, the form that load_view parses again.
  for (auto const& c : view_script()) lines.emplace_back(script::format_script_command(c));
  json::Object doc;
  doc.set("name", std::string(name));
  doc.set("script", std::move(lines));
  // What its parts were made from, recorded as the window's saved views record it.
  json::Object made_from;
  for (auto const& [part, tokens] : control::saved_origins(view_.origins, *dataset_)) {
    json::Value::Array list;
    for (auto const& token : tokens) list.emplace_back(token);
    made_from.set(part, json::Value(std::move(list)));
  }
  doc.set("made_from", json::Value(std::move(made_from)));
  // What the view depends on, as the application's saved views record it:
  // the shown layout's handle (none without a shown layout).
  if (!view_.slot.empty())
    if (auto id = control::layout_fingerprint(*dataset_, view_.slot)) {
      // The key carries the slot's name, so a view showing slot "main" records "layout:main". If
      // no fingerprint can be had, the entry is left out and the view is still saved.
      json::Object fingerprints;
      fingerprints.set("layout:" + view_.slot, *id);
      doc.set("fingerprints", json::Value(std::move(fingerprints)));
    }
  std::error_code ec;
  // An error here is not reported by itself; if the folder is missing, the write below fails and
  // gives the notice.
  fs::create_directories(path->parent_path(), ec);
  auto text = json::write_pretty(json::Value(std::move(doc)));
  if (!text) return std::unexpected(text.error().display());
  if (auto written = core::write_file_durable(*path, *text); !written) {
    notices.push_back(written.error().display());
    return std::unexpected("the view was not written (see the app's messages)");
  }
  return *path;
}

// Runs a saved script on top of the present view, so parts the script does not mention keep their
// values. A line that fails becomes a notice and the next one still runs; there is no rollback.
// Needs an open dataset.
void TestHost::load_view(std::string_view name) {
  // A view this host saved: its script, each line carried out in turn; what
  // cannot be read or carried out is a notice, as the window's.
  auto path = viewmodel::saved_view_path(dataset_->root(), name);
  if (!path) {
    notices.push_back("load view: " + path.error().display());
    return;
  }
  std::string text;
  if (!core::read_file_text(path->c_str(), text)) {
    notices.push_back(fmt::format("load view: {} cannot be read", path->string()));
    return;
  }
  auto doc = json::parse(text);
  // A document that does not parse gives a null pointer here, so broken JSON, a missing script and
  // a script that is not a list all end in the same notice. Past that test `doc` is known to be
  // valid.
  json::Value const* lines = doc ? doc->find("script") : nullptr;
  if (!lines || !lines->as_array()) {
    notices.push_back(fmt::format("load view: {} holds no view", path->string()));
    return;
  }
  for (auto const& line : *lines->as_array()) {
    auto const* command_text = line.as_string();
    // An entry that is not text is turned into a parse error, so both kinds of bad line go through
    // the one branch below.
    auto parsed = command_text ? script::parse_script(*command_text) : std::unexpected(script::ScriptError{"not a line", 0});
    if (!parsed) {
      notices.push_back("load view: " + (command_text ? *command_text : std::string("a line that is not text")));
      continue;
    }
    for (auto const& c : *parsed) {
      // Calls carry_out and not apply_one, because the origins are noted differently here: as
      // unknown, until the saved record replaces them.
      if (auto done = carry_out(c); !done) notices.push_back("load view: " + done.error());
      // Unknown until the view's record (read below) says otherwise.
      else control::note_command(view_.origins, c, control::search_origins(*dataset_),
                                 control::Origins{std::string(control::kUnknownInput)});
    }
  }
  // The parts are then what the view recorded when it was saved, not what
  // the sources it names are made from now.
  if (json::Value const* recorded = doc->find("made_from"); recorded && recorded->as_object()) {
    // Parts that are not lists and tokens that are not text are skipped, so a damaged record
    // restores what can be read. This has to follow the loop above, which would otherwise
    // overwrite the restored origins.
    control::SavedOrigins saved;
    for (auto const& [part, tokens] : *recorded->as_object())
      if (tokens.as_array())
        for (auto const& token : *tokens.as_array())
          if (token.as_string()) saved[part].push_back(*token.as_string());
    control::restore_saved_origins(view_.origins, saved);
  }
}

}  // namespace orbel::test
