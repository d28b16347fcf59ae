#pragma once
// Undo, redo and the restore of a view snapshot; the image export request
// that scripts and menus share.
#include <filesystem>

#include "analysis/registry.hpp"
#include "app/state/history.hpp"

namespace orbel::app {

class AppState;

// Applies a snapshot: the layout, camera, style, filters, selection, search,
// focus, node set and layers it names, starting the jobs that rebuild them.
void restore_view_snapshot(AppState& state, Snapshot snapshot);

// Commits any pending change, then steps back one view ("nothing to undo"
// as a notice when there is none).
void undo(AppState& state);
// Steps forward one undone view ("nothing to redo" as a notice).
void redo(AppState& state);

// Records "export-image <path>" in the session and keeps the path (and who
// asked) for the next frame's export, replacing any pending one.
void request_image_export(AppState& state, std::filesystem::path path, analysis::RequestOrigin origin);

}  // namespace orbel::app
