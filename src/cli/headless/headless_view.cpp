/*
 * Builds a view record from JSON or from a dataset's defaults, then changes it one script command
 * at a time. A command that has a style form goes to the shared style editor; the rest are
 * dispatched by type to a visitor that writes straight into the record. Commands with no effect
 * here still succeed but leave their text in the skipped list, and a direction named on an
 * undirected dataset leaves a note, so a caller has to look at both lists as well as the error.
 * Order counts: a zoom multiplies the camera that earlier commands left, while a fit discards it.
 */
#include "cli/headless/headless_view.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/bundle_checks.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "render/classify.hpp"
#include "render/palette.hpp"
#include "render/predicate_text.hpp"
#include "render/source.hpp"
#include "render/style_edit.hpp"
#include "script/formatter.hpp"
#include "script/style_mapping.hpp"
#include "store/failure_words.hpp"
#include "store/manifest.hpp"
#include "viewmodel/degree_reading.hpp"
#include "viewmodel/saved_view.hpp"
#include "viewmodel/style_json.hpp"
#include "viewmodel/view_json.hpp"

namespace orbel::cli::headless {

namespace fs = std::filesystem;

namespace {

// Decodes one value of a view file and wraps the reader's error in the file's path, so callers can
// return it as it is.
template <class T>
std::expected<T, CommandError> read_key(json::Value const& value, fs::path const& path) {
  auto read = json::from_value<T>(value);
  if (!read) return std::unexpected(with_context(std::move(read).error(), path.string()));
  return std::move(*read);
}

// An absent range becomes an absent window, which is how `window` and `baseline` without a range
// clear an earlier setting.
std::optional<render::TimeWindow> time_window_of(std::optional<script::TimeRange> const& range) {
  if (!range) return std::nullopt;
  return render::TimeWindow{range->from, range->to};
}

// Points into `style` at the layer's flag, so the result is valid only as long as `style` is; null
// means the layer has no flag there.
bool* layer_switch(render::Style& style, script::ShowTarget target) {
  using enum script::ShowTarget;
  switch (target) {
    case Edges: return &style.show_edges;
    case Arrows: return &style.show_arrows;
    case Labels: return &style.show_labels;
    case Taper: return &style.taper;
    case CrossingDim: return &style.crossing_dim;
    default: return nullptr;
  }
}

// Null means the target is not one of these layers either, and the `show` handler, which asks
// layer_switch first, then falls through to the general skip.
char const* interactive_layer_name(script::ShowTarget target) {
  using enum script::ShowTarget;
  switch (target) {
    case Charts: return "Charts";
    case Communities: return "Communities";
    case Arrangement: return "Arrangement";
    case Alluvial: return "Alluvial";
    case Contours: return "Contours";
    default: return nullptr;
  }
}

// The commands of the table, applied to the view; everything else is skipped.
struct Apply {
  // The visitor borrows the caller's objects and lives for a single std::visit call.
  HeadlessView& view;
  store::Dataset const& dataset;
  // Indexed by node. It may be absent or end before a node's index, and `center` checks for both.
  std::optional<std::span<const std::array<float, 2>>> positions;
  // The whole command, kept beside the alternative being visited because skips and notes need its
  // canonical text.
  script::ScriptCommand const& command;

  using Outcome = std::expected<void, CommandError>;

  // Success with a record: the command's text goes to `skipped` and the rest of the view stays as
  // it was.
  Outcome skip() {
    view.skipped.push_back(script::format_script_command(command));
    return {};
  }
  // There is no check for duplicates, so a repeated command repeats its note.
  void degree_note() {
    view.notes.push_back(viewmodel::undirected_degree_note(script::format_script_command(command)));
  }
  // The note is decided from the source as written, before that source is moved into the
  // conversion.
  render::MappingSource degree_read(render::MappingSource source) {
    if (viewmodel::reads_as_degree(source, dataset.directed())) degree_note();
    return viewmodel::degree_read(std::move(source), dataset.directed());
  }

  // Replaces whatever camera was set, so the factor of earlier zooms is dropped.
  Outcome operator()(script::LookCommand const& c) {
    view.camera = RelativeCamera{{c.x, c.y}, c.zoom};
    return {};
  }
  // Zooms multiply and keep the centre: `zoom 2` then `zoom 3` gives a factor of 6. An absolute
  // camera scales its pixels per unit instead, so 4 becomes 8 under `zoom 2`.
  Outcome operator()(script::ZoomCommand const& c) {
    if (auto* rel = std::get_if<RelativeCamera>(&view.camera)) {
      rel->factor *= c.zoom;
    } else if (auto* abs = std::get_if<AbsoluteCamera>(&view.camera)) {
      abs->zoom *= c.zoom;
    } else {
      // A fitted camera has no centre to keep, so NaN marks it as still to be fitted. The camera
      // is relative from here on, and further zooms take the first branch.
      double nan = std::numeric_limits<double>::quiet_NaN();
      view.camera = RelativeCamera{{nan, nan}, c.zoom};
    }
    return {};
  }
  Outcome operator()(script::CenterCommand const& c) {
    if (!positions) return std::unexpected(error_from_static_msg("no layout"));
    auto node = store::find_node_by_id(dataset, c.text);
    // An unknown id and a node beyond the positions give the same error; the bound has to be
    // tested before the index below.
    if (!node || *node >= positions->size()) return std::unexpected(error_from_format("no node `{}`", c.text));
    auto const& p = (*positions)[*node];
    double factor = 1.0;
    // Only a relative factor carries over: after `zoom 2` it stays 2. An absolute zoom is no
    // factor on the fit, so it is dropped and the factor starts at 1.
    if (auto* rel = std::get_if<RelativeCamera>(&view.camera)) factor = rel->factor;
    view.camera = RelativeCamera{{static_cast<double>(p[0]), static_cast<double>(p[1])}, factor};
    return {};
  }
  Outcome operator()(script::FitCommand const&) {
    view.camera = FitCamera{};
    return {};
  }
  // Only the source changes; a scale, palette, domain or classes set earlier stay in force.
  Outcome operator()(script::ColorCommand const& c) {
    view.style.color.source = degree_read(render::parse_mapping_source(c.text));
    return {};
  }
  Outcome operator()(script::SizeCommand const& c) {
    view.style.size.source = degree_read(render::parse_mapping_source(c.text));
    return {};
  }
  // Sets the scale for colour only; sizes have their own, parsed from the same names.
  Outcome operator()(script::ScaleCommand const& c) {
    auto kind = render::parse_scale_kind(c.text);
    if (!kind) return std::unexpected(error_from_format("unknown scale `{}`", c.text));
    view.style.color.scale = *kind;
    return {};
  }
  Outcome operator()(script::SizeScaleCommand const& c) {
    auto kind = render::parse_scale_kind(c.text);
    if (!kind) return std::unexpected(error_from_format("unknown scale `{}`", c.text));
    view.style.size.scale = *kind;
    return {};
  }
  // The field `show labels` draws; a field the nodes lack is said where the
  // labels are placed.
  Outcome operator()(script::LabelFieldCommand const& c) {
    view.style.label_field = c.text;
    return {};
  }
  Outcome operator()(script::PaletteCommand const& c) {
    auto palette = render::parse_palette_name(c.text);
    if (!palette) return std::unexpected(error_from_format("unknown palette `{}`", c.text));
    view.style.color.palette = *palette;
    return {};
  }
  Outcome operator()(script::GroupsCommand const& c) {
    if (c.text == "mean") {
      view.style.color.group_rule = render::GroupRule::Mean;
    } else if (c.text == "max") {
      view.style.color.group_rule = render::GroupRule::Max;
    } else {
      return std::unexpected(error_from_format("unknown rule `{}`", c.text));
    }
    return {};
  }
  Outcome operator()(script::DomainCommand const& c) {
    view.style.color.domain = c.range;
    return {};
  }
  Outcome operator()(script::ShowCommand const& c) {
    if (bool* on = layer_switch(view.style, c.target)) {
      *on = c.shown;
      return {};
    }
    // Recorded in its own wording with the reason in brackets, not as the canonical text that
    // skip() would add.
    if (char const* name = interactive_layer_name(c.target)) {
      view.skipped.push_back(fmt::format("show {} (interactive layer)", name));
      return {};
    }
    return skip();
  }
  Outcome operator()(script::NodePxCommand const& c) {
    view.style.base_node_px = c.value;
    return {};
  }
  Outcome operator()(script::SizeRangeCommand const& c) {
    view.style.size.min_px = c.min;
    view.style.size.max_px = c.max;
    return {};
  }
  Outcome operator()(script::EdgeWidthCommand const& c) {
    view.style.edge_px = c.value;
    return {};
  }
  Outcome operator()(script::EdgeAlphaCommand const& c) {
    // An opacity, as the window keeps it: 0 to 1.
    view.style.edge_alpha = std::min(std::max(c.value, 0.0f), 1.0f);
    return {};
  }
  Outcome operator()(script::EdgeNormCommand const& c) {
    using enum render::EdgeNorm;
    // Text other than the two names turns the norm off and is no error.
    view.style.edge_norm = c.text == "length" ? Length : c.text == "out-degree" ? OutDegree : None;
    // The norm is stored as named even on an undirected dataset; the note is the only difference.
    if (view.style.edge_norm == OutDegree && !dataset.directed()) degree_note();
    return {};
  }
  Outcome operator()(script::TopKCommand const& c) {
    if (c.k) {
      // Kept within 1 to 12, so 0 becomes 1 and 40 becomes 12; a command without a number clears
      // the setting.
      view.style.color.top_k = std::clamp<std::uint32_t>(*c.k, 1, 12);
    } else {
      view.style.color.top_k.reset();
    }
    return {};
  }
  Outcome operator()(script::CvdSimCommand const& c) {
    using enum render::Cvd;
    if (c.text == "protan") {
      view.style.color.cvd_sim = Protan;
    } else if (c.text == "deutan") {
      view.style.color.cvd_sim = Deutan;
    } else if (c.text == "tritan") {
      view.style.color.cvd_sim = Tritan;
    } else if (c.text == "none") {
      view.style.color.cvd_sim.reset();
    } else {
      return std::unexpected(error_from_static_msg("unknown colour vision"));
    }
    return {};
  }
  Outcome operator()(script::ClassesCommand const& c) {
    // An empty spec turns classing off and returns before the parser is asked.
    if (std::holds_alternative<std::monostate>(c.spec)) {
      view.style.color.classes.reset();
      return {};
    }
    std::optional<render::Classes> classes;
    std::string method;
    if (auto const* m = std::get_if<script::ClassMethod>(&c.spec)) {
      method = m->method;
      classes = render::classes_from_command(m->method, m->count, {});
    } else {
      method = "custom";
      auto const& b = std::get<script::ClassBreaks>(c.spec);
      // Breaks separate the classes, so n of them make n + 1: three breaks give four classes.
      classes = render::classes_from_command(method, static_cast<std::uint32_t>(b.breaks.size() + 1), b.breaks);
    }
    if (!classes) return std::unexpected(error_from_format("unknown class method `{}`", method));
    view.style.color.classes = std::move(*classes);
    return {};
  }
  Outcome operator()(script::WindowCommand const& c) {
    view.edges.window = time_window_of(c.range);
    return {};
  }
  Outcome operator()(script::BaselineCommand const& c) {
    view.edges.baseline = time_window_of(c.range);
    return {};
  }
  Outcome operator()(script::EdgeTypesCommand const& c) {
    // Replaces the earlier selection whole, unlike `filter`, which adds to a list.
    view.edges.types = c.types;
    return {};
  }
  Outcome operator()(script::FilterCommand const& c) {
    auto predicate = render::predicate_from_texts(c.field, c.op, c.value);
    if (!predicate) return std::unexpected(error_from_string(std::move(predicate).error()));
    // Tested while the field is still as written; the next statement moves it out and puts the
    // converted one back.
    if (viewmodel::reads_as_degree(predicate->field, dataset.directed())) degree_note();
    predicate->field = viewmodel::degree_read(std::move(predicate->field), dataset.directed());
    view.filters.push_back(std::move(*predicate));
    return {};
  }
  Outcome operator()(script::ClearCommand const& c) {
    // Other targets are recorded as skipped and leave the filters alone. Clearing also drops the
    // filters that came from a view file, not just those added by commands.
    if (c.target != script::ClearTarget::Filters) return skip();
    view.filters.clear();
    return {};
  }
  Outcome operator()(script::LayoutCommand const& c) {
    // Stores the name without checking that the dataset has such a layout.
    view.layout = c.text;
    return {};
  }
  // Leaves no entry in `skipped`; without this overload the template below would take the command
  // and add one.
  Outcome operator()(script::WaitCommand const&) { return {}; }
  template <class Other>
  Outcome operator()(Other const&) {
    // Takes the command types that have no overload above, since an exact non-template match wins.
    // A type added to the variant is therefore skipped without a compile error until it gets its
    // own overload.
    return skip();
  }
};

}  // namespace

std::expected<HeadlessView, CommandError> load_view_file(fs::path const& path) {
  std::string text;
  // The cause is taken from errno, so no other call may come between the failed read and the error
  // built from it.
  if (!core::read_file_text(path.c_str(), text))
    return std::unexpected(error_from_typed(core::CoreError::io_at(path, core::SystemError::from_code(errno))));
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(with_context(std::move(parsed).error(), path.string()));
  HeadlessView view;
  auto const* object = parsed->as_object();
  if (!object) return view;
  // A layout that is not a string is passed over, whereas a bad value under the keys below fails
  // the load.
  if (auto const* layout = parsed->find("layout"); layout && layout->as_string()) view.layout = *layout->as_string();
  // A null camera counts as absent and leaves the fitted one in place.
  if (auto const* camera = parsed->find("camera"); camera && !camera->is_null()) {
    auto read = read_key<render::Camera>(*camera, path);
    if (!read) return std::unexpected(std::move(read).error());
    view.camera = AbsoluteCamera{read->center, read->zoom};
  }
  if (auto const* style = parsed->find("style")) {
    auto read = read_key<render::Style>(*style, path);
    if (!read) return std::unexpected(std::move(read).error());
    // Replaces the default style whole; nothing is merged key by key at this point.
    view.style = std::move(*read);
  }
  if (auto const* filters = parsed->find("filters")) {
    auto read = read_key<std::vector<render::Predicate>>(*filters, path);
    if (!read) return std::unexpected(std::move(read).error());
    view.filters = std::move(*read);
  }
  if (auto const* edges = parsed->find("edges")) {
    auto read = read_key<render::EdgeView>(*edges, path);
    if (!read) return std::unexpected(std::move(read).error());
    view.edges = std::move(*read);
  }
  return view;
}

namespace {

// views/default.json when it is a file; none otherwise.
std::optional<std::expected<HeadlessView, CommandError>> saved_default_view(fs::path const& dataset_root) {
  auto path = viewmodel::saved_view_path(dataset_root, "default");
  // The error travels inside a filled optional, so it stops the caller. An empty optional would
  // send it on to the community view.
  if (!path) return std::unexpected(error_from_typed(std::move(path).error()));
  std::error_code ec;
  // This overload does not throw: a path that cannot be examined counts as no file, and the caller
  // falls back.
  if (fs::is_regular_file(*path, ec)) return load_view_file(*path);
  return std::nullopt;
}

// Without a stored community result the default style's colour source stays.
HeadlessView community_default_view(store::Dataset const& dataset) {
  HeadlessView view;
  if (auto source = render::default_community_source(dataset)) view.style.color.source = std::move(*source);
  // As the window opens a dataset: its labels read the dataset's label field
  // until a view or `label-field` names another, or none.
  view.style.label_field = dataset.manifest().nodes.label_field;
  return view;
}

}  // namespace

std::expected<HeadlessView, CommandError> load_named_view(fs::path const& dataset_root, fs::path const& value) {
  // A file the user points at wins, whatever its name; a missing path that is
  // a view's name is the view of that name.
  std::string const name = value.string();
  // Whatever exists, even a directory, and any value with a slash is read as a file and reports
  // its own failure. Only a bare missing name, such as `dark`, goes on to the saved views.
  if (store::path_state(value) != store::PathState::Missing || name.find('/') != std::string::npos)
    return load_view_file(value);
  // A name that saved_view_path refuses gets no message of its own; it ends in the general error
  // below.
  if (auto saved = viewmodel::saved_view_path(dataset_root, name))
    if (store::path_state(*saved) == store::PathState::File) return load_view_file(*saved);
  std::vector<std::string> names;
  std::error_code ec;
  // Errors end the listing quietly: without a views directory the list stays empty and the message
  // says `it has none`.
  for (fs::directory_iterator it(dataset_root / "views", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json") names.push_back(it->path().stem().string());
  // Directory order is unspecified, so sorting keeps the message the same from run to run.
  std::sort(names.begin(), names.end());
  std::string saved = names.empty() ? std::string("it has none") : fmt::format("saved views: {}", fmt::join(names, ", "));
  return std::unexpected(error_from_format("`{}` is neither a view file nor a view saved in {} ({})", name,
                                           core::path_text(dataset_root), saved));
}

std::expected<HeadlessView, CommandError> load_default_view(fs::path const& dataset_root) {
  // Tried before the bundle is opened, so a saved view that loads or fails returns without
  // touching the dataset.
  if (auto saved = saved_default_view(dataset_root)) return std::move(*saved);
  // Only the stored results' names are read here; what draws is checked
  // where the picture is prepared.
  auto dataset = open_bundle(dataset_root, BundleReads::Manifest);
  if (!dataset) return std::unexpected(std::move(dataset).error());
  return community_default_view(**dataset);
}

// Spares a caller with an open dataset the second open; the saved view is then the only source of
// failure.
std::expected<HeadlessView, CommandError> load_default_view(fs::path const& dataset_root, store::Dataset const& dataset) {
  if (auto saved = saved_default_view(dataset_root)) return std::move(*saved);
  return community_default_view(dataset);
}

std::expected<void, CommandError> apply_headless_command(HeadlessView& view, store::Dataset const& dataset,
                                                         std::optional<std::span<const std::array<float, 2>>> positions,
                                                         script::ScriptCommand const& command) {
  // Style commands return from this branch, so an overload in Apply runs only for commands that
  // style_command_of gives nothing for. Check here first when a change to an overload seems to
  // have no effect.
  if (auto edit = script::style_command_of(command)) {
    auto applied = render::apply_style_edit(view.style, *edit, std::nullopt);
    if (!applied)
      return std::unexpected(
          error_from_format("{}: {}", script::format_script_command(command), std::move(applied).error()));
    return {};
  }
  return std::visit(Apply{view, dataset, positions, command}, command);
}

}  // namespace orbel::cli::headless
