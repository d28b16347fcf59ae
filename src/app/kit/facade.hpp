#pragma once
// The toolkit facade every panel draws through: rectangles allocated with a
// sense, their interaction response, a painter over the window's draw list,
// text in a font family at a size, one per-id memory for the whole
// application window, boolean animation and colour helpers. UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <any>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/theme/theme.hpp"

namespace orbel::app {

// ---- colours --------------------------------------------------------------

// Straight-alpha colour (ImGui's vertex convention).
constexpr ImU32 kit_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return IM_COL32(r, g, b, a);
}
// #rrggbb or #rrggbbaa written as one number: kit_hex(0xededed), kit_hex(0xffffff1a, true).
constexpr ImU32 kit_hex(std::uint32_t v, bool with_alpha = false) {
  if (!with_alpha) v = (v << 8) | 0xffu;
  return IM_COL32((v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}
// A premultiplied quadruple as the straight colour that looks the same:
// (16, 18, 18, 200) -> (20, 23, 23, 200); alpha 0 gives transparent black.
ImU32 straight_from_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// A channel in 0..1 as a byte: clamped, x 255, nearest; NaN -> 0.
std::uint8_t channel_byte(float v);

inline constexpr ImU32 kKitBright = theme::kText;
inline constexpr ImU32 kKitDim = theme::kDim;
inline constexpr ImU32 kKitHint = theme::kHint;

// ---- text -----------------------------------------------------------------

using FontFamily = theme::Family;

// The font of a family: the theme's once installed, else the toolkit's default.
ImFont* family_font(FontFamily family);
// Installs a theme font for a family in the current context (nullptr removes it).
void install_family_font(FontFamily family, ImFont* font);
// Size of one line of text at `size` points in a family.
ImVec2 measure_text(std::string_view text, float size, FontFamily family = FontFamily::Proportional);

// A text the painter drew in the current frame.
struct PaintedText {
  std::string text;
  ImRect rect;
  ImU32 colour = 0;
  float size = 0.0f;
  FontFamily family = FontFamily::Proportional;
};
// The texts painted through painters since the current frame began.
std::vector<PaintedText> const& painted_kit_texts();

// ---- painter --------------------------------------------------------------

enum class StrokeSide : std::uint8_t { Centre, Inside, Outside };

// Paints into one draw list; every colour is multiplied by the style alpha.
class Painter {
 public:
  Painter(ImDrawList* list, ImRect clip);
  // The current window's draw list and clip rectangle.
  static Painter current();

  ImDrawList* list() const { return list_; }
  ImRect clip() const { return clip_; }
  // A painter that paints only inside clip ∩ `rect`.
  Painter clipped(ImRect rect) const;
  // False when nothing of `rect` could show (fully transparent or clipped away).
  bool visible(ImRect rect) const;
  float pixels_per_point() const;

  void rect_filled(ImRect rect, float radius, ImU32 colour) const;
  void rect_stroke(ImRect rect, float radius, float width, ImU32 colour, StrokeSide side) const;
  void circle_filled(ImVec2 centre, float radius, ImU32 colour) const;
  void circle_stroke(ImVec2 centre, float radius, float width, ImU32 colour) const;
  void line(ImVec2 a, ImVec2 b, float width, ImU32 colour) const;
  void polyline(std::span<ImVec2 const> points, float width, ImU32 colour, bool closed = false) const;
  // Dash and gap lengths are measured along the path.
  void dashed_polyline(std::span<ImVec2 const> points, float dash, float gap, float width, ImU32 colour) const;
  void convex_filled(std::span<ImVec2 const> points, ImU32 colour) const;
  // Triangles given as vertex positions, straight colours and index triples.
  void mesh(std::span<ImVec2 const> positions, std::span<ImU32 const> colours,
            std::span<std::uint32_t const> indices) const;
  // One line of text with its top-left at `pos`.
  void text(ImVec2 pos, std::string_view text, float size, ImU32 colour,
            FontFamily family = FontFamily::Proportional) const;
  // One line of text cut with "…" so that it ends before `max_x`.
  void text_ellipsis(ImVec2 pos, float max_x, std::string_view text, float size, ImU32 colour,
                     FontFamily family = FontFamily::Proportional) const;
  // Text wrapped at `wrap_width`; returns its height.
  float text_wrapped(ImVec2 pos, float wrap_width, std::string_view text, float size, ImU32 colour,
                     FontFamily family = FontFamily::Proportional) const;

 private:
  ImDrawList* list_;
  ImRect clip_;
};

// ---- layout and interaction ---------------------------------------------

// None reports hover without claiming it, so items inside the rectangle can.
enum class Sense : std::uint8_t { None, Hover, Click, Drag, Focus };

struct Response {
  ImGuiID id = 0;
  ImRect rect;
  bool hovered = false;
  bool clicked = false;
  bool changed = false;
  bool held = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  bool has_focus = false;
};

// Allocates `size` at the layout cursor of the current window.
Response allocate(ImVec2 size, Sense sense, ImGuiID id);
// Same, with an id from the current id stack and `label`.
Response allocate(ImVec2 size, Sense sense, std::string_view label);
// Gives an already placed rectangle a sense (it takes no layout space).
Response interact(ImRect rect, Sense sense, ImGuiID id);
// An id for a control from what it shows (`seed`, hashed from its labels
// within the current id stack) and from how many controls with the same seed
// came before it in this frame and window. Unlike the address of a bound
// value, which is a stack slot for a value bound to a local and so changes
// with the depth a frame is drawn at, it stays the same from frame to frame,
// so a press held over several frames is not lost.
ImGuiID stable_control_id(ImGuiID seed);
// Shows `text` as a tooltip while the response is hovered.
void on_hover_text(Response const& response, std::string_view text);
bool region_enabled();
// The ring around the control that has the keyboard focus: the control's
// rectangle grown by 2, corner radius 5, a stroke of 2 outside it. Light
// grey at 60 %, the toolkit's own focus colour in this theme: the kit's
// quieter strokes (#ffffff0d to #ffffff24) would vanish on the dark panels.
inline constexpr float kFocusRingGap = 2.0f;
inline constexpr float kFocusRingRadius = 5.0f;
inline constexpr float kFocusRingWidth = 2.0f;
inline constexpr ImU32 kFocusRing = IM_COL32(0xed, 0xed, 0xed, 0x99);
// Paints that ring around `rect` in the current window (interact does so for
// the control the keyboard focused while the keyboard is in use).
void paint_focus_ring(ImRect rect);
// An id independent of the window: a salt text combined with a number.
ImGuiID kit_id(std::string_view salt, std::uint64_t index = 0);

// ---- memory and animation -----------------------------------------------

// The one per-id store of the application window (not a window's storage).
ImGuiStorage& kit_memory();
// The side map for records that are more than a boolean or a float (one per
// id, created empty on first use, for the life of the context).
std::any& kit_record_slot(ImGuiID id);
template <class T>
T& kit_record(ImGuiID id) {
  std::any& slot = kit_record_slot(id);
  if (T* held = std::any_cast<T>(&slot)) return *held;
  return slot.emplace<T>();
}
// 0..1 moving towards `target` by DeltaTime / kAnimationSeconds per frame.
inline constexpr float kAnimationSeconds = 0.1f;
float animate_bool(ImGuiID id, bool target);

}  // namespace orbel::app
