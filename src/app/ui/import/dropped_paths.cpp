/*
 * Routes one path to the action that fits it and keeps the import window's two kinds of input
 * apart. open_dropped_path first tries the cases that act at once (open a dataset, queue a script,
 * import a graph file); what is left fills the import dialog and shows it. There a single source
 * and a table set exclude one another: choosing the source clears both table files, and a table
 * that was read clears the source. Script problems become notices, table problems the dialog's
 * error line.
 */
#include "app/ui/import/dropped_paths.hpp"

#include <cerrno>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/state/open.hpp"
#include "app/ui/import/import_dialog.hpp"
#include "core/error.hpp"
#include "core/fd_io.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "import/import_options.hpp"
#include "import/paths.hpp"
#include "import/pipeline.hpp"
#include "import/source_inspection.hpp"
#include "store/failure_words.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;

std::string file_name_text(fs::path const& path) { return core::lossy_utf8(path.filename().native()); }

bool is_one_of(std::optional<std::string> const& ext, std::initializer_list<std::string_view> names) {
  if (!ext) return false;
  for (auto n : names)
    if (*ext == n) return true;
  return false;
}

bool is_folder(fs::path const& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The whole script as UTF-8 text, or the reason it cannot be had. Opened
// without waiting, so that a FIFO or device under a script's name is refused
// instead of stalling the window.
std::expected<std::string, std::string> read_script_text(fs::path const& path) {
  std::string text;
  if (!core::read_regular_file(path.c_str(), text)) {
    // errno is copied before the formatting below can overwrite it.
    int const error = errno;
    if (error == EISDIR || error == EINVAL)
      return std::unexpected(fmt::format("{}: not a regular file", core::path_text(path)));
    return std::unexpected(store::failure_words(core::CoreError::io_at(path, core::SystemError::from_code(error))));
  }
  if (!core::is_valid_utf8(text))
    return std::unexpected(fmt::format("{}: stream did not contain valid UTF-8", core::path_text(path)));
  return text;
}

void run_script_file(AppState& state, fs::path const& path) {
  auto text = read_script_text(path);
  if (!text) {
    push_notice(state, text.error(), true);
    return;
  }
  // A script that does not parse is reported by the queue itself.
  if (queue_script(state, *text)) push_notice(state, fmt::format("running {}", core::path_text(path)), false);
}

void import_at_once(AppState& state, fs::path const& path) {
  fs::path out = bundle_path_for(path);
  push_notice(state, fmt::format("importing {} \u2192 {}", core::path_text(path), core::path_text(out)), false);
  // Never replaces: the output was chosen because nothing is there yet.
  start_import(state, import::File{path, std::nullopt}, std::move(out), false, import::kDirectedAsSourceSays);
}

}  // namespace

std::optional<std::string> dropped_path_extension(fs::path const& path) {
  std::string const name = file_name_text(path);
  // The dot rule alone would give this name an empty extension, since its last dot is at index 1.
  // A name such as "data." does get an empty extension, which matches none of the lists here.
  if (name == "..") return std::nullopt;
  auto const dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::optional<import::TableFormat> table_format_of_path(fs::path const& path) {
  auto const ext = dropped_path_extension(path);
  if (is_one_of(ext, {"csv", "tsv", "txt", "tab"})) return import::TableFormat::Csv;
  if (is_one_of(ext, {"jsonl", "ndjson"})) return import::TableFormat::Jsonl;
  return std::nullopt;
}

// The order of the tests decides. A folder is opened as a dataset whatever its extension, so a
// folder called x.csv is not taken for a table.
void open_dropped_path(AppState& state, fs::path const& path) {
  ImportDialog& dialog = state.import_dialog;
  auto const ext = dropped_path_extension(path);
  if (is_folder(path) || ext == "orbel") {
    request_open_dataset(state, path);
    return;
  }
  // The manifest stands for its bundle only beside a topology folder; another manifest.json falls
  // through to the single source at the end.
  if (path.filename() == "manifest.json" && path.has_parent_path() && is_folder(path.parent_path() / "topology")) {
    request_open_dataset(state, path.parent_path());
    return;
  }
  if (ext == "orbel-script") {
    run_script_file(state, path);
    return;
  }
  if (is_one_of(ext, {"gml", "net", "paj", "gexf", "graphml"})) {
    import_at_once(state, path);
    return;
  }
  std::string const lower_name = core::lowercase_full(file_name_text(path));
  // Here the name tells nodes from edges. nodes.csv followed by links.csv fills the pair, as the
  // second finds a node table and no single source. With links.csv first, it becomes the single
  // source, and nodes.csv then replaces it. Files ending in txt or tab take the last branch,
  // although table_format_of_path counts them as delimited text too.
  if (is_one_of(ext, {"csv", "tsv"})) {
    if (lower_name.find("node") != std::string::npos) add_import_table_file(dialog, path, false);
    else if (dialog.nodes_file && !dialog.source) add_import_table_file(dialog, path, true);
    else set_import_single_file(dialog, path);
  } else if (is_one_of(ext, {"jsonl", "ndjson"})) {
    // JSON Lines goes to the table set whatever its name; one with neither word in it is taken as
    // a node table.
    bool const edges = lower_name.find("edge") != std::string::npos || lower_name.find("link") != std::string::npos;
    add_import_table_file(dialog, path, edges);
  } else {
    set_import_single_file(dialog, path);
  }
  // Shown even when the table was refused, so that the error line can be seen.
  state.show_import_dialog = true;
}

// With g.orbel present, g.csv gives g-2.orbel. The name is free at the moment of the check and is
// not reserved.
fs::path bundle_path_for(fs::path const& input) {
  fs::path const folder = input.parent_path();
  std::string const stem = import::path_stem_text(input);
  for (std::uint64_t n = 1;; ++n) {
    std::string const name = n == 1 ? fmt::format("{}.orbel", stem) : fmt::format("{}-{}.orbel", stem, n);
    fs::path candidate = folder / name;
    // A dangling link counts as taken: an import must not write through it.
    std::error_code ec;
    // A failed lookup ends the search as well; otherwise a folder that refuses lookups could keep
    // the loop running.
    auto const status = fs::symlink_status(candidate, ec);
    if (ec || status.type() == fs::file_type::not_found) return candidate;
  }
}

void set_import_single_file(ImportDialog& dialog, fs::path const& path) {
  // These choices belong to the former file. They are reset before refresh_source_preview, which
  // reads the delimiter and header choices for the new one.
  dialog.delimiter_choice = 0;
  dialog.header_choice = 0;
  dialog.source_time_start.clear();
  dialog.source_time_end.clear();
  dialog.source_time_semantics = 0;
  dialog.nodes_file.reset();
  dialog.edges_file.reset();
  dialog.nodes_preview.reset();
  dialog.edges_preview.reset();
  if (!dialog.output_chosen) dialog.output = bundle_path_for(path);
  // Set before the refresh, which does nothing without a source.
  dialog.source = path;
  refresh_source_preview(dialog);
}

// Both ways to fail come before the first change to the table set, so a refused table leaves the
// earlier choice whole.
void add_import_table_file(ImportDialog& dialog, fs::path const& path, bool as_edges) {
  auto const format = table_format_of_path(path);
  if (!format) {
    dialog.error = "unknown format";
    return;
  }
  auto preview = import::summarize_table_file(path, *format, import::kTablePreviewRows);
  if (!preview) {
    dialog.error = store::failure_words(preview.error());
    return;
  }
  std::vector<ImportColumn> columns;
  columns.reserve(preview->columns.size());
  for (auto const& c : preview->columns) columns.push_back({c.name, c.type_name, true});
  // Gives an empty name, the dialog's mark for a role not set, when the summary suggests none. It
  // reads `preview`, so the roles must be taken before the summary is moved into the dialog.
  auto const role = [&](char const* name) {
    auto const it = preview->roles.find(name);
    return it == preview->roles.end() ? std::string() : it->second;
  };
  if (as_edges) {
    dialog.edge_columns = std::move(columns);
    dialog.source_column = role("source");
    dialog.target_column = role("target");
    dialog.edge_id_column = role("id");
    dialog.edges_preview = std::move(*preview);
    dialog.edges_file = path;
  } else {
    dialog.node_columns = std::move(columns);
    dialog.node_id_column = role("id");
    dialog.label_column = role("label");
    // The node table names the bundle; an edge table never does.
    if (!dialog.output_chosen) dialog.output = bundle_path_for(path);
    dialog.nodes_preview = std::move(*preview);
    dialog.nodes_file = path;
  }
  // build_import_request prefers a single source to the tables, so one left here would hide the
  // table just added.
  dialog.source.reset();
  dialog.source_preview.reset();
}

}  // namespace orbel::app::ui
