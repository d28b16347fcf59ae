#pragma once
// Docked panels over Dear ImGui, which has none of its own. Panels are
// declared every frame; each takes its strip from the rectangle still free,
// in the order declared (a top or bottom panel spans the free width, a left
// or right one the free height), and the central panel gets the rest.
//
// A panel's strip is `size` points deep; its frame is the strip shrunk by the
// outer margins and its content rectangle the frame shrunk by the inner
// margins. A resizable panel has a drag handle on its inner edge; the size
// the user chose is kept under the panel's identifier for the run.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>
#include <string>

namespace orbel::app {

enum class PanelSide { Top, Bottom, Left, Right };

struct Margins {
  float left = 0, right = 0, top = 0, bottom = 0;
};

struct PanelSpec {
  std::string id;
  PanelSide side = PanelSide::Top;
  float default_size = 100;
  float min_size = 0;
  float max_size = 1e9f;
  bool resizable = false;
  bool separator = false;  // a 1-point line on the inner edge
  Margins inner;
  Margins outer;
  ImU32 fill = 0;    // 0: no fill
  ImU32 stroke = 0;  // 0: no stroke
};

// The empty rectangle: minimum +inf, maximum -inf.
ImRect empty_rect();
bool rect_is_empty(ImRect const& r);

// Width of the drag handle along a resizable panel's inner edge, in points.
inline constexpr float kPanelHandle = 6.0f;

class PanelFrame {
 public:
  // Starts with the whole display free.
  PanelFrame();
  explicit PanelFrame(ImRect screen);

  // Places the panel and begins its window; the caller draws the content
  // and calls `end`. Returns the content rectangle.
  ImRect begin(PanelSpec const& spec);
  // The central panel over what is left; `end` after drawing.
  ImRect begin_central(std::string const& id, Margins inner = {}, ImU32 fill = 0);
  void end();

  ImRect free_rect() const { return free_; }

 private:
  ImRect free_;
};

// The size kept for panel `id`, or none.
float remembered_panel_size(std::string const& id, float fallback);

// The side panels give way before the map does: where the left and right
// panels of `specs` would together take more than `share` of `width`, each is
// drawn narrower in proportion (its remembered width is kept for a wider
// window). Top and bottom panels are left as they are.
void fit_side_panels(std::span<PanelSpec> specs, float width, float share);
inline constexpr float kSidePanelsShare = 0.65f;

// Asks for another frame at once (for animations); read and cleared by the
// frame loop.
void request_repaint();
bool take_repaint_request();
// Asks for a frame `seconds` from now even when nothing else happens (a
// sheet due after a delay); the earliest ask of a frame wins. Read and
// cleared by the frame loop.
void request_repaint_after(double seconds);
std::optional<double> take_repaint_after();

// The one per-id store of the current GUI context, whichever window is current.
ImGuiStorage& context_memory();

}  // namespace orbel::app
