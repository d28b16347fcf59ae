#pragma once
// Drawing side-panel widgets frame by frame in the GUI harness, with pointer
// clicks, and reading back shapes by colour and the painted texts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/support/gui_harness.hpp"

namespace orbel::test {

struct UiRig {
  explicit UiRig(ImVec2 window = ImVec2(300, 600)) : size(window) {
    ImGui::GetIO().KeyMap[ImGuiKey_Space] = 256 + ImGuiKey_Space;
  }
  GuiHarness gui;
  ImVec2 size;
  std::function<void()> body = [] {};

  void frame() {
    gui.frame([&] { in_window(body, size); });
  }
  // Move, press and release on three frames; the click lands in the last.
  void click(ImVec2 at, int button = 0) {
    gui.move(at);
    frame();
    gui.press(button);
    frame();
    gui.release(button);
    frame();
  }
  void hover(ImVec2 at) {
    gui.move(at);
    frame();
  }
  // Clicks the centre of the painted text, then moves the pointer away.
  void click_text(std::string_view text);
  // Presses on the slider of the row labelled `label` at x 180 and drags it
  // to `to_x`.
  void drag_slider(std::string_view label, float to_x);
  // Hovers the painted text for two frames (a tooltip shows on the second).
  void hover_text(std::string_view text);
};

// Every vertex of the last frame, all lists in order.
inline std::vector<Vertex> frame_vertices() {
  std::vector<Vertex> out;
  ImDrawData const* d = ImGui::GetDrawData();
  if (d == nullptr) return out;
  for (int l = 0; l < d->CmdListsCount; ++l)
    for (auto const& v : d->CmdLists[l]->VtxBuffer) out.push_back({v.pos, v.col});
  return out;
}

// The bounding box of the last frame's vertices of one colour inside `within`.
inline std::optional<ImRect> colour_bounds(ImU32 colour, ImRect within = ImRect(-1e6f, -1e6f, 1e6f, 1e6f)) {
  std::optional<ImRect> box;
  for (auto const& v : frame_vertices()) {
    if (v.col != colour || !within.Contains(v.pos)) continue;
    if (!box) box = ImRect(v.pos, v.pos);
    box->Add(v.pos);
  }
  return box;
}

inline std::optional<app::PaintedText> painted(std::string_view text) {
  for (auto const& t : app::painted_kit_texts())
    if (t.text == text) return t;
  return std::nullopt;
}

inline void UiRig::click_text(std::string_view text) {
  frame();
  auto const t = painted(text);
  ASSERT_TRUE(t) << text;
  click(t->rect.GetCenter());
  gui.move(ImVec2(-100, -100));
  frame();
}

inline void UiRig::drag_slider(std::string_view label, float to_x) {
  frame();
  auto const t = painted(label);
  ASSERT_TRUE(t) << label;
  float const y = t->rect.GetCenter().y;
  gui.move(ImVec2(180, y));
  frame();
  gui.press();
  frame();
  gui.move(ImVec2(to_x, y));
  frame();
  gui.release();
  frame();
}

inline void UiRig::hover_text(std::string_view text) {
  frame();
  auto const t = painted(text);
  EXPECT_TRUE(t) << text;
  if (!t) return;
  gui.move(t->rect.GetCenter());
  frame();
  frame();
}

// Whether the last frame showed a tooltip.
inline bool tooltip_shown() {
  ImGuiWindow const* tip = ImGui::FindWindowByName("##Tooltip_00");
  return tip != nullptr && tip->Active;
}

// The texts the toolkit logs while `draw` runs, a tooltip's included: a
// tooltip's window ends the log when it closes, and a log going to the
// clipboard leaves its text there (the frame's painted-text record loses
// what came before).
inline std::string logged_while(std::function<void()> const& draw) {
  if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
  ImGui::SetClipboardText("");
  ImGui::LogToClipboard();
  draw();
  if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
  char const* text = ImGui::GetClipboardText();
  return text != nullptr ? text : "";
}

inline ImU32 white(std::uint8_t alpha) { return IM_COL32(255, 255, 255, alpha); }

}  // namespace orbel::test
