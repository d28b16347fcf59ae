#pragma once
// The canvas's column of icon buttons: zoom in and out, fit, then lasso,
// edges and labels. The buttons fill request slots the canvas panel reads
// right after drawing them; only the lasso mode is flipped in place.
#include <optional>

namespace orbel::app::ui {

inline constexpr double kZoomStep = 1.4;

struct CanvasControlRequests {
  std::optional<double> zoom_request;
  bool fit_request = false;
  bool edges_toggle_request = false;
  bool labels_toggle_request = false;
};

// Top to bottom at the layout cursor, 2 points apart, with a separator
// between fit and lasso. A button looks active while its state is on.
void canvas_controls(CanvasControlRequests& requests, bool& lasso_mode, bool edges_shown, bool labels_shown);

}  // namespace orbel::app::ui
