#include "app/state/restore.hpp"

#include <utility>

#include "app/state/app_state.hpp"

namespace orbel::app {

void restore_view_snapshot(AppState& state, Snapshot snapshot) {
  (void)state;
  (void)snapshot;
}

void undo(AppState& state) { (void)state; }

void redo(AppState& state) { (void)state; }

void request_image_export(AppState& state, std::filesystem::path path, analysis::RequestOrigin origin) {
  state.export_image_path = std::move(path);
  state.export_image_origin = origin;
}

}  // namespace orbel::app
