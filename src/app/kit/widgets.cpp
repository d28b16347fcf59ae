// ImVec2 arithmetic for this file.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/widgets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/lists/panel_lists.hpp"
#include "app/shell/painted_text.hpp"
#include "app/shell/panels.hpp"

namespace orbel::app {

namespace {

ImU32 opaque(Rgb c) { return kit_rgba(channel_byte(c.r), channel_byte(c.g), channel_byte(c.b)); }

// Splits 0xRRGGBB into floats: 0xff5a4f gives 255, 90 and 79 over 255, or about 1.0, 0.353 and
// 0.310.
constexpr Rgb hex_rgb(std::uint32_t v) {
  return {static_cast<float>((v >> 16) & 0xff) / 255.0f, static_cast<float>((v >> 8) & 0xff) / 255.0f,
          static_cast<float>(v & 0xff) / 255.0f};
}

// Compared as bytes, because floats that differ by less than a byte step paint the same colour and
// should count as the same.
bool same_bytes(Rgb a, Rgb b) {
  return channel_byte(a.r) == channel_byte(b.r) && channel_byte(a.g) == channel_byte(b.g) &&
         channel_byte(a.b) == channel_byte(b.b);
}

constexpr std::array<std::uint32_t, 8> kHighlightColours = {0xff5a4f, 0xffb020, 0x3ddc84, 0x2fb3ff,
                                                            0xc77dff, 0xff6ac1, 0xe6ff4f, 0xf5f5f5};
constexpr std::array<std::uint32_t, 16> kCategoryColours = {
    0x3ee8fb, 0xe8ca19, 0x827ffe, 0xf06714, 0xbce1a9, 0xb778b5, 0xed9092, 0x67b4fc,
    0xd0af50, 0x8cd1c3, 0xb79ccf, 0x4aa961, 0xfe7ef8, 0x30df6b, 0xfcbeea, 0xf04c85};

// A label laid out as its own line of the layout.
void kit_label(std::string_view text, float size, ImU32 colour) {
  ImVec2 const extent = measure_text(text, size);
  // Read before Dummy, which moves the cursor to the next line.
  ImVec2 const pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(extent);
  Painter::current().text(pos, text, size, colour);
}

// ImGui calls this when the edited text no longer fits its buffer. UserData is the std::string
// that string_input passed in.
int text_input_resize(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    // The resize may have moved the characters, so ImGui must be given the new address before it
    // writes on.
    data->Buf = s->data();
  }
  return 0;
}

}  // namespace

namespace {
// Used for both the button's width and the centring of its content, so the two agree. A compact
// button with an icon adds 10 for the icon and 5 for the gap to its text width.
float button_content_width(KitButton const& button) {
  float const text_size = button.compact ? 11.0f : 12.0f;
  float const icon_size = text_size - 1.0f;
  return measure_text(button.text, text_size).x + (button.icon ? icon_size + 5.0f : 0.0f);
}
}  // namespace

float kit_button_width(KitButton const& button) {
  // The padding is 8 on each side when compact and 9 otherwise, so a plain button with text 30
  // wide takes 48.
  return button.fill_width ? ImGui::GetContentRegionAvail().x
                           : button_content_width(button) + (button.compact ? 16.0f : 18.0f);
}

Response kit_button(KitButton const& button) {
  float const height = button.compact ? 20.0f : 24.0f;
  float const text_size = button.compact ? 11.0f : 12.0f;
  float const icon_size = text_size - 1.0f;
  float const content = button_content_width(button);
  float const width = kit_button_width(button);
  Response const r = allocate(ImVec2(width, height), Sense::Click, button.text);
  Painter const painter = Painter::current();
  // Leaves after the allocation, so a button out of view keeps its room and its response.
  if (!painter.visible(r.rect)) return r;

  bool const hovered = r.hovered;
  bool const pressed = r.held && region_enabled();
  ImU32 text_colour = kKitBright;
  switch (button.style) {
    case ButtonStyle::Primary:
      painter.rect_filled(r.rect, 3.0f, hovered ? kit_hex(0xffffff) : kKitBright);
      text_colour = kit_hex(0x000000);
      break;
    case ButtonStyle::Secondary: {
      ImU32 const fill = pressed   ? kit_hex(0xffffff17, true)
                         : hovered ? kit_hex(0xffffff11, true)
                                   : kit_hex(0xffffff0b, true);
      painter.rect_filled(r.rect, 3.0f, fill);
      painter.rect_stroke(r.rect, 3.0f, 1.0f, hovered ? kit_hex(0xffffff24, true) : kit_hex(0xffffff16, true),
                          StrokeSide::Inside);
      break;
    }
    case ButtonStyle::Quiet:
      if (hovered) painter.rect_filled(r.rect, 3.0f, kit_hex(0xffffff0d, true));
      text_colour = hovered ? kKitBright : kKitDim;
      break;
  }
  float const cy = r.rect.GetCenter().y;
  // Centres icon and text as one block, which shows when the button fills the width: content of 60
  // in a button of 200 starts 70 in.
  float x = r.rect.GetCenter().x - content * 0.5f;
  if (button.icon) {
    paint_icon(painter, ImRect(x, cy - icon_size * 0.5f, x + icon_size, cy + icon_size * 0.5f), *button.icon,
               text_colour);
    x += icon_size + 5.0f;
  }
  float const line = measure_text(button.text, text_size).y;
  painter.text(ImVec2(x, cy - line * 0.5f), button.text, text_size, text_colour);
  return r;
}

Response icon_button(IconKind icon, bool active, std::string_view tooltip) {
  // Keeps apart buttons with different icons that have no tooltip and so share the "##icon" label.
  ImGui::PushID(static_cast<int>(icon));
  Response const r = allocate(ImVec2(22.0f, 22.0f), Sense::Click, tooltip.empty() ? "##icon" : tooltip);
  ImGui::PopID();
  Painter const painter = Painter::current();
  ImU32 colour = kKitDim;
  if (active) {
    painter.rect_filled(r.rect, 3.0f, kit_hex(0xffffff1a, true));
    colour = kKitBright;
  } else if (r.hovered) {
    painter.rect_filled(r.rect, 3.0f, kit_hex(0xffffff0d, true));
    colour = kKitBright;
  }
  ImVec2 const c = r.rect.GetCenter();
  paint_icon(painter, ImRect(c.x - 7.0f, c.y - 7.0f, c.x + 7.0f, c.y + 7.0f), icon, colour);
  on_hover_text(r, tooltip);
  return r;
}

// Paints the box and magnifier itself, then lays a frameless ImGui editor over the rest. The
// cursor is moved into the box for the editor and put back, so that the layout sees one item of
// the full size.
Response search_field(std::string& text, std::string_view hint, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Must use the same label and ID stack as the string_input call below, or the focus tests would
  // look at another item.
  ImGuiID const id = window->GetID("##search");
  ImVec2 const start = window->DC.CursorPos;
  ImRect const box(start, start + ImVec2(width, 26.0f));
  // Read before the editor runs, so the focus ring appears one frame after the click. The
  // response's has_focus is read afterwards and is current.
  bool const focused = ImGui::GetActiveID() == id;
  Painter const painter = Painter::current();
  if (focused) {
    ImRect ring = box;
    ring.Expand(2.0f);
    painter.rect_stroke(ring, 5.0f, 3.0f, kit_hex(0xffffff0d, true), StrokeSide::Outside);
  }
  painter.rect_filled(box, 3.0f, focused ? kit_hex(0xffffff11, true) : kit_hex(0xffffff0b, true));
  painter.rect_stroke(box, 3.0f, 1.0f, focused ? kit_hex(0xffffff4d, true) : kit_hex(0xffffff0d, true),
                      StrokeSide::Inside);
  float const cy = box.GetCenter().y;
  float const mx = box.Min.x + 14.0f;
  paint_icon(painter, ImRect(mx - 6.0f, cy - 6.0f, mx + 6.0f, cy + 6.0f), IconKind::Search, kKitHint);

  // The frameless editor spans from the magnifier's right edge + 6 to the box's right edge - 8.
  float const left = mx + 6.0f + 6.0f;
  float const right = box.Max.x - 8.0f;
  ImFont* font = family_font(FontFamily::Proportional);
  ImGui::PushFont(font);
  // Scales the pushed font to 12 points: one loaded at 16 gets a factor of 0.75.
  ImGui::SetWindowFontScale(12.0f / font->FontSize);
  float const line = ImGui::GetFontSize();
  // Centres the line in the box: a line of 12 in 26 leaves 7 above and below.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, (26.0f - line) * 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, kKitHint);
  window->DC.CursorPos = ImVec2(left, box.Min.y);
  // ImGui gives negative widths another meaning, so a very narrow field is held at 1.
  ImGui::SetNextItemWidth(std::max(1.0f, right - left));
  // The copy supplies the terminating null a string_view may lack, and lives until the call
  // returns.
  bool const changed = string_input("##search", std::string(hint).c_str(), text);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  window->DC.CursorPos = start;
  Response r;
  r.id = id;
  r.rect = box;
  r.hovered = ImGui::IsMouseHoveringRect(box.Min, box.Max) && region_enabled();
  r.changed = changed;
  r.has_focus = ImGui::GetActiveID() == id;
  ImGui::SetCursorScreenPos(start);
  // The editor advanced the layout by its own item; this restarts from the box's corner and counts
  // the whole box instead.
  ImGui::ItemSize(box.GetSize());
  return r;
}

Response tag_chip(std::string_view text) {
  ImVec2 const extent = measure_text(text, 11.0f);
  // Short tags keep a width of 30: text 12 wide would need only 22, and is centred in the
  // remainder.
  Response const r = allocate(ImVec2(std::max(extent.x + 10.0f, 30.0f), 16.0f), Sense::Hover, text);
  Painter const painter = Painter::current();
  painter.rect_stroke(r.rect, 3.0f, 1.0f, kit_hex(0xffffff24, true), StrokeSide::Inside);
  ImVec2 const c = r.rect.GetCenter();
  painter.text(ImVec2(c.x - extent.x * 0.5f, c.y - extent.y * 0.5f), text, 11.0f, kKitDim);
  return r;
}

void paint_swatch(Painter const& painter, ImRect rect, SwatchColour colour, bool highlighted) {
  if (colour) {
    painter.rect_filled(rect, 2.0f, opaque(*colour));
    painter.rect_stroke(rect, 2.0f, 1.0f, highlighted ? kit_hex(0xffffff5a, true) : kit_hex(0xffffff1e, true),
                        StrokeSide::Inside);
    return;
  }
  // Reached only without a colour: an empty outline with a diagonal line, so that "none" differs
  // from any real colour.
  painter.rect_stroke(rect, 2.0f, 1.0f, highlighted ? kit_hex(0xffffff6e, true) : kit_hex(0xffffff46, true),
                      StrokeSide::Inside);
  painter.line(ImVec2(rect.Min.x + 2.5f, rect.Max.y - 2.5f), ImVec2(rect.Max.x - 2.5f, rect.Min.y + 2.5f), 1.0f,
               kit_hex(0xffffff5a, true));
}

// Prefers below, then above, and otherwise takes the place to the right. For a swatch from y 700
// to 720 in a viewport 800 high, a popup of 330 would end at 1056 below, so it goes above at 364.
ImVec2 swatch_popup_position(ImRect swatch, ImVec2 size, ImRect viewport) {
  constexpr float gap = 6.0f;
  auto fits = [&](ImVec2 p) {
    return p.x >= viewport.Min.x && p.y >= viewport.Min.y && p.x + size.x <= viewport.Max.x &&
           p.y + size.y <= viewport.Max.y;
  };
  ImVec2 const below(swatch.Min.x, swatch.Max.y + gap);
  if (fits(below)) return below;
  ImVec2 const above(swatch.Min.x, swatch.Min.y - gap - size.y);
  if (fits(above)) return above;
  return ImVec2(swatch.Max.x + gap, swatch.Min.y);
}

// Draws the popup's contents into the current window and reports this frame's choice; without one
// the default SwatchPick is returned. The reset button is evaluated last and so wins over a pick
// from the same frame.
SwatchPick colour_popup(SwatchColour colour, std::optional<std::string_view> reset_text) {
  SwatchPick pick;
  Painter const painter = Painter::current();
  auto swatch_row = [&](std::span<std::uint32_t const> colours, int first_id) {
    for (std::size_t i = 0; i < colours.size(); ++i) {
      if (i > 0) ImGui::SameLine(0.0f, 6.0f);
      Rgb const c = hex_rgb(colours[i]);
      // The rows start at 0, 100 and 108, so that the equally named swatches get different ids.
      ImGui::PushID(first_id + static_cast<int>(i));
      Response const r = allocate(ImVec2(20.0f, 20.0f), Sense::Click, "##swatch");
      ImGui::PopID();
      paint_swatch(painter, r.rect, c, r.hovered);
      if (colour && same_bytes(*colour, c)) {
        ImRect ring = r.rect;
        ring.Expand(2.0f);
        painter.rect_stroke(ring, 3.0f, 1.5f, kKitBright, StrokeSide::Outside);
      }
      if (r.clicked) pick = {SwatchPick::Kind::Picked, c};
    }
  };
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
  kit_label("Highlight", 11.0f, kKitHint);
  swatch_row(kHighlightColours, 0);
  kit_label("Categories", 11.0f, kKitHint);
  swatch_row(std::span(kCategoryColours).first(8), 100);
  swatch_row(std::span(kCategoryColours).subspan(8), 108);
  kit_label("Any colour", 11.0f, kKitHint);
  // Without a colour the picker starts at mid grey, which is reported only once the user changes
  // it.
  Rgb const start = colour.value_or(Rgb{0.5f, 0.5f, 0.5f});
  float rgb[3] = {start.r, start.g, start.b};
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  if (ImGui::ColorPicker3("##any", rgb, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview |
                                            ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
    pick = {SwatchPick::Kind::Picked, {rgb[0], rgb[1], rgb[2]}};
  if (reset_text) {
    KitButton b{std::string(*reset_text), true, false, ButtonStyle::Quiet, std::nullopt};
    if (kit_button(b).clicked) pick = {SwatchPick::Kind::Reset, {}};
  }
  ImGui::PopStyleVar();
  return pick;
}

// Needs the id that was given to swatch_picker, which stores the open state under it.
bool swatch_popup_open(ImGuiID id) { return kit_memory().GetBool(id, false); }

namespace {

// The last frame a colour popup was drawn on.
ImGuiID popup_frame_key() { return kit_id("swatch-popup-frame", 0); }

bool colour_popup_up() {
  // The default of -2 keeps the test below false even on frame 0, where the difference is 2.
  int const last = kit_memory().GetInt(popup_frame_key(), -2);
  // The previous frame counts too, because a swatch may ask before the open picker has run in this
  // frame.
  return ImGui::GetFrameCount() - last <= 1;
}

}  // namespace

void swatch_hover_text(Response const& response, std::string_view text) {
  // Holds the hint back while a popup is up, so it does not cover the colours.
  if (!colour_popup_up()) on_hover_text(response, text);
}

// The caller allocates the swatch and passes its response; painting, the open state and the popup
// happen here. The state is kept under id between frames, so the id must be stable and differ for
// each swatch.
SwatchPick swatch_picker(Response const& swatch, ImGuiID id, SwatchColour colour,
                         std::optional<std::string_view> reset_text) {
  ImGuiStorage& memory = kit_memory();
  bool open = memory.GetBool(id, false);
  if (swatch.clicked) open = !open;
  Painter const painter = Painter::current();
  paint_swatch(painter, swatch.rect, colour, open || swatch.hovered);
  SwatchPick pick;
  if (open) {
    ImRect ring = swatch.rect;
    ring.Expand(2.0f);
    painter.rect_stroke(ring, 3.0f, 2.0f, kit_hex(0xffffff28, true), StrokeSide::Outside);

    char name[32];
    // The id in the name gives each swatch its own popup window.
    ImFormatString(name, sizeof name, "##kit-swatch-popup-%08x", id);
    ImGuiWindow const* last = ImGui::FindWindowByName(name);
    // Placement needs a size before the window is laid out, so last frame's is used, and an
    // estimate the first time.
    ImVec2 const size = last ? last->Size : ImVec2(kSwatchPopupWidth, 330.0f);
    ImGuiViewport const* vp = ImGui::GetMainViewport();
    ImVec2 const pos = swatch_popup_position(swatch.rect, size, ImRect(vp->Pos, vp->Pos + vp->Size));
    ImGui::SetNextWindowPos(pos);
    // Fixes the width and leaves the height to the automatic resize.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kSwatchPopupWidth, 0.0f), ImVec2(kSwatchPopupWidth, FLT_MAX));
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove);
    // Repeated in each frame, so a window raised in the meantime does not cover the popup.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    pick = colour_popup(colour, reset_text);
    // Must be read before end_window, while the popup is still the current window.
    ImRect const popup_rect = ImGui::GetCurrentWindow()->Rect();
    end_window();
    // A press outside both the popup and the swatch closes it.
    ImVec2 const mouse = ImGui::GetIO().MousePos;
    // A press on the swatch is left out because its click already toggles the state above.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !popup_rect.Contains(mouse) &&
        !swatch.rect.Contains(mouse))
      open = false;
    // Picking leaves the popup open, so a drag in the colour field can go on; only a reset ends
    // it.
    if (pick.kind == SwatchPick::Kind::Reset) open = false;
  }
  memory.SetBool(id, open);
  // Stamped after the closing rules, so a popup that closes in this frame is not marked again.
  if (open) memory.SetInt(popup_frame_key(), ImGui::GetFrameCount());
  return pick;
}

Response colour_ramp(std::span<Rgb const> stops, float width, float height) {
  Response const r = allocate(ImVec2(width, height), Sense::Hover, "##ramp");
  // Without this, size() - 1 would wrap around for an empty span.
  if (stops.empty()) return r;
  constexpr int kColumns = 64;
  std::vector<ImVec2> pos;
  std::vector<ImU32> col;
  std::vector<std::uint32_t> idx;
  pos.reserve(2 * (kColumns + 1));
  col.reserve(2 * (kColumns + 1));
  idx.reserve(6 * kColumns);
  // The index of the last stop, used to map a position to its nearest stop: with 5 stops, column
  // 32 of 64 gives 0.5 * 4 = stop 2.
  float const last = static_cast<float>(stops.size() - 1);
  for (int i = 0; i <= kColumns; ++i) {
    float const f = static_cast<float>(i) / kColumns;
    std::size_t const stop =
        i == 0 ? 0 : std::min(stops.size() - 1, static_cast<std::size_t>(std::lround(f * last)));
    float const x = r.rect.Min.x + f * width;
    ImU32 const c = opaque(stops[stop]);
    // Each column edge adds a top and a bottom vertex in one colour, 130 in all, so the blend runs
    // only from left to right.
    pos.emplace_back(x, r.rect.Min.y), col.push_back(c);
    pos.emplace_back(x, r.rect.Max.y), col.push_back(c);
    if (i > 0) {
      // The first vertex of the previous edge. Here a and a + 1 are the left top and bottom, a + 2
      // and a + 3 the right ones, and the six indices form two triangles.
      std::uint32_t const a = static_cast<std::uint32_t>(2 * (i - 1));
      for (std::uint32_t k : {a, a + 1, a + 2, a + 1, a + 3, a + 2}) idx.push_back(k);
    }
  }
  Painter::current().clipped(r.rect).mesh(pos, col, idx);
  return r;
}

Response kit_toggle_switch(bool& value) {
  Response r = allocate(ImVec2(24.0f, 14.0f), Sense::Click, ImGui::GetID(&value));
  // Flipped before animate_bool is called, so the animation heads for the new value at once.
  if (r.clicked) {
    value = !value;
    r.changed = true;
  }
  // Together with the next line an ease-out curve: halfway through, x is -0.5 and t is already
  // 0.875.
  float const x = animate_bool(r.id, value) - 1.0f;
  float const t = x * x * x + 1.0f;
  Painter const painter = Painter::current();
  if (!painter.visible(r.rect)) return r;
  float const c0 = r.hovered ? 41.0f : 31.0f;
  // Colour and alpha are premultiplied. Off, both equal c0, a faint white that is stronger on
  // hover; on, they reach 237 and 255, an opaque light grey.
  auto const c = static_cast<std::uint8_t>(std::lround(c0 * (1.0f - t) + 237.0f * t));
  auto const a = static_cast<std::uint8_t>(std::lround(c0 * (1.0f - t) + 255.0f * t));
  painter.rect_filled(r.rect, 7.0f, straight_from_premultiplied(c, c, c, a));
  // The centre stays 7 from either end, half the switch's height, so the knob travels 10 points of
  // the 24.
  float const kx = (r.rect.Min.x + 7.0f) * (1.0f - t) + (r.rect.Max.x - 7.0f) * t;
  auto const grey = static_cast<std::uint8_t>(std::lround(140.0f * (1.0f - t)));
  painter.circle_filled(ImVec2(kx, r.rect.GetCenter().y), 5.0f, kit_rgba(grey, grey, grey));
  return r;
}

Response kit_spinner(float size) {
  Response const r = allocate(ImVec2(size, size), Sense::Hover, "##spinner");
  // The picture depends on the clock alone, so without a request it could stand still until the
  // next input.
  request_repaint();
  ImVec2 const c = r.rect.GetCenter();
  float const radius = size * 0.5f - 1.2f;
  Painter const painter = Painter::current();
  painter.circle_stroke(c, radius, 1.8f, kit_hex(0xffffff30, true));
  float const a0 = static_cast<float>(5.0 * ImGui::GetTime());
  auto const pts = lists::spinner_points(0, 16, a0, {c.x, c.y}, radius);
  std::vector<ImVec2> line;
  line.reserve(pts.size());
  for (auto p : pts) line.emplace_back(p.x, p.y);
  painter.polyline(line, 1.8f, kKitBright);
  return r;
}

Response kit_progress_bar(std::optional<float> fraction, float width) {
  Response const r = allocate(ImVec2(width, 6.0f), Sense::Hover, "##progress");
  float const cy = r.rect.GetCenter().y;
  float const left = r.rect.Min.x;
  Painter const painter = Painter::current();
  painter.rect_filled(ImRect(left, cy - 1.0f, r.rect.Max.x, cy + 1.0f), 1.0f, kit_hex(0xffffff1f, true));
  float from = left, to = left;
  if (fraction) {
    // std::clamp would pass NaN through, so it is turned into an empty bar first.
    float const f = std::isnan(*fraction) ? 0.0f : std::clamp(*fraction, 0.0f, 1.0f);
    to = left + f * width;
  } else {
    request_repaint();
    // The fractional part of 0.8 times the seconds, so one sweep lasts 1.25 seconds.
    double const p = 0.8 * ImGui::GetTime() - std::floor(0.8 * ImGui::GetTime());
    // Runs to 1.3 so that a segment 0.3 wide can leave fully at the right. At p = 0.5 it covers
    // 0.35 to 0.65, at p = 0.9 only 0.87 to 1.
    float const k = static_cast<float>(1.3 * p);
    from = left + width * std::max(k - 0.3f, 0.0f);
    to = left + width * std::min(k, 1.0f);
  }
  // A fraction of 0 paints no fill at all.
  if (to > from) painter.rect_filled(ImRect(from, cy - 1.0f, to, cy + 1.0f), 1.0f, kKitBright);
  return r;
}

bool string_input(char const* id, char const* hint, std::string& text) {
  if (text.capacity() < 16) text.reserve(16);
  // The size counts the terminating null, so a capacity of 31 is passed as 32. Text beyond that
  // goes through text_input_resize, which reaches the string by the last argument.
  return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                  text_input_resize, &text);
}

}  // namespace orbel::app
