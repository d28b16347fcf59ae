/*
 * Lays out docked panels by cutting strips off one free rectangle, each drawn as a plain ImGui
 * window. `fit_side_panels` can first narrow the specs; then `begin` takes a strip, starts the
 * window and pushes its clip rectangle, and `end` undoes both, so the two must be paired. Dragged
 * sizes live in a store per GUI context, which also holds the repaint requests and is open to
 * other code through `context_memory`.
 */
#include "app/shell/panels.hpp"

#include <imgui_internal.h>

#include "app/shell/painted_text.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace orbel::app {
namespace {

// Per-context memory: panel sizes by identifier and the repaint request,
// dropped when its context shuts down.
std::unordered_map<ImGuiContext*, ImGuiStorage>& memories() {
  static std::unordered_map<ImGuiContext*, ImGuiStorage> all;
  return all;
}

// The first use in a context adds the shutdown hook, so it is added once; without it a later
// context at the same address would inherit the old sizes.
ImGuiStorage& memory() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  auto& all = memories();
  auto it = all.find(ctx);
  if (it != all.end()) return it->second;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { memories().erase(c); };
  ImGui::AddContextHook(ctx, &hook);
  return all[ctx];
}

// The prefix keeps panel sizes apart from the other keys in the shared store.
ImGuiID size_key(std::string const& id) { return ImHashStr(("panel-size/" + id).c_str()); }
ImGuiID repaint_key() { return ImHashStr("request-repaint"); }

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void begin_window(std::string const& id, ImRect const& frame, ImU32 fill, ImU32 stroke) {
  ImGui::SetNextWindowPos(frame.Min);
  ImGui::SetNextWindowSize(ImVec2(std::max(frame.GetWidth(), 0.0f), std::max(frame.GetHeight(), 0.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, stroke ? 1.0f : 0.0f);
  // ImGui's default minimum window size would keep thin or squeezed panels from shrinking to their
  // strip.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::PushStyleColor(ImGuiCol_Border, stroke);
  ImGui::Begin(id.c_str(), nullptr, kPanelFlags);
  // Begin has already used these values; popping them here keeps them from the panel's content and
  // from nested windows. The counts must match the pushes above.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
}

ImRect shrink(ImRect r, Margins const& m) {
  return ImRect(r.Min.x + m.left, r.Min.y + m.top, r.Max.x - m.right, r.Max.y - m.bottom);
}

}  // namespace

ImRect empty_rect() {
  float const inf = std::numeric_limits<float>::infinity();
  return ImRect(inf, inf, -inf, -inf);
}

// Negating the test makes a rectangle with a NaN side count as empty too.
bool rect_is_empty(ImRect const& r) { return !(r.Max.x > r.Min.x && r.Max.y > r.Min.y); }

PanelFrame::PanelFrame() : PanelFrame(ImRect(ImVec2(0, 0), ImGui::GetIO().DisplaySize)) {}
PanelFrame::PanelFrame(ImRect screen) : free_(screen) {}

float remembered_panel_size(std::string const& id, float fallback) {
  return memory().GetFloat(size_key(id), fallback);
}

void fit_side_panels(std::span<PanelSpec> specs, float width, float share) {
  auto const side = [](PanelSpec const& s) { return s.side == PanelSide::Left || s.side == PanelSide::Right; };
  float total = 0.0f;
  for (auto const& s : specs)
    if (side(s)) total += std::clamp(remembered_panel_size(s.id, s.default_size), s.min_size, s.max_size);
  float const allowed = std::max(width, 0.0f) * share;
  if (total <= allowed || total <= 0.0f) return;
  // With width 1000 and share 0.65, 650 is allowed: panels of 400 and 600 get the factor 0.65 and
  // become 260 and 390.
  float const factor = allowed / total;
  for (auto& s : specs) {
    if (!side(s)) continue;
    float const fitted = std::clamp(remembered_panel_size(s.id, s.default_size), s.min_size, s.max_size) * factor;
    // `begin` clamps the remembered size to this lowered maximum. The minimum has to follow, since
    // std::clamp requires it not to exceed the maximum.
    s.max_size = fitted;
    s.min_size = std::min(s.min_size, fitted);
  }
}

ImRect PanelFrame::begin(PanelSpec const& spec) {
  bool const horizontal = spec.side == PanelSide::Top || spec.side == PanelSide::Bottom;
  float const available = horizontal ? free_.GetHeight() : free_.GetWidth();
  float size = std::clamp(remembered_panel_size(spec.id, spec.default_size), spec.min_size, spec.max_size);
  size = std::max(0.0f, std::min(size, available));
  // The strip and the free rectangle share the cut: with 0 to 800 free, a top panel of 40 takes 0
  // to 40 and leaves 40 to 800.
  ImRect strip = free_;
  switch (spec.side) {
    case PanelSide::Top:
      strip.Max.y = free_.Min.y + size;
      free_.Min.y = strip.Max.y;
      break;
    case PanelSide::Bottom:
      strip.Min.y = free_.Max.y - size;
      free_.Max.y = strip.Min.y;
      break;
    case PanelSide::Left:
      strip.Max.x = free_.Min.x + size;
      free_.Min.x = strip.Max.x;
      break;
    case PanelSide::Right:
      strip.Min.x = free_.Max.x - size;
      free_.Max.x = strip.Min.x;
      break;
  }
  ImRect const frame = shrink(strip, spec.outer);
  begin_window(spec.id, frame, spec.fill, spec.stroke);

  // The inner edge: the one facing the free rectangle.
  ImVec2 a, b;
  switch (spec.side) {
    case PanelSide::Top: a = {frame.Min.x, frame.Max.y}; b = {frame.Max.x, frame.Max.y}; break;
    case PanelSide::Bottom: a = {frame.Min.x, frame.Min.y}; b = {frame.Max.x, frame.Min.y}; break;
    case PanelSide::Left: a = {frame.Max.x, frame.Min.y}; b = {frame.Max.x, frame.Max.y}; break;
    case PanelSide::Right: a = {frame.Min.x, frame.Min.y}; b = {frame.Min.x, frame.Max.y}; break;
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (spec.separator) {
    ImU32 const line = spec.stroke ? spec.stroke : ImGui::GetColorU32(ImGuiCol_Separator);
    draw->AddLine(a, b, line, 1.0f);
  }
  if (spec.resizable) {
    ImRect handle;
    // The handle lies inside the frame, where the panel's own window receives the mouse: a left
    // panel ending at x = 300 has it from 294 to 300.
    float const h = kPanelHandle;
    switch (spec.side) {
      case PanelSide::Top: handle = ImRect(a.x, a.y - h, b.x, b.y); break;
      case PanelSide::Bottom: handle = ImRect(a.x, a.y, b.x, b.y + h); break;
      case PanelSide::Left: handle = ImRect(a.x - h, a.y, b.x, b.y); break;
      case PanelSide::Right: handle = ImRect(a.x, a.y, b.x + h, b.y); break;
    }
    ImGui::SetCursorScreenPos(handle.Min);
    // ImGui asserts on a button of zero size, hence the minimum of 1.
    ImGui::InvisibleButton("##panel-resize", ImVec2(std::max(handle.GetWidth(), 1.0f), std::max(handle.GetHeight(), 1.0f)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
      ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) {
      ImVec2 const d = ImGui::GetIO().MouseDelta;
      // Positive means larger: a right panel grows when the mouse moves left, so d.x = -5 gives
      // +5.
      float delta = 0;
      switch (spec.side) {
        case PanelSide::Top: delta = d.y; break;
        case PanelSide::Bottom: delta = -d.y; break;
        case PanelSide::Left: delta = d.x; break;
        case PanelSide::Right: delta = -d.x; break;
      }
      if (delta != 0) {
        float const kept = remembered_panel_size(spec.id, spec.default_size);
        // This frame's strip is already cut, so the new size shows in the next one.
        memory().SetFloat(size_key(spec.id), std::clamp(kept + delta, spec.min_size, spec.max_size));
      }
    }
  }
  ImRect const content = shrink(frame, spec.inner);
  ImGui::SetCursorScreenPos(content.Min);
  ImGui::PushClipRect(content.Min, content.Max, true);
  return content;
}

ImRect PanelFrame::begin_central(std::string const& id, Margins inner, ImU32 fill) {
  // The free rectangle is not reduced here, so a panel begun afterwards would overlap the central
  // one.
  begin_window(id, free_, fill, 0);
  ImRect const content = shrink(free_, inner);
  ImGui::SetCursorScreenPos(content.Min);
  ImGui::PushClipRect(content.Min, content.Max, true);
  return content;
}

void PanelFrame::end() {
  ImGui::PopClipRect();
  // A click anywhere in a panel gives it the keyboard, also on a text or a
  // picture that only shows a hover text (the toolkit gives the focus only
  // to clicked controls and to a window's empty space).
  ImGuiContext& g = *GImGui;
  // Clicks in child windows count for their root panel and focus the child. A control that took
  // the click has set ActiveId, and a panel that already holds the focus keeps it where it is.
  ImGuiWindow* panel = ImGui::GetCurrentWindow();
  ImGuiWindow* hovered = g.HoveredWindow;
  // A click that opened a menu leaves the focus to the menu.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && g.ActiveId == 0 && g.OpenPopupStack.Size == 0 && hovered &&
      hovered->RootWindow == panel &&
      (g.NavWindow == nullptr || g.NavWindow->RootWindow != panel))
    ImGui::FocusWindow(hovered);
  end_window();
}

ImGuiStorage& context_memory() { return memory(); }

void request_repaint() { memory().SetBool(repaint_key(), true); }

bool take_repaint_request() {
  bool const asked = memory().GetBool(repaint_key(), false);
  memory().SetBool(repaint_key(), false);
  return asked;
}

namespace {
ImGuiID repaint_after_key() { return ImHashStr("orbel-repaint-after"); }
}  // namespace

void request_repaint_after(double seconds) {
  // -1 stands for no request. Negative delays are raised to 0 and so cannot be taken for it; asks
  // of 2, 0.5 and 1 seconds leave 0.5.
  float const asked = memory().GetFloat(repaint_after_key(), -1.0f);
  float const s = static_cast<float>(std::max(seconds, 0.0));
  if (asked < 0.0f || s < asked) memory().SetFloat(repaint_after_key(), s);
}

std::optional<double> take_repaint_after() {
  float const asked = memory().GetFloat(repaint_after_key(), -1.0f);
  memory().SetFloat(repaint_after_key(), -1.0f);
  if (asked < 0.0f) return std::nullopt;
  return asked;
}

}  // namespace orbel::app
