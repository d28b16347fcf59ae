#pragma once
// The shell's calls out to the other parts of the program, as one record of
// functions the program fills. Each feature fills its own entries; an empty
// entry does what is right for the thing missing (no main UI: the whole
// window is the canvas; no icon; nothing opened; the toolkit's default font;
// no agent access). Tests fill their own.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/shell/window_rules.hpp"

namespace orbel::gpu {
class GpuContext;
}
namespace orbel::render {
class CanvasRenderer;
}

namespace orbel::app {

class AppState;
namespace ui {
class FileDialogs;
}

// Posts the agent wake event into the loop; safe from any thread.
using AgentWake = std::function<void()>;

struct ShellServices {
  // Draws the main window inside the current GUI frame and returns the canvas
  // rectangle in points (the empty rectangle when there is no canvas).
  std::function<ImRect(AppState&)> draw_main_ui;
  // side x side x 4 bytes of RGBA, rows top to bottom.
  std::function<std::vector<std::uint8_t>(std::uint32_t side)> brand_mark_rgba;
  // Opens a path given on the command line or dropped on the window.
  std::function<void(AppState&, std::filesystem::path const&)> open_path;
  // Installs fonts and text styles into the current GUI context.
  std::function<void()> install_theme;
  // Before each frame with the pixels per point: true when the fonts were
  // rebuilt and must be uploaded again.
  std::function<bool(float pixels_per_point)> refresh_fonts;
  // Rewrites panel backgrounds of the frame's draw data; the glass texture
  // when one exists.
  std::function<void(ImDrawData&, std::optional<ImTextureID>, ImRect screen)> replace_panel_fills;
  std::function<void(AppState&, AgentWake)> register_agent_access;
  std::function<bool(AppState&)> service_agent_calls;
  std::function<void(AppState&, gpu::GpuContext const&, render::CanvasRenderer&, SurfaceFormat)>
      service_agent_gpu_requests;
  std::function<bool(AppState const&)> agent_activity;
  // After each presented frame: copies the control service's two values the
  // activity check reads.
  std::function<void(AppState&)> agent_activity_sync;
  // The desktop's file chooser, handed to the state.
  std::shared_ptr<ui::FileDialogs> file_dialogs;
};

}  // namespace orbel::app
