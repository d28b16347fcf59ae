#pragma once
// Whether the GUI's windows have settled: a window the toolkit sizes from its
// content is hidden in its first frame, and every later frame takes the size
// (and so, for a centred window, the place) its content had in the frame
// before. A window whose content changed shows the change only one frame
// later, and nothing else need ask for that frame: with no input the loop
// would sleep with the window hidden or misplaced.
#include <imgui.h>

struct ImGuiContext;

namespace orbel::app {

// After a frame's windows were submitted (from EndFrame on): whether the next
// frame would show or size any window this frame submitted differently from
// this one, or show or hide a scrollbar of a window of a fixed size (a side
// panel whose content grew past its height when a chart's data arrived).
bool gui_windows_settling(ImGuiContext const& context);

// The same for tables: a table seen for the first time, or with new content,
// fits its columns to that content over the next frames (drawn meanwhile a
// few pixels wide); whether a table this frame submitted is still fitting,
// or would give a column another width next frame from what it holds now.
bool gui_tables_settling(ImGuiContext const& context);

// For a window placed from what it measured in an earlier frame (a sheet
// centred by its content's height): this frame's place is not yet the one
// its content asks for. Read and cleared by the frame loop, which then asks
// for frames as for a window the toolkit has not settled.
void mark_window_unsettled();
bool take_window_unsettled_mark();

// The frame loop's rule: frames are asked for while windows settle, for at
// most kMaxSettlingFrames in a row, so that a window whose content changes
// size in every frame cannot keep the loop drawing.
class SettlingFrames {
 public:
  static constexpr int kMaxSettlingFrames = 8;
  // Whether the frame just drawn asks for another one.
  bool next(bool settling) {
    if (!settling) {
      asked_ = 0;
      return false;
    }
    if (asked_ >= kMaxSettlingFrames) return false;
    ++asked_;
    return true;
  }

 private:
  int asked_ = 0;
};

}  // namespace orbel::app
