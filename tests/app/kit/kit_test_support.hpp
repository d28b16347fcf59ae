#pragma once
// Drawing kit widgets into a plain window of the GUI harness and reading
// back what they added to its draw list.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <vector>

#include "app/shell/painted_text.hpp"

namespace orbel::test {

struct Vertex {
  ImVec2 pos;
  ImU32 col;
};

// Runs `body` inside a borderless window at (0, 0) of `size`.
inline void in_window(std::function<void()> const& body, ImVec2 size = ImVec2(600, 400), char const* name = "kit") {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(size);
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  app::end_window();
}

// The vertices `draw` adds to the current window's draw list.
inline std::vector<Vertex> added_vertices(std::function<void()> const& draw) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  int const before = list->VtxBuffer.Size;
  draw();
  std::vector<Vertex> out;
  for (int i = before; i < list->VtxBuffer.Size; ++i) out.push_back({list->VtxBuffer[i].pos, list->VtxBuffer[i].col});
  return out;
}

inline bool has_colour(std::vector<Vertex> const& v, ImU32 col) {
  for (auto const& x : v)
    if (x.col == col) return true;
  return false;
}

}  // namespace orbel::test
