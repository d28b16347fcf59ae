#pragma once
// The widget kit: immediate-mode controls drawn into the current window.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/kit/facade.hpp"
#include "app/kit/icons.hpp"

namespace orbel::app {

enum class ButtonStyle : std::uint8_t { Primary = 0, Secondary = 1, Quiet = 2 };

struct KitButton {
  std::string text;
  bool compact = false;
  bool fill_width = false;
  ButtonStyle style = ButtonStyle::Primary;
  std::optional<IconKind> icon;
};

struct Rgb {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  bool operator==(Rgb const&) const = default;
};
using SwatchColour = std::optional<Rgb>;

struct SwatchPick {
  enum class Kind : std::uint8_t { None, Picked, Reset };
  Kind kind = Kind::None;
  Rgb colour;  // with Picked
  bool operator==(SwatchPick const&) const = default;
};

Response kit_button(KitButton const& button);
// The width kit_button allocates for `button` in the current window.
float kit_button_width(KitButton const& button);
Response icon_button(IconKind icon, bool active, std::string_view tooltip);
Response search_field(std::string& text, std::string_view hint, float width);
Response tag_chip(std::string_view text);
// The toolkit's text field over a std::string that grows as the user types
// (an empty hint shows none); true when the text changed.
bool string_input(char const* id, char const* hint, std::string& text);
void paint_swatch(Painter const& painter, ImRect rect, SwatchColour colour, bool highlighted);
// Paints the swatch the caller allocated and runs its colour popup; the open
// flag lives in the kit's memory under `id`.
SwatchPick swatch_picker(Response const& swatch, ImGuiID id, SwatchColour colour,
                         std::optional<std::string_view> reset_text);
// Whether the colour popup of the swatch under `id` is open: a swatch's hover
// text waits while it is, so that it never covers the popup's first heading.
bool swatch_popup_open(ImGuiID id);
// A hover text of a swatch or of a row that holds one: shown only while no
// colour popup is up (open on this frame or the last, so that rows drawn
// before the swatch whose popup is open wait too), since a tooltip follows
// the pointer and would be drawn over the popup.
void swatch_hover_text(Response const& response, std::string_view text);
// The colour popup's body, drawn in the current window.
SwatchPick colour_popup(SwatchColour colour, std::optional<std::string_view> reset_text);
// Where the popup of a swatch goes: below, else above (left edges aligned),
// else to the right (top edges aligned); the first that fits the viewport.
ImVec2 swatch_popup_position(ImRect swatch, ImVec2 popup_size, ImRect viewport);
inline constexpr float kSwatchPopupWidth = 214.0f;

Response colour_ramp(std::span<Rgb const> stops, float width, float height);
Response kit_toggle_switch(bool& value);
Response kit_spinner(float size);
Response kit_progress_bar(std::optional<float> fraction, float width);

}  // namespace orbel::app
