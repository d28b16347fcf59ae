/*
 * Carries out parsed commands on the application state and starts imports. apply_action opens a
 * log of the data read, runs carry_out under it, and then notes what was read as the origins of
 * whatever the command made; jobs the command started stay listed with the log, since they go on
 * reading. A failed command skips that noting. carry_out sends marks to be saved and style edits
 * down their own paths and hands the rest to Dispatch, which has one overload for each kind. The
 * overloads typically check their input, write the state and then start a job or mark derived data
 * as out of date.
 */
#include "app/state/actions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "app/jobs/dataset_jobs.hpp"
#include "app/jobs/layout_jobs.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/state/action_parsers.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/export.hpp"
#include "app/state/focus.hpp"
#include "app/state/history.hpp"
#include "app/state/labels.hpp"
#include "app/state/layouts.hpp"
#include "app/state/meta_nodes.hpp"
#include "app/state/node_sets.hpp"
#include "app/state/restore.hpp"
#include "app/state/saved_views.hpp"
#include "app/state/search.hpp"
#include "app/views/community_profile.hpp"
#include "core/json/json.hpp"
#include "control/recorded_reads.hpp"
#include "core/reads.hpp"
#include "render/classify.hpp"
#include "render/palette.hpp"
#include "render/predicate_text.hpp"
#include "render/source.hpp"
#include "render/style_edit.hpp"
#include "script/formatter.hpp"
#include "script/literals.hpp"
#include "script/style_mapping.hpp"
#include "store/dataset.hpp"
#include "store/layout/params_json.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "viewmodel/analyze_request.hpp"
#include "viewmodel/degree_reading.hpp"

namespace orbel::app {
namespace {

using Outcome = std::expected<void, std::string>;

Outcome fail(std::string text) { return std::unexpected(std::move(text)); }

// The finite test is needed besides the comparison, since infinity is greater than 0 too.
bool positive_number(double value) { return std::isfinite(value) && value > 0.0; }

// A property that cannot be mapped is refused before the style changes: the
// style job would fail only later, with the view already on a style it
// cannot draw and the command recorded as if it had worked. The texts are the
// style job's own.
std::optional<std::string> source_refusal(Workspace const& ws, render::MappingSource const& source) {
  store::Dataset const& dataset = *ws.dataset;
  if (source.kind == render::MappingSource::Kind::Analysis) {
    // Refused before anything changes or is recorded: a style job over a
    // result that is not there would fail later and leave the style unknown.
    std::string const result = source.name.substr(0, source.name.find('/'));
    // The result is the part of the name before the first slash, so "a/b" asks for the result "a";
    // a name without a slash is taken whole.
    if (std::ranges::find(ws.stored_results, result) != ws.stored_results.end()) return std::nullopt;
    // Saved since the list was read (by another program, say).
    std::error_code ec;
    // The name is validated before it becomes part of a path. With the error code, a lookup that
    // fails counts as not found instead of throwing.
    if (analysis::validate_result_name(result) &&
        std::filesystem::exists(analysis::results_folder(dataset.root()) / result / "meta.json", ec))
      return std::nullopt;
    return fmt::format("this dataset has no stored result `{}`; compute it first", result);
  }
  // Sources of the remaining kinds name nothing that could be absent from the dataset's node
  // properties, so they pass.
  if (source.kind != render::MappingSource::Kind::NodeProperty) return std::nullopt;
  auto const& fields = dataset.node_props().fields();
  auto const it =
      std::find_if(fields.begin(), fields.end(), [&](store::FieldDef const& f) { return f.name == source.name; });
  if (it == fields.end()) return fmt::format("no node property `{}`", source.name);
  if (it->type.kind == store::PropKind::Utf8)
    return fmt::format("`{}` is free text; map a categorical or numeric property", source.name);
  return std::nullopt;
}

// Only words the refusal; the test is the caller's. The number shown may therefore be a product
// the caller worked out and not the one typed.
Outcome zoom_refusal(double zoom) {
  return fail(fmt::format("zoom must be a positive number, not {}", script::format_number(zoom)));
}

FocusDir focus_dir_of(script::Direction direction) {
  switch (direction) {
    case script::Direction::Out: return FocusDir::Out;
    case script::Direction::In: return FocusDir::In;
    case script::Direction::Both: break;
  }
  return FocusDir::Both;
}

// No range gives no window, which is how a command without a range clears the one in force.
std::optional<render::TimeWindow> time_window_of(std::optional<script::TimeRange> const& range) {
  if (!range) return std::nullopt;
  return render::TimeWindow{range->from, range->to};
}

// The nodes a new mark takes: the node set's members in index order, else
// the selected node, as external IDs; none when there is neither.
std::optional<std::vector<std::string>> current_node_ids(AppState const& state) {
  if (!state.workspace || !state.workspace->dataset) return std::nullopt;
  Workspace const& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  if (ws.node_set && ws.node_set_count > 0) {
    std::vector<std::string> ids;
    // The set's length and the node count are both respected, so no bit past the set and no node
    // past the dataset is asked for.
    std::uint64_t const n = std::min<std::uint64_t>(ws.node_set->len, dataset.node_count());
    for (std::uint64_t v = 0; v < n; ++v)
      if (analysis::bitset_contains(*ws.node_set, v))
        ids.push_back(store::node_id_text(dataset, static_cast<std::uint32_t>(v)));
    return ids;
  }
  // The set takes precedence over the selection. A selected edge or group does not count, and the
  // index is checked against the dataset before it is turned into an ID.
  if (ws.selection && ws.selection->kind == Selection::Kind::Node && ws.selection->index < dataset.node_count())
    return std::vector<std::string>{store::node_id_text(dataset, ws.selection->index)};
  return std::nullopt;
}

// The "params" value of "compute": the algorithm's parameters alone, or a
// whole request as the session records it (known by its "algorithm" key).
// Either must be for the command's algorithm.
Outcome read_compute_params(std::string_view text, store::LayoutParams& request) {
  // Taken before `request` is written to, because the mismatch text needs the algorithm the
  // command asked for.
  auto const wanted = request.algorithm.id();
  auto mismatch = [&](store::AlgorithmId got) {
    return fail(fmt::format("params: the parameters are for `{}`, not `{}`", store::algorithm_id_name(got),
                            store::algorithm_id_name(wanted)));
  };
  // This parse only tells the two forms apart. Text that is not valid JSON falls through to the
  // second reader, whose error is the one reported.
  auto const tree = json::parse(text);
  if (tree && tree->find("algorithm")) {
    auto read = store::layout_params_from_json(text);
    if (!read) return fail("params: " + read.error().display());
    if (read->algorithm.id() != wanted) return mismatch(read->algorithm.id());
    // A whole request replaces everything, the seed included, whereas the short form below
    // replaces the algorithm's parameters and leaves the seed alone.
    request = std::move(*read);
    return {};
  }
  auto read = json::read<store::AlgorithmParams>(text);
  if (!read) return fail("params: " + read.error().display());
  if (read->id() != wanted) return mismatch(read->id());
  request.algorithm = std::move(*read);
  return {};
}

// Lists the commands whose Dispatch overload does nothing because carry_out has applied them
// already. The list must agree with script::style_command_of: a type named here but not handled
// there would be accepted without effect.
template <class T>
constexpr bool is_style_edit =
    std::is_same_v<T, script::NodeColorCommand> || std::is_same_v<T, script::EdgeColorCommand> ||
    std::is_same_v<T, script::CategoryColorCommand> || std::is_same_v<T, script::ClassColorCommand> ||
    std::is_same_v<T, script::MarkCommand> || std::is_same_v<T, script::MarkNodesCommand> ||
    std::is_same_v<T, script::MarkRemoveCommand> || std::is_same_v<T, script::MarkRenameCommand> ||
    std::is_same_v<T, script::MarkOrderCommand> || std::is_same_v<T, script::DimUnmarkedCommand>;

// Stores the marks as an analysis result of `name`: the command is recorded
// and the "save marks" job started.
Outcome save_marks(AppState& state, script::SaveMarksCommand const& command) {
  if (!state.workspace || !state.workspace->dataset) return fail("no dataset is open");
  Workspace& ws = *state.workspace;
  if (ws.style.marks.empty()) return fail("there are no marks to save");
  std::vector<MarkMembers> marks;
  marks.reserve(ws.style.marks.size());
  // Names and members are copied for the job, so later edits to the marks do not alter what is
  // saved. The origins of each mark are noted as read along the way.
  for (auto const& mark : ws.style.marks) {
    marks.push_back({mark.name, mark.nodes});
    if (auto it = ws.origins.marks.find(mark.name); it != ws.origins.marks.end()) core::note_reads(it->second);
  }
  // The name leaves the list of stored results when the save is asked for, so until it is listed
  // again source_refusal looks for the result on disk.
  std::erase(ws.stored_results, command.text);
  // The result is made from what the command reads: every mark's origins,
  // by the rule and as read above.
  auto reads =
      control::command_reads(ws.origins, script::ScriptCommand(command), control::search_origins(*ws.dataset));
  // Under apply_action a log is active and holds the origins noted in the loop above; they are
  // joined to those the rule gives for the command.
  if (auto const log = core::active_reads()) reads.merge(log->tokens());
  auto job = start_job(state.job_list, "save marks",
                       save_marks_job_body(ws.epoch, ws.dataset, command.text, std::move(marks),
                                           std::vector<std::string>(reads.begin(), reads.end()),
                                           bundle_writer_lock_fn(ws.dataset->root(), state.held_writer_lock)));
  record_on_success(state, job, command);
  return {};
}

// The commands that are not style edits, each by its own overload; the
// workspace is open for all of them.
struct Dispatch {
  // Holds references and is built in carry_out for a single visit, so it must not be kept beyond
  // that call.
  AppState& state;
  Workspace& ws;
  analysis::RequestOrigin origin;
  // What an agent's profile withholds, which its search does not compare.
  std::span<std::string const> withheld_fields;

  store::Dataset const& dataset() const { return *ws.dataset; }

  // Shared by the commands that select something. The neighbour page goes back to the first, since
  // the old page number belonged to the previous selection's list.
  void select(Selection selection) {
    ws.selection = selection;
    ws.neighbour_page = 0;
    ws.labels_dirty = true;
    request_labels(state);
  }
  void select_node(std::uint32_t node) { select({Selection::Kind::Node, node}); }

  // The given node, else the selected one.
  std::expected<std::uint32_t, std::string> node_or_selected(std::optional<std::string> const& id) const {
    // A given ID that matches no node is an error, even when a node is selected; the selection
    // only stands in for an absent ID.
    if (id) return resolve_node_id(state, *id);
    if (ws.selection && ws.selection->kind == Selection::Kind::Node) return ws.selection->index;
    return std::unexpected(std::string("select a node first"));
  }

  // Ends the overloads that change how colours or sizes are mapped, and is called once the style
  // field is written. Fields such as edge width or opacity are set without this job.
  Outcome style_changed() {
    start_style_job(state);
    return {};
  }

  void record(script::ScriptCommand const& command) { record_commands(state.history, std::span(&command, 1)); }

  // Decides for the whole struct whether "in" and "out" degrees are kept apart or read as the
  // plain degree.
  bool directed() const { return dataset().directed(); }
  // The script's report of a direction named on an undirected dataset, which
  // the command reads as the degree.
  void degree_note(script::ScriptCommand const& command) {
    push_notice(state, viewmodel::undirected_degree_note(script::format_script_command(command)), false);
  }
  // A node-set condition typed with a direction, read as the degree.
  script::SetSource degree_read_source(script::SetSource source, bool& noted) const {
    // Works on its own copy of the source, so the command stays as typed and degree_note can quote
    // it.
    if (auto* where = std::get_if<script::WhereSource>(&source)) {
      // Asked before the field is rewritten, because the rewritten text no longer names a
      // direction.
      noted = viewmodel::reads_as_degree_text(where->field, directed());
      where->field = viewmodel::degree_read_text(where->field, directed());
    } else if (auto* range = std::get_if<script::RangeSource>(&source)) {
      for (auto& term : range->terms) {
        // One directed term is enough to set the note. Once it is set the test is skipped, but the
        // line below still rewrites each remaining term.
        noted = noted || viewmodel::reads_as_degree_text(term.field, directed());
        term.field = viewmodel::degree_read_text(term.field, directed());
      }
    }
    return source;
  }

  // Camera and selection.

  Outcome operator()(script::LookCommand const& c) {
    if (!ws.scene) return fail("no layout");
    if (!positive_number(c.zoom)) return zoom_refusal(c.zoom);
    // The typed zoom is relative to the fitted one: if the scene fits at 0.5, a zoom of 2 gives
    // 1.0, and 1 gives the fitted size.
    double const zoom = c.zoom * fitted_camera(*ws.scene, state.canvas_size).zoom;
    // Tested again after the multiplication, since two valid factors can overflow to infinity or
    // shrink to 0.
    if (!positive_number(zoom)) return zoom_refusal(zoom);
    if (!std::isfinite(c.x) || !std::isfinite(c.y))
      return fail(fmt::format("camera centre must be finite, not ({}, {})", script::format_number(c.x),
                              script::format_number(c.y)));
    // The camera is written only after every check has passed, so a refused command does not leave
    // it half moved.
    ws.camera.center = {c.x, c.y};
    ws.camera.zoom = zoom;
    ws.camera_fitted = true;
    return {};
  }
  Outcome operator()(script::ZoomCommand const& c) {
    if (!positive_number(c.zoom)) return zoom_refusal(c.zoom);
    // Relative to the current zoom, unlike in `look`: "zoom 2" given twice enlarges four times.
    double const zoom = ws.camera.zoom * c.zoom;
    if (!positive_number(zoom)) return zoom_refusal(zoom);
    ws.camera.zoom = zoom;
    return {};
  }
  Outcome operator()(script::CenterCommand const& c) {
    auto node = resolve_node_id(state, c.text);
    if (!node) return fail(std::move(node).error());
    // A node the scene does not place leaves the camera where it was, and the command still
    // succeeds.
    center_on_node(state, *node);
    return {};
  }
  Outcome operator()(script::FitCommand const&) {
    if (!ws.scene) return fail("no layout");
    ws.camera = fitted_camera(*ws.scene, state.canvas_size, state.canvas_controls_corner);
    return {};
  }
  Outcome operator()(script::SelectCommand const& c) {
    auto node = resolve_node_id(state, c.text);
    if (!node) return fail(std::move(node).error());
    select_node(*node);
    return {};
  }
  Outcome operator()(script::SelectEdgeCommand const& c) {
    // The selection holds a 32-bit index, so a larger row is refused instead of cut down:
    // 4294967296 would otherwise select edge 0.
    if (c.edge >= dataset().edge_count() || c.edge > std::numeric_limits<std::uint32_t>::max())
      return fail(fmt::format("no edge row {}", c.edge));
    select({Selection::Kind::Edge, static_cast<std::uint32_t>(c.edge)});
    return {};
  }
  Outcome operator()(script::SelectGroupCommand const& c) {
    if (!ws.scene) return fail("no layout");
    // A scene without a spatial index counts as having no groups, so each number is refused there.
    std::uint64_t const groups = ws.scene->spatial ? ws.scene->spatial->cells.size() : 0;
    if (c.value >= groups) return fail(fmt::format("no overview group {}", c.value));
    select({Selection::Kind::Group, c.value});
    return {};
  }
  Outcome operator()(script::GroupCommand const&) {
    // Depends on the last packet built: with none yet, or one drawn without groups, there is
    // nothing to choose from.
    auto const group = ws.packet ? top_group_in_view(*ws.packet) : std::nullopt;
    if (!group) return fail("no overview group in view");
    select({Selection::Kind::Group, *group});
    return {};
  }
  Outcome operator()(script::ClearCommand const& c) {
    using enum script::ClearTarget;
    // The targets are tested one after the other and not as exclusive cases, so that All passes
    // through each of them.
    bool const all = c.target == All;
    if (all || c.target == Selection) {
      ws.selection.reset();
      ws.labels_dirty = true;
    }
    // A path is kept in the same place as a focus, so clearing either one clears whichever is
    // shown.
    if (all || c.target == Focus || c.target == Path) {
      ws.focus.reset();
      ws.focus_overlay.reset();
      ws.labels_dirty = true;
    }
    if (all || c.target == Search) {
      ws.search_edit.clear();
      ws.search_text.clear();
      ws.search_hits.clear();
      ws.search_fields.clear();
      ws.labels_dirty = true;
    }
    if (all || c.target == Filters) {
      // Only the predicates go; the edge view's window, baseline and types stay as they are.
      ws.predicates_edit.clear();
      start_filter_job(state);
    }
    return {};
  }

  // Focus and queries.

  Outcome operator()(script::FocusCommand const& c) {
    auto node = node_or_selected(c.node);
    if (!node) return fail(std::move(node).error());
    return focus_neighbourhood(state, *node, focus_dir_of(c.direction), c.hops);
  }
  Outcome operator()(script::PathCommand const& c) {
    auto from = resolve_node_id(state, c.from);
    if (!from) return fail(std::move(from).error());
    auto to = resolve_node_id(state, c.to);
    if (!to) return fail(std::move(to).error());
    // The destination is resolved above only to refuse an unknown ID, since the request takes its
    // text; the start goes in as an index.
    request_shortest_path(state, *from, c.to);
    return {};
  }
  Outcome operator()(script::DoiCommand const& c) {
    auto node = node_or_selected(c.node);
    if (!node) return fail(std::move(node).error());
    return focus_doi(state, *node, focus_dir_of(c.direction), c.hops, c.budget, {});
  }
  Outcome operator()(script::ExpandCommand const& c) {
    auto node = resolve_node_id(state, c.text);
    if (!node) return fail(std::move(node).error());
    return expand_doi_focus(state, *node);
  }
  Outcome operator()(script::ReachCommand const& c) {
    auto node = node_or_selected(c.node);
    if (!node) return fail(std::move(node).error());
    // The flag is turned round here: a command with `in` set passes false.
    return focus_reachability(state, *node, !c.in);
  }
  Outcome operator()(script::SearchCommand const& c) {
    // The text travels through the workspace, since run_search is given no text of its own. The
    // withheld fields go along so that an agent's search leaves them out.
    ws.search_edit = c.text;
    run_search(state, withheld_fields);
    return {};
  }

  // Style fields.

  Outcome operator()(script::ColorCommand const& c) {
    auto source = render::parse_mapping_source(c.text);
    // Checked before the style is touched, so a refusal leaves the present colouring in force.
    if (auto refused = source_refusal(ws, source)) return fail(std::move(*refused));
    // Must come before the next line, which moves the source away and stores its degree form. The
    // note quotes the command as it was typed.
    if (viewmodel::reads_as_degree(source, directed())) degree_note(c);
    ws.style.color.source = viewmodel::degree_read(std::move(source), directed());
    return style_changed();
  }
  Outcome operator()(script::SizeCommand const& c) {
    auto source = render::parse_mapping_source(c.text);
    if (auto refused = source_refusal(ws, source)) return fail(std::move(*refused));
    // The same order as for colour: test and note first, since the following line moves the
    // source.
    if (viewmodel::reads_as_degree(source, directed())) degree_note(c);
    ws.style.size.source = viewmodel::degree_read(std::move(source), directed());
    return style_changed();
  }
  Outcome operator()(script::ScaleCommand const& c) {
    auto const scale = render::parse_scale_kind(c.text);
    if (!scale) return fail("unknown scale");
    ws.style.color.scale = *scale;
    return style_changed();
  }
  Outcome operator()(script::SizeScaleCommand const& c) {
    auto const scale = render::parse_scale_kind(c.text);
    if (!scale) return fail("unknown scale");
    ws.style.size.scale = *scale;
    return style_changed();
  }
  Outcome operator()(script::PaletteCommand const& c) {
    auto const palette = render::parse_palette_name(c.text);
    if (!palette) return fail("unknown palette");
    ws.style.color.palette = *palette;
    return style_changed();
  }
  Outcome operator()(script::GroupsCommand const& c) {
    auto const rule = parse_group_rule(c.text);
    if (!rule) return fail("unknown group rule");
    ws.style.color.group_rule = *rule;
    return style_changed();
  }
  Outcome operator()(script::DomainCommand const& c) {
    ws.style.color.domain = c.range;
    return style_changed();
  }
  Outcome operator()(script::ShowCommand const& c) {
    using enum script::ShowTarget;
    render::Style& style = ws.style;
    // Only Edges and Labels ask for a new packet, as they change what it has to carry; the other
    // targets just set a flag. The flags live in different places: charts and alluvial in the
    // application state, communities and arrangement in the workspace, the rest in the style.
    switch (c.target) {
      case Edges:
        style.show_edges = c.shown;
        ws.packet_dirty = true;
        break;
      case Arrows: style.show_arrows = c.shown; break;
      case Labels:
        style.show_labels = c.shown;
        ws.packet_dirty = true;  // the packet carries label candidates only while labels are shown
        break;
      case Taper: style.taper = c.shown; break;
      case CrossingDim: style.crossing_dim = c.shown; break;
      case Charts: state.show_charts = c.shown; break;
      case Communities: ws.show_communities = c.shown; break;
      case Arrangement: ws.show_arrangement = c.shown; break;
      case Alluvial: state.show_alluvial = c.shown; break;
      case Contours: style.contours = c.shown; break;
      case MetaGraph: style.meta_graph = c.shown; break;
      case Composite: style.composite = c.shown; break;
      case Bundling: style.bundle = c.shown; break;
    }
    return {};
  }
  Outcome operator()(script::LabelFieldCommand const& c) {
    ws.style.label_field = c.text;
    // Emptied at once, so that texts of the former field are not shown while the new ones are
    // being fetched.
    ws.labels.clear();
    request_labels(state);
    return {};
  }
  Outcome operator()(script::NodePxCommand const& c) {
    ws.style.base_node_px = c.value;
    // The base size needs a new packet but no style job, since the mapping itself is unchanged.
    ws.packet_dirty = true;
    return {};
  }
  Outcome operator()(script::SizeRangeCommand const& c) {
    ws.style.size.min_px = c.min;
    ws.style.size.max_px = c.max;
    return style_changed();
  }
  Outcome operator()(script::EdgeWidthCommand const& c) {
    ws.style.edge_px = c.value;
    return {};
  }
  Outcome operator()(script::EdgeAlphaCommand const& c) {
    // Limits the opacity to the range 0 to 1: 1.7 becomes 1 and -0.2 becomes 0.
    ws.style.edge_alpha = std::min(std::max(c.value, 0.0f), 1.0f);
    return {};
  }
  Outcome operator()(script::EdgeNormCommand const& c) {
    // Any word other than "length" and "out-degree" sets None, so this command has no refusal.
    ws.style.edge_norm = c.text == "length"       ? render::EdgeNorm::Length
                         : c.text == "out-degree" ? render::EdgeNorm::OutDegree
                                                  : render::EdgeNorm::None;
    // The canvas divides by degree there (each edge by its busier end).
    if (ws.style.edge_norm == render::EdgeNorm::OutDegree && !directed()) degree_note(c);
    return {};
  }
  Outcome operator()(script::TopKCommand const& c) {
    // The number is held between 1 and 12: 0 becomes 1 and 40 becomes 12. A command without a
    // number clears the setting.
    ws.style.color.top_k = c.k ? std::optional(std::clamp<std::uint32_t>(*c.k, 1, 12)) : std::nullopt;
    return style_changed();
  }
  Outcome operator()(script::CvdSimCommand const& c) {
    auto const mode = parse_cvd_mode(c.text);
    if (!mode) return fail("unknown colour vision");
    // For "none" the mode is present but names no deficiency, so this line ends a running
    // simulation.
    ws.style.color.cvd_sim = mode->simulate;
    return style_changed();
  }
  Outcome operator()(script::ClassesCommand const& c) {
    // Stays empty when the command carries neither a method nor breaks, and the assignment at the
    // end then removes the classes.
    std::optional<render::Classes> classes;
    if (auto const* m = std::get_if<script::ClassMethod>(&c.spec)) {
      classes = render::classes_from_command(m->method, m->count, {});
      if (!classes) return fail("unknown class method");
    } else if (auto const* b = std::get_if<script::ClassBreaks>(&c.spec)) {
      // Breaks lie between classes, so there is one class more than breaks: 10 and 20 give three
      // classes, below, between and above.
      classes = render::classes_from_command("custom", static_cast<std::uint32_t>(b->breaks.size() + 1), b->breaks);
      if (!classes) return fail("unknown class method");
    }
    ws.style.color.classes = std::move(classes);
    return style_changed();
  }

  // Edge view and display filter.

  Outcome operator()(script::WindowCommand const& c) {
    // Only setting a window needs the time role; clearing one is allowed on any dataset.
    if (c.range && !dataset().manifest().edge_semantics.time) return fail("this dataset declares no time role");
    ws.edge_view_edit.window = time_window_of(c.range);
    start_filter_job(state);
    return {};
  }
  Outcome operator()(script::BaselineCommand const& c) {
    if (c.range && !dataset().manifest().edge_semantics.time) return fail("this dataset declares no time role");
    // The baseline is edited apart from the window, so either can be set or cleared without
    // touching the other.
    ws.edge_view_edit.baseline = time_window_of(c.range);
    start_filter_job(state);
    return {};
  }
  Outcome operator()(script::EdgeTypesCommand const& c) {
    if (c.types) {
      auto const& type = dataset().manifest().edge_semantics.type;
      if (!type) return fail("this dataset declares no edge type role");
      // All names are checked before the view is changed, so one unknown type leaves the whole
      // former choice in place.
      for (auto const& name : *c.types)
        if (std::ranges::find(type->names, name) == type->names.end())
          return fail(fmt::format("unknown edge type `{}`", name));
    }
    ws.edge_view_edit.types = c.types;
    start_filter_job(state);
    return {};
  }
  Outcome operator()(script::FilterCommand const& c) {
    auto const op = render::parse_predicate_op(c.op);
    if (!op) return fail("unknown operator");
    render::Field field = render::parse_predicate_field(c.field);
    if (viewmodel::reads_as_degree(field, directed())) degree_note(c);
    // Each command adds a predicate to those already there; `clear` with the filters target
    // empties the list.
    ws.predicates_edit.push_back(render::Predicate{viewmodel::degree_read(std::move(field), directed()), *op, c.value});
    start_filter_job(state);
    return {};
  }

  // Analyses and layouts.

  Outcome operator()(script::SaveMarksCommand const& c) { return save_marks(state, c); }
  Outcome operator()(script::AnalyzeCommand const& c) {
    auto request = viewmodel::analyze_command_request(c.id);
    if (!analysis::registry_find(request.analysis)) return fail(fmt::format("unknown analysis `{}`", c.id));
    for (auto const& [key, value] : c.params) {
      // "name" is not a parameter of the analysis but names its result; if it is repeated, the
      // last one counts. Other keys are passed on as typed, in their order, without a check here.
      if (key == "name")
        request.result_name = value;
      else
        request.params.emplace_back(key, value);
    }
    request.origin = origin;
    run_analysis(state, std::move(request));
    return {};
  }
  Outcome operator()(script::ComputeCommand const& c) {
    auto const algorithm = parse_layout_algorithm(c.id);
    if (!algorithm) return fail(fmt::format("unknown layout algorithm `{}`", c.id));
    // Begins with the algorithm's default request, so keys the command leaves out keep their
    // defaults.
    store::LayoutParams request = store::layout_params_for_algorithm(*algorithm);
    // Keys take effect in the order typed. A whole request given as "params" replaces a seed read
    // before it, while a seed that follows it wins.
    for (auto const& [key, value] : c.params) {
      if (key == "seed") {
        auto const seed = parse_seed(value);
        if (!seed) return fail("seed is not a number");
        request.seed = *seed;
      } else if (key == "params") {
        // An error from the reader is returned as it stands, before any job has started.
        if (auto read = read_compute_params(value, request); !read) return read;
      } else {
        // An unknown key is refused, in contrast to `analyze`, which hands such keys on.
        return fail(fmt::format("`compute` has no parameter `{}`", key));
      }
    }
    start_layout_job(state, std::move(request));
    return {};
  }
  Outcome operator()(script::LayoutCommand const& c) {
    auto const slot = store::resolve_slot_name(dataset(), c.text);
    if (!slot) return fail(fmt::format("no layout `{}`", c.text));
    activate_layout_slot(state, *slot);
    return {};
  }

  // Node sets and meta-nodes.

  Outcome operator()(script::SetCommand const& c) {
    bool noted = false;
    script::SetSource source = degree_read_source(c.source, noted);
    // The note follows only a step that succeeded, so a refused command yields its error alone.
    auto applied = apply_node_set_step(state, c.op, std::move(source));
    if (applied && noted) degree_note(c);
    return applied;
  }
  Outcome operator()(script::SetClearCommand const&) {
    clear_node_set(state);
    ws.labels_dirty = true;
    return {};
  }
  Outcome operator()(script::MetaNodeCommand const& c) { return add_node_set_layer(state, c.text); }
  Outcome operator()(script::MetaNodeRemoveCommand const& c) {
    // Removes each layer of that name. The number removed doubles as the test for an unknown name,
    // so a refusal starts no job.
    auto const removed = std::erase_if(ws.layers, [&](MetaNode const& layer) { return layer.name == c.text; });
    if (removed == 0) return fail(fmt::format("no group `{}`", c.text));
    start_meta_edges_job(state);
    return {};
  }

  // Analysis views and comparison.

  Outcome operator()(script::LensCommand const& c) {
    auto const kind = parse_lens_kind(c.mode);
    if (!kind) return fail("unknown lens");
    state.lens_kind = *kind;
    // A command without a category count keeps the earlier one, so switching lenses back and forth
    // does not lose it.
    if (c.category) state.lens_count = c.category;
    return {};
  }
  Outcome operator()(script::LensAtCommand const& c) {
    // Without a place only the fixed position is dropped; the radius keeps its last value.
    if (c.place) {
      state.lens_at = std::array<float, 2>{static_cast<float>(c.place->x), static_cast<float>(c.place->y)};
      state.lens_radius = static_cast<float>(c.place->radius);
    } else {
      state.lens_at.reset();
    }
    return {};
  }
  Outcome operator()(script::CompareCommand const& c) {
    // No path means the comparison ends: it is dropped at once and the filter job runs again over
    // the view without it.
    if (!c.text) {
      ws.version_comparison.reset();
      start_filter_job(state);
      return {};
    }
    record(script::CompareCommand{c.text});
    start_compare_versions_job(state, std::filesystem::path(*c.text));
    return {};
  }
  Outcome operator()(script::SimilarCommand const& c) {
    auto node = resolve_node_id(state, c.text);
    if (!node) return fail(std::move(node).error());
    // Tested before the node is selected, so that a refused command does not change the selection.
    if (!has_similarity_index(state)) return fail(std::string(kSimilarNeedsEmbedding));
    select_node(*node);
    request_similar(state, *node, kCommandNeighbourResults);
    return {};
  }
  Outcome operator()(script::SuggestCommand const& c) {
    auto node = resolve_node_id(state, c.text);
    if (!node) return fail(std::move(node).error());
    select_node(*node);
    request_link_suggestions(state, *node, kCommandNeighbourResults);
    return {};
  }
  Outcome operator()(script::ProfileCommand const& c) {
    // A command without a group only hides the profile; with one, the profile is shown and its
    // contents are requested for that field and group.
    state.show_profile = c.group.has_value();
    if (c.group) request_community_profile(state, c.group->field, views::kProfileByLabel, c.group->group);
    return {};
  }

  // Saved views and exports.

  Outcome operator()(script::SaveViewCommand const& c) {
    save_named_view(state, c.text);
    return {};
  }
  Outcome operator()(script::LoadViewCommand const& c) {
    open_named_view(state, c.text);
    return {};
  }
  Outcome operator()(script::ExportSubCommand const& c) {
    // The export overloads pass on who asked, the person or an agent, along with the target.
    export_subgraph(state, c.text, origin);
    return {};
  }
  Outcome operator()(script::ExportGraphCommand const& c) {
    export_graph(state, c.text, origin);
    return {};
  }
  Outcome operator()(script::ExportImageCommand const& c) {
    request_image_export(state, c.text, origin);
    return {};
  }
  Outcome operator()(script::ExportPositionsCommand const& c) {
    export_positions(state, c.text, origin);
    return {};
  }

  // Control.

  Outcome operator()(script::WaitCommand const& c) {
    // The frame in which the command runs counts as the first, so 0 and 1 add nothing and "wait 5"
    // adds 4.
    if (c.value < 2) return {};
    std::uint64_t const more = c.value - 1;
    // Waits add up. The sum is capped at the largest 64-bit number, since wrapping round would cut
    // a long wait short.
    std::uint64_t const room = std::numeric_limits<std::uint64_t>::max() - state.script_wait_frames;
    state.script_wait_frames += std::min(more, room);
    return {};
  }
  Outcome operator()(script::UndoCommand const&) {
    undo(state);
    return {};
  }
  Outcome operator()(script::RedoCommand const&) {
    redo(state);
    return {};
  }

  // The style edits were applied before the dispatch.
  template <class T>
    requires is_style_edit<T>
  Outcome operator()(T const&) {
    return {};
  }
};

std::expected<void, std::string> carry_out(AppState& state, script::ScriptCommand const& command,
                                           analysis::RequestOrigin origin,
                                           std::span<std::string const> withheld_fields) {
  if (auto const* save = std::get_if<script::SaveMarksCommand>(&command)) return save_marks(state, *save);
  std::optional<std::vector<std::string>> current_nodes;
  // Collected for `mark` alone, the one command that falls back on the node set or the selection.
  // The vector is declared outside the branch because the span made from it below must stay valid
  // during the edit.
  if (std::holds_alternative<script::MarkCommand>(command)) current_nodes = current_node_ids(state);
  if (!state.workspace || !state.workspace->dataset) return fail("no dataset is open");
  Workspace& ws = *state.workspace;
  // The marks' members are read here: a mark filled from the node set (a
  // new mark without a step is filled from it too), a mark listed anew.
  if (auto const* mark = std::get_if<script::MarkCommand>(&command)) {
    bool const exists = std::ranges::any_of(ws.style.marks, [&](auto const& m) { return m.name == mark->name; });
    // An existing mark takes from the node set only when a step is named; a new one takes from it
    // unless the step subtracts, as there is nothing to subtract from. Only then are the set's
    // origins noted.
    bool const fills = exists ? mark->op.has_value() : mark->op != script::SetOp::Sub;
    if (fills && ws.node_set && ws.node_set_count > 0) core::note_reads(ws.origins.node_set);
  } else if (auto const* listed = std::get_if<script::MarkNodesCommand>(&command)) {
    // The origins the mark already has are noted as read, so they are still counted when its list
    // is written anew.
    if (auto it = ws.origins.marks.find(listed->name); it != ws.origins.marks.end()) core::note_reads(it->second);
  }

  if (auto const edit = script::style_command_of(command)) {
    // Left unset when there is neither a set nor a selection, which the edit can tell apart from
    // an empty list.
    std::optional<std::span<std::string const>> nodes;
    if (current_nodes) nodes = std::span<std::string const>(*current_nodes);
    // A refused edit returns here, before a style job is started.
    if (auto applied = render::apply_style_edit(ws.style, *edit, nodes); !applied) return applied;
    start_style_job(state);
    return {};
  }
  return std::visit(Dispatch{state, ws, origin, withheld_fields}, command);
}

}  // namespace

std::expected<void, std::string> apply_action(AppState& state, script::ScriptCommand command,
                                              analysis::RequestOrigin origin,
                                              std::span<std::string const> withheld_fields) {
  // A colour the window set of its own accord (a result's arrival) is noted
  // as the colour in force for what this command makes; one already noted
  // keeps what it was made from when it was set.
  if (state.workspace && state.workspace->dataset) {
    Workspace& ws = *state.workspace;
    // The comparison goes by the source's text form, the same form that is stored again after each
    // successful command.
    if (auto spec = render::mapping_source_spec(ws.style.color.source); spec != ws.origins.colour_source) {
      ws.origins.colour = control::source_origins(spec);
      ws.origins.colour_source = std::move(spec);
      control::close_view_origins(ws.origins, *ws.dataset);
    }
  }
  // What the data's accessors tell while the command runs, and while the
  // jobs it starts run, is what it read.
  auto const reads = std::make_shared<core::ReadLog>();
  // Remembered so that the jobs this command adds can be told from those already in the list.
  std::size_t const jobs_before = state.job_list.jobs().size();
  auto done = [&] {
    // The scope ends with this block, so the noting below is not logged as something the command
    // read. The log itself is shared and outlives it.
    core::ReadScope scope(reads);
    return carry_out(state, command, origin, withheld_fields);
  }();
  // What the command made is recorded as made from what it read, for agents
  // whose profile withholds a field.
  if (done && state.workspace && state.workspace->dataset) {
    // The workspace is looked up again after the command, not carried over from before it.
    Workspace& ws = *state.workspace;
    auto const searched = control::search_origins(*ws.dataset, withheld_fields);
    // Worked out before note_command changes the origins it is derived from.
    auto const parts = control::parts_noted(ws.origins, command, searched);
    control::note_command(ws.origins, command, searched, reads->tokens());
    // A part made anew no longer takes what an earlier command's jobs read.
    std::erase_if(ws.pending_reads, [&](Workspace::PendingReads const& p) {
      return std::ranges::any_of(p.parts,
                                 [&](std::string const& part) { return std::ranges::find(parts, part) != parts.end(); });
    });
    // New jobs stand at the end of the list: with 3 before and 5 now, the last two belong to this
    // command. They are kept with the log and the parts they feed, and nothing is kept when there
    // are no parts or no new jobs.
    auto const& jobs = state.job_list.jobs();
    if (!parts.empty() && jobs.size() > jobs_before)
      ws.pending_reads.push_back({reads, parts, {jobs.begin() + static_cast<std::ptrdiff_t>(jobs_before), jobs.end()}});
    // Brings the noted colour up to date, so that the next command does not mistake this one's
    // colour for one the window set by itself.
    ws.origins.colour_source = render::mapping_source_spec(ws.style.color.source);
    control::close_view_origins(ws.origins, *ws.dataset);
    // Comes last, so that the history is stamped with the finished origins.
    stamp_recorded(state.history, state.workspace->origins);
  }
  return done;
}

// For a source that is already complete: the fields for delimiter, header and roles keep the
// request's defaults.
void start_import(AppState& state, import::ImportSource source, std::filesystem::path destination, bool replace,
                  std::uint8_t direction) {
  ImportRequest request;
  request.source = std::move(source);
  request.destination = std::move(destination);
  request.replace = replace;
  request.direction = direction;
  start_import_job(state.job_list, std::move(request));
}

// For a request from the import dialog, whose choices are translated into the job's own values
// before it starts.
void start_import(AppState& state, ui::ImportRequest request, std::filesystem::path destination, bool replace,
                  std::uint8_t direction) {
  ImportRequest job;
  job.destination = std::move(destination);
  job.replace = replace;
  job.direction = direction;
  if (auto* file = std::get_if<ui::ImportFileRequest>(&request)) {
    auto const& o = file->overrides;
    // With no delimiter chosen, the detection value goes in and the job works it out from the
    // file.
    job.edge_delimiter = o.delimiter ? static_cast<std::uint8_t>(*o.delimiter) : import::kDetectDelimiter;
    // Three outcomes, not two: anything but an explicit yes or no leaves the header row to
    // detection.
    job.edge_header = o.header == import::HeaderOption::Yes  ? import::kHeaderRow
                      : o.header == import::HeaderOption::No ? import::kHeaderNone
                                                             : import::kHeaderDetect;
    job.roles = std::move(file->roles);
    // The path is moved out of the request, so `file` must not be used for it after this line.
    job.source = import::File{std::move(file->path), file->format};
  } else {
    // Whatever is not a file request is taken for a table set; std::get would throw if the variant
    // held a third kind.
    job.source = import::WizardTableSet{std::move(std::get<ui::ImportTableSetRequest>(request).set)};
  }
  start_import_job(state.job_list, std::move(job));
}

}  // namespace orbel::app
