#pragma once
// A composition's look: the 14 animatable values (`LookParam`) with their
// script names and closed ranges, the setter that clamps to them, the three
// presets, and the reader of a look given as its own JSON text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::compose {

using viewmodel::Look;

// In the order of their fields in Look; the code is also the timeline's
// track kind of the value.
enum class LookParam : std::uint8_t {
  NodeScale,
  NodeShading,
  NodeGlow,
  EdgeWidth,
  EdgeAlpha,  // writes edge_opacity
  Curvature,
  Gradient,
  EdgeGlow,
  GlowRadius,
  Bloom,
  Exposure,
  Twinkle,
  Pulses,
  PulseSpeed,
};
inline constexpr std::size_t kLookParamCount = 14;

struct LookParamRange {
  float min = 0.0f;
  float max = 0.0f;
};

// "node-scale", ..., "edge-alpha", ..., "pulse-speed".
std::string_view look_param_name(LookParam param);
LookParamRange look_param_range(LookParam param);
// Exact, case-sensitive match of the whole script word.
std::optional<LookParam> find_look_param(std::string_view name);
// The member's current value (its field).
float look_param_value(Look const& look, LookParam param);
// Stores `value` clamped to the member's range; nothing else changes, the
// preset name included. A value that is not a number is stored as it is.
void set_look_param(LookParam param, Look& look, float value);

// The look as it is drawn: every animatable value passed through
// set_look_param. A composition or a look file keeps what it was given (a
// look file is read without clamping); every frame is drawn from this.
Look drawn_look(Look look);

// The animatable values drawn otherwise than written, in field order, in the
// words of the notes on a composition: "`look.glow_radius` 1e+30:
// glow-radius runs from 1 to 400, so it is drawn at 400".
std::vector<std::string> look_drawn_otherwise(Look const& look);

enum class LookPreset : std::uint8_t { Ink, SoftGlow, Luminous };
inline constexpr std::array<LookPreset, 3> kLookPresets{LookPreset::Ink, LookPreset::SoftGlow, LookPreset::Luminous};

// "ink", "soft-glow", "luminous".
std::string_view look_preset_name(LookPreset preset);
// "Restrained ink", "Soft glow", "Luminous edges".
std::string_view look_preset_label(LookPreset preset);
// Exact, case-sensitive match of the whole name.
std::optional<LookPreset> find_look_preset(std::string_view name);
// Sets the preset's name and its twelve values; background, the switches,
// node_scale, zoom_scaling and the twinkle and pulse shape values stay.
void apply_look_preset(LookPreset preset, Look& look);
// The look shows the preset when its name matches.
bool look_shows_preset(Look const& look, LookPreset preset);

// The soft-glow preset with a black background, both switches on and the
// remaining values at their defaults.
Look default_look();

// A look given as a JSON text of its own (a look file): keys in any order,
// missing keys from the default look, unknown keys skipped, values not
// clamped; a repeated key fails with "duplicate field `{}`". The error
// carries the position. A number past the 32-bit float range fails with
// look_value_problem's text: it would be drawn as infinity and saved as null,
// which no reader takes back.
json::Result<Look> read_look_text(std::string_view text);

// "look value `{}` is past the range of a 32-bit float (at most
// ±3.4028235e38)" for the first member (by its key) that is infinite or not a
// number; none when every value is finite.
std::optional<std::string> look_value_problem(Look const& look);

}  // namespace orbel::compose
