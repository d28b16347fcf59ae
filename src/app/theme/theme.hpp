#pragma once
// The desktop program's look: the colours, radius, disabled opacity and text
// styles every panel relies on (one table; the kit reads them from here), and
// the installation of fonts and the dark style into a GUI context.
#include <imgui.h>

#include <cstdint>

namespace orbel::app::theme {

// A colour whose channels are already multiplied by its alpha.
struct Premultiplied {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(Premultiplied, Premultiplied) = default;
};

// Straight-alpha colours (the toolkit's vertex convention).
inline constexpr ImU32 kText = IM_COL32(0xed, 0xed, 0xed, 0xff);     // text, widget strokes, cursor
inline constexpr ImU32 kHint = IM_COL32(0x7f, 0x7f, 0x7f, 0xff);     // small grey labels and hints
inline constexpr ImU32 kDim = IM_COL32(0x9e, 0x9e, 0x9e, 0xff);      // inactive icons, parameter names
inline constexpr ImU32 kWarning = IM_COL32(0xf0, 0x9a, 0x40, 0xff);  // warning text
inline constexpr ImU32 kError = IM_COL32(0xff, 0x8f, 0x80, 0xff);    // error text
inline constexpr ImU32 kOpaquePanel = IM_COL32(0x0d, 0x0d, 0x0e, 0xff);
// The translucent panel fill: the glass colour.
inline constexpr Premultiplied kGlassFill{15, 15, 16, 189};
inline constexpr float kCursorWidth = 1.5f;  // points
inline constexpr float kRadius = 3.0f;       // points, corners of widgets
inline constexpr float kDisabledAlpha = 0.38f;

// The baked fonts of the theme. Each is baked once at a fixed pixel size and
// drawn at other sizes by scaling.
enum class Family : std::uint8_t { Proportional, Monospace, Medium, Light };
inline constexpr int kFamilyCount = 4;

struct TextStyle {
  float size = 12.0f;  // points
  Family family = Family::Proportional;
};
inline constexpr TextStyle kSmall{11.0f, Family::Proportional};
inline constexpr TextStyle kBody{12.0f, Family::Proportional};
inline constexpr TextStyle kButton{12.0f, Family::Proportional};
inline constexpr TextStyle kHeading{13.0f, Family::Medium};
inline constexpr TextStyle kMonospace{11.5f, Family::Monospace};

// Points at which each family is baked (times pixels per point).
float baked_size_points(Family family);

// Fonts, text styles and the dark style into the current GUI context. Builds
// the font atlas at the context's pixels per point; with `look_for_fallbacks`
// off no system fallback font is searched (the embedded faces alone).
void install_theme(bool look_for_fallbacks = true);
// Rebuilds the atlas when pixels per point differs from the last build's;
// true when it did (the renderer must upload the atlas again).
bool rebuild_fonts_if_scale_changed(float pixels_per_point);

// A baked font of a family and the size in points to draw it at.
struct SizedFont {
  ImFont* font = nullptr;
  float size = 0.0f;
};
// The "medium" family's font at `size` points.
SizedFont medium_font(float size);

}  // namespace orbel::app::theme
