#pragma once
// Orbel's mark (five nodes, five links), its animated form and the window icon.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/kit/facade.hpp"

namespace orbel::app {

struct LogoVariant {
  float grid = 0.0f;
  std::array<ImVec2, 5> nodes;
  float link_width = 0.0f;
  float node_radius = 0.0f;
};
inline constexpr std::array<std::array<int, 2>, 5> kLogoLinks = {{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 4}}};

// The variant for a square of `physical_pixels` (<= 20, <= 28, <= 64, larger).
LogoVariant const& logo_variant(float physical_pixels);
LogoVariant const& logo_variant_200();

void paint_brand_mark(Painter const& painter, ImRect rect, ImU32 colour);
Response brand_logo_widget(ImU32 colour, float size);
// n x n x 4 bytes, straight RGBA, rows top to bottom.
std::vector<std::uint8_t> render_window_icon(std::uint32_t n);

std::array<int, 5> logo_hop_distances(int source);

// Where the animation is at a time.
struct LogoPhase {
  int source = 0;
  int phase = 0;      // index into the phase order
  double into = 0.0;  // seconds into the phase
  std::int64_t counter = 0;
};
inline constexpr std::array<int, 5> kLogoPhaseOrder = {0, 3, 2, 1, 4};
double logo_phase_seconds(int source);
double logo_cycle_seconds();
LogoPhase logo_phase_at(double time);

// One link or accent drawn in a frame, in 200-unit grid coordinates.
struct LogoStroke {
  ImVec2 from;
  ImVec2 to;
  float progress = 0.0f;   // 0..1 of the way from `from` to `to`
  bool two_halves = false; // grown from both ends, each by progress / 2
  float width = 0.0f;
  float opacity = 1.0f;
  std::optional<float> tip_radius;
  bool accent = false;
};
std::vector<LogoStroke> logo_strokes(double time);

void paint_brand_logo(Painter const& painter, ImRect rect, ImU32 colour, double time);

}  // namespace orbel::app
