/*
 * Turns the open workspace into a JSON view document and applies such a document back onto it.
 * Both directions build a map of fingerprints from the checksums in array file headers: a save
 * stores the map in the document, and an open computes it afresh for the layout and results the
 * document names and compares the two. A save runs in the order capture, test for finite numbers,
 * JSON text, durable write, so a view refused for a number never reaches the disk. An open parses
 * the whole file before it touches the workspace, then warns, assigns the parts, starts the style
 * and filter jobs and switches the layout slot last.
 */
#include "app/state/saved_views.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/jobs/layout_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/state/export_gate.hpp"
#include "app/state/layouts.hpp"
#include "app/state/node_sets.hpp"
#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "render/source.hpp"
#include "store/array.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "viewmodel/degree_reading.hpp"
#include "store/failure_words.hpp"

namespace orbel::app {
namespace {

// Written into each captured view; open_view_file does not look at it.
constexpr std::string_view kViewVersion = "1.4.0";

// Padded with zeros to a fixed width, so 255 gives "00000000000000ff". The width matters because
// fingerprints are compared as text.
std::string hex16(std::uint64_t value) { return fmt::format("{:016x}", value); }

// Takes the checksum that the header carries; nothing is hashed here. For an unreadable header the
// callers get nullopt and go on without that file.
std::optional<std::uint64_t> stored_hash(std::filesystem::path const& path) {
  auto header = store::read_array_file_header(path);
  if (!header) return std::nullopt;
  return header->checksum;
}

// The slot name becomes a folder in the path, so it is tested before the path is built. When no
// entry is added, open_view_file reports a saved one as missing.
void add_layout_entry(Fingerprints& out, std::filesystem::path const& bundle, std::optional<std::string_view> slot) {
  if (!slot || !store::is_valid_slot_name(*slot)) return;
  if (auto hash = stored_hash(bundle / "derived" / "layout" / std::string(*slot) / "positions.f32"))
    out.emplace("layout:" + std::string(*slot), hex16(*hash));
}

// Folds the checksums of the files in the result's folder into one entry. As emplace keeps an
// existing key, a result named twice still gives one entry.
void add_result_entry(Fingerprints& out, std::filesystem::path const& bundle, std::string_view result) {
  if (!analysis::validate_result_name(result)) return;
  std::error_code ec;
  std::vector<std::filesystem::path> paths;
  for (std::filesystem::directory_iterator it(analysis::results_folder(bundle) / std::string(result), ec), end;
       !ec && it != end; it.increment(ec))
    paths.push_back(it->path());
  // A listing that broke off would fold only some of the files and make an unchanged result look
  // recomputed, so it gives no entry at all.
  if (ec) return;
  // A directory is listed in no specified order and the fold depends on order, so the paths are
  // sorted first.
  lists::order_fingerprint_paths(paths);
  std::vector<std::uint64_t> hashes;
  for (auto const& p : paths)
    if (auto hash = stored_hash(p)) hashes.push_back(*hash);
  // Without this test a folder with no readable array header would get the fold's start value,
  // "0000000000005eed", as if it held data.
  if (hashes.empty()) return;
  out.emplace("analysis:" + std::string(result), hex16(fold_result_hashes(hashes)));
}

// Saving and opening both take their result names from here, so that the "analysis:" keys of the
// two maps line up.
std::vector<std::string> view_results(render::Style const& style, std::span<render::Predicate const> filters) {
  return render::collect_analysis_dependencies(style, filters);
}

// The document, refused when a number in it is not finite (it would be
// written as null and never read back).
core::Result<std::string> view_text(viewmodel::SavedView const& view) {
  if (auto field = viewmodel::first_non_finite(view))
    return std::unexpected(core::CoreError::validation(fmt::format("`{}` is not a finite number", *field)));
  return write_saved_view(view);
}

// canonical resolves links and ".." but fails on a path that does not exist, so two folders count
// as the same only when both exist.
bool same_folder(std::filesystem::path const& a, std::filesystem::path const& b) {
  std::error_code ea, eb;
  auto const ca = std::filesystem::canonical(a, ea);
  auto const cb = std::filesystem::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// substr stops at the end of the text, so a shorter id is shown whole.
std::string first_chars(std::string_view id) { return std::string(id.substr(0, 12)); }

// A refused name or number reads as the sentence itself; other failures
// in the words of the store's table.
std::string save_failure_text(core::CoreError const& e) {
  return e.is(core::CoreError::Kind::Validation) ? e.text() : store::failure_words(e);
}

}  // namespace

// Each round mixes one hash with the value carried over from the round before, so the same hashes
// in another order give another fold. The unsigned sums and products wrap at 64 bits. Saved views
// hold the outcome: a change to a constant or a step would make their "analysis:" entries read as
// recomputed.
std::uint64_t fold_result_hashes(std::span<std::uint64_t const> hashes) {
  std::uint64_t c = 0x5EED;
  for (std::uint64_t const h : hashes) {
    std::uint64_t t = (h * 0xD6E8FEB86659FD93ull) ^ c;
    t += 0x9E3779B97F4A7C15ull;
    t ^= t >> 30;
    t *= 0xBF58476D1CE4E5B9ull;
    t ^= t >> 27;
    t *= 0x94D049BB133111EBull;
    c = t ^ (t >> 31);
  }
  return c;
}

Fingerprints layout_fingerprint(std::filesystem::path const& bundle, std::optional<std::string_view> slot) {
  Fingerprints out;
  add_layout_entry(out, bundle, slot);
  return out;
}

Fingerprints result_fingerprints(std::filesystem::path const& bundle, std::optional<std::string_view> slot,
                                 std::optional<std::string_view> result) {
  Fingerprints out;
  add_layout_entry(out, bundle, slot);
  if (result) add_result_entry(out, bundle, *result);
  return out;
}

Fingerprints view_fingerprints(std::filesystem::path const& bundle, std::optional<std::string_view> slot,
                               std::span<std::string const> results) {
  Fingerprints out;
  add_layout_entry(out, bundle, slot);
  for (auto const& r : results) add_result_entry(out, bundle, r);
  return out;
}

// Needs a workspace with a dataset, which both callers check first. It changes nothing in the
// workspace, but it does read array headers from the bundle for the fingerprints.
viewmodel::SavedView capture_saved_view(Workspace const& ws) {
  viewmodel::SavedView view;
  store::Dataset const& dataset = *ws.dataset;
  view.dataset_id = dataset.manifest().dataset_id;
  view.camera = ws.camera;
  view.style = ws.style;
  view.filters = ws.predicates_edit;
  view.edges = ws.edge_view;
  // The node is kept by its id text and not by its index, so that opening can look it up again in
  // whatever dataset is open then. A selection of another kind is left out of the view.
  if (ws.selection && ws.selection->kind == Selection::Kind::Node && ws.selection->index < dataset.node_count())
    view.selected_node = store::node_id_text(dataset, ws.selection->index);
  view.layout = ws.layout_slot;
  auto const results = view_results(ws.style, ws.predicates_edit);
  view.fingerprints = view_fingerprints(dataset.root(), ws.layout_slot, results);
  view.orbel_version = kViewVersion;
  view.made_from = control::saved_origins(ws.origins, dataset);
  return view;
}

// Does not test for numbers that are not finite; view_text does that before it calls this.
core::Result<std::string> write_saved_view(viewmodel::SavedView const& view) {
  auto text = json::write_pretty(view);
  if (!text) return std::unexpected(text.error().to_core());
  return std::move(*text);
}

void save_view_to_path(AppState& state, std::filesystem::path const& path) {
  if (!state.workspace || !state.workspace->dataset) return;
  auto const& ws = *state.workspace;
  std::string const name = path.has_filename() ? path.stem().string() : std::string("view");
  // A bare file name has an empty parent path, which canonical would refuse, so "." takes its
  // place: "a.json", given while the current folder is the bundle's views folder, is saved as the
  // named view "a".
  if (path.extension() == ".json" && same_folder(path.parent_path().empty() ? "." : path.parent_path(),
                                                 ws.dataset->root() / "views")) {
    save_named_view(state, name);
    return;
  }
  // A refused destination ends the save before the view is captured, so nothing is written.
  if (refused_destinations(state, "save view", {{path, store::WriteKind::File, kGateFile, {}, {}}},
                           analysis::RequestOrigin::CommandLine))
    return;
  auto text = view_text(capture_saved_view(ws));
  // A failure to make the text and a failure to write it end up in the same status, so one notice
  // below serves both.
  core::Status written = text ? core::write_file_durable(path, *text)
                              : core::Status(std::unexpected(std::move(text).error()));
  if (written) {
    push_notice(state, fmt::format("saved view to {}", path.string()), false);
  } else {
    push_notice(state, "save view: " + save_failure_text(written.error()), true);
  }
}

bool save_named_view(AppState& state, std::string_view name) {
  // Recorded before any check, so the session also holds a save that then fails or finds no
  // dataset open.
  script::ScriptCommand const command = script::SaveViewCommand{std::string(name)};
  record_commands(state.history, std::span(&command, 1));
  if (!state.workspace || !state.workspace->dataset) return false;
  auto const& ws = *state.workspace;
  auto fail = [&](core::CoreError const& e) {
    push_notice(state, "save view: " + save_failure_text(e), true);
    return false;
  };
  auto path = viewmodel::saved_view_path(ws.dataset->root(), name);
  if (!path) return fail(path.error());
  // The text is made before the folder, so a view with a refused number does not leave a new,
  // empty views folder behind.
  auto text = view_text(capture_saved_view(ws));
  if (!text) return fail(text.error());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail(core::io_error_at(path->parent_path(), core::SystemError::from_code(ec.value())));
  if (auto written = core::write_file_durable(*path, *text); !written) return fail(written.error());
  push_notice(state, fmt::format("saved view `{}`", name), false);
  return true;
}

bool open_view_file(AppState& state, std::filesystem::path const& path, ShowSlotFn const& show_slot) {
  bool const open = state.workspace && state.workspace->dataset;
  auto fail = [&](std::string const& text) {
    if (open) push_notice(state, "load view: " + text, true);
    return false;
  };
  std::string text;
  // The system error is read straight after the failed call, before another call can replace it.
  if (!core::read_file_text(path.c_str(), text))
    return fail(store::failure_words(core::io_error_at(path, core::SystemError::last())));
  auto parsed = json::read<viewmodel::SavedView>(text);
  // The reader's words say where in the text; the file is named before them.
  if (!parsed) return fail(fmt::format("{} is not a saved view: {}", core::path_text(path), parsed.error().display()));
  if (!open) return false;
  auto& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  auto& view = *parsed;

  std::vector<std::string> warnings;
  std::string const& open_id = dataset.manifest().dataset_id;
  if (view.dataset_id != open_id)
    warnings.push_back(fmt::format("saved for dataset {}, this is {}: names may not resolve",
                                   first_chars(view.dataset_id), first_chars(open_id)));
  auto const results = view_results(view.style, view.filters);
  auto const now = view_fingerprints(dataset.root(), view.layout, results);
  // Only keys stored in the view are compared: a result that had no entry when the view was saved
  // raises no warning. A key absent now counts as missing, one with another value as recomputed,
  // and the view is applied in either case.
  for (auto const& [key, value] : view.fingerprints) {
    auto it = now.find(key);
    if (it == now.end()) {
      warnings.push_back(fmt::format("{} is missing", key));
    } else if (it->second != value) {
      warnings.push_back(fmt::format("{} was recomputed since the view was saved", key));
    }
  }
  if (!warnings.empty()) {
    std::string joined;
    // Two warnings "a" and "b" become the single notice "view: a; b".
    for (auto const& w : warnings) joined += (joined.empty() ? "" : "; ") + w;
    std::string const notice = "view: " + joined;
    record_note(state.history, notice);
    push_notice(state, notice, true);
  }

  // A view saved with in- or out-degree (on a directed reading of the graph,
  // or by hand) shows an undirected dataset's one degree, and the panels show
  // that field rather than one they do not offer.
  auto const degree_notes = viewmodel::read_degrees(view.style, view.filters, dataset.directed());
  if (!degree_notes.empty()) push_notice(state, viewmodel::undirected_degree_note("view", degree_notes), false);

  // Kept until the layout is shown at the end: a view without a camera asks for a fit there, while
  // one that brought its camera must not have it replaced.
  bool const had_camera = view.camera.has_value();
  if (view.camera) {
    ws.camera = *view.camera;
    ws.camera_fitted = true;
  }
  ws.edge_view_edit = std::move(view.edges);
  // Runs before the style and the filters are moved out of the view below.
  control::restore_saved_origins(ws.origins, control::loaded_origins(view));
  ws.style = std::move(view.style);
  ws.predicates_edit = std::move(view.filters);
  // Cleared first, so a view that names no node, or an id not found in this dataset, leaves
  // nothing selected.
  ws.selection.reset();
  if (view.selected_node)
    if (auto v = store::find_node_by_id(dataset, *view.selected_node); v && *v < dataset.node_count())
      ws.selection = Selection{Selection::Kind::Node, *v};
  ws.labels_dirty = true;
  // The jobs are handed only the state, so the new style and filters have to be in the workspace
  // before they start.
  start_style_job(state);
  start_filter_job(state);

  // A slot already shown, or a name that does not resolve in this dataset, leaves the layout
  // alone, and the open still counts as a success.
  if (view.layout && view.layout != ws.layout_slot)
    if (auto slot = store::resolve_slot_name(dataset, *view.layout)) {
      // A given procedure takes over both steps, marking the slot active and showing it.
      if (show_slot) {
        show_slot(state, *slot, !had_camera);
      } else {
        // The view still applies when the bundle cannot be written: only the
        // active-slot mark is left as it was.
        if (auto write = bundle_writer_lock(dataset.root(), state.held_writer_lock, false))
          (void)store::set_active_slot(dataset, *slot);
        show_layout_slot(state, *slot, !had_camera);
      }
    }
  return true;
}

void open_named_view(AppState& state, std::string_view name, ShowSlotFn const& show_slot) {
  if (!state.workspace || !state.workspace->dataset) return;
  // A name never holds "/": a whole path to a .json file names a view file,
  // as Load view… opens one from anywhere.
  if (name.find('/') != std::string_view::npos && (name.starts_with('/') || name.ends_with(".json"))) {
    open_view_file(state, std::filesystem::path(name), show_slot);
    return;
  }
  auto path = viewmodel::saved_view_path(state.workspace->dataset->root(), name);
  if (!path) {
    push_notice(state, "load view: " + save_failure_text(path.error()), true);
    return;
  }
  open_view_file(state, *path, show_slot);
}

// The list is replaced as a whole, so names of results that are gone drop out, and results that
// could not be read are not listed. Without a dataset the old names stay.
void refresh_stored_results(Workspace& ws) {
  if (!ws.dataset) return;
  auto metas = analysis::list_stored_results(ws.dataset->root(), ws.dataset->manifest().dataset_id).readable;
  std::vector<std::string> names;
  names.reserve(metas.size());
  for (auto& m : metas) names.push_back(std::move(m.name));
  ws.stored_results = std::move(names);
}

}  // namespace orbel::app
