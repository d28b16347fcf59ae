#pragma once
// Saved views (views/<name>.json in a bundle, or any file the user picks)
// and the fingerprints that tell whether the layout and the stored results a
// view uses were recomputed since it was saved.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "viewmodel/saved_view.hpp"

namespace orbel::app {

class AppState;
struct Workspace;

// "layout:<slot>" / "analysis:<result>" -> 16 lowercase hex digits.
using Fingerprints = std::map<std::string, std::string>;

// The fold of the stored payload hashes of a result's array files, in
// their path order.
std::uint64_t fold_result_hashes(std::span<std::uint64_t const> hashes);

// The "layout:" entry of the slot: the payload hash stored in the header of
// its positions file. Absent when the name is no valid slot name or the
// header cannot be read.
Fingerprints layout_fingerprint(std::filesystem::path const& bundle, std::optional<std::string_view> slot);
// At most one "layout:" and one "analysis:" entry.
Fingerprints result_fingerprints(std::filesystem::path const& bundle, std::optional<std::string_view> slot,
                                 std::optional<std::string_view> result);
// The "layout:" entry and one "analysis:" entry per result name.
Fingerprints view_fingerprints(std::filesystem::path const& bundle, std::optional<std::string_view> slot,
                               std::span<std::string const> results);

// The open workspace's view as a views document.
viewmodel::SavedView capture_saved_view(Workspace const& workspace);
// Pretty JSON, keys in the document's order and fingerprints by key.
core::Result<std::string> write_saved_view(viewmodel::SavedView const& view);

// Makes a layout slot of the open bundle the active one and shows it (with
// a camera fit when asked); by default the window's own layout procedure.
using ShowSlotFn = std::function<void(AppState& state, std::string const& slot, bool fit)>;

// Saves the current view at a chosen path; a ".json" path in the bundle's own
// views folder is saved as the named view of its file stem.
void save_view_to_path(AppState& state, std::filesystem::path const& path);
// Records "saveview {name}", then writes views/<name>.json; false when it
// was not written (the notice says why).
bool save_named_view(AppState& state, std::string_view name);
// Reads a views file and applies it, warning once about another dataset,
// recomputed or missing data; a layout slot it names is made active and
// shown (through `show_slot` when given). False when the file could not be
// read as a view (said in a notice).
bool open_view_file(AppState& state, std::filesystem::path const& path, ShowSlotFn const& show_slot = {});
// Opens views/<name>.json of the open bundle; a name that is no valid view
// name is refused with a notice.
void open_named_view(AppState& state, std::string_view name, ShowSlotFn const& show_slot = {});

// Re-reads the names of the bundle's stored analysis results.
void refresh_stored_results(Workspace& workspace);

}  // namespace orbel::app
