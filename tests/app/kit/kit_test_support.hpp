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

// The toolkit normalises stroke and anti-aliasing normals with the processor's
// reciprocal square-root estimate (rsqrtss), whose result differs between
// processor makers and models; both document its relative error as at most
// 1.5 x 2^-12. A length the toolkit derives from such a normal (a stroke's
// thickness, the inset of an anti-aliased fill's opaque vertices) is exact only
// to that share of itself, plus the float spacing at the coordinate it is
// measured at.
inline constexpr float kNormalRelativeError = 1.5f / 4096.0f;
inline float normal_length_tolerance(float length, float coordinate = 0.0f) {
  float const c = coordinate < 0 ? -coordinate : coordinate;
  // Two coordinates are subtracted, each rounded to half its spacing; a
  // float's spacing at c is at most c x 2^-23.
  float const spacing = (c < 1.0f ? 1.0f : c) * (1.0f / 8388608.0f);
  return (length < 0 ? -length : length) * kNormalRelativeError + 2 * spacing;
}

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
