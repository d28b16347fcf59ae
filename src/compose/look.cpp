/*
 * Serves a look's animatable values, its presets and its checks from two constant tables. Enum
 * values index the tables directly, and a parameter row points at the Look field it stands for, so
 * naming, reading, clamping and reporting share one row. Reading a look text refuses numbers that
 * are not finite but keeps those out of range. Clamping happens on a copy in drawn_look, and
 * look_drawn_otherwise compares that copy with the original to word its notes.
 */
#include "compose/look.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace orbel::compose {

namespace {

// The member pointer lets one loop read and write the values without a switch over LookParam.
struct ParamRow {
  std::string_view name;
  float Look::*field;
  LookParamRange range;
};

// Rows must stand in the order of LookParam, because row() uses the enum value as the index and
// find_look_param turns an index back into the enum. A swapped pair would still compile and
// quietly set the wrong field.
constexpr std::array<ParamRow, kLookParamCount> kParams{{
    {"node-scale", &Look::node_scale, {0.0f, 20.0f}},
    {"node-shading", &Look::node_shading, {0.0f, 1.0f}},
    {"node-glow", &Look::node_glow, {0.0f, 8.0f}},
    {"edge-width", &Look::edge_width, {0.05f, 20.0f}},
    {"edge-alpha", &Look::edge_opacity, {0.0f, 1.0f}},
    {"curvature", &Look::curvature, {-1.0f, 1.0f}},
    {"gradient", &Look::gradient, {0.0f, 1.0f}},
    {"edge-glow", &Look::edge_glow, {0.0f, 8.0f}},
    {"glow-radius", &Look::glow_radius, {1.0f, 400.0f}},
    {"bloom", &Look::bloom, {0.0f, 8.0f}},
    {"exposure", &Look::exposure, {-6.0f, 6.0f}},
    {"twinkle", &Look::twinkle, {0.0f, 8.0f}},
    {"pulses", &Look::pulses, {0.0f, 8.0f}},
    {"pulse-speed", &Look::pulse_speed, {0.0f, 5000.0f}},
}};

struct PresetRow {
  std::string_view name;
  std::string_view label;
  float node_shading, node_glow, edge_width, edge_opacity, curvature, edge_glow, glow_radius, bloom;
};

// Same rule as kParams: the order is that of LookPreset.
constexpr std::array<PresetRow, 3> kPresets{{
    {"ink", "Restrained ink", 0.3f, 0.0f, 0.7f, 0.3f, 0.12f, 0.0f, 24.0f, 0.0f},
    {"soft-glow", "Soft glow", 0.6f, 0.5f, 0.9f, 0.25f, 0.15f, 0.1f, 24.0f, 0.5f},
    {"luminous", "Luminous edges", 0.8f, 0.9f, 1.1f, 0.35f, 0.2f, 0.6f, 36.0f, 1.0f},
}};

ParamRow const& row(LookParam p) { return kParams[static_cast<std::size_t>(p)]; }
PresetRow const& row(LookPreset p) { return kPresets[static_cast<std::size_t>(p)]; }

}  // namespace

std::string_view look_param_name(LookParam param) { return row(param).name; }
LookParamRange look_param_range(LookParam param) { return row(param).range; }

std::optional<LookParam> find_look_param(std::string_view name) {
  for (std::size_t i = 0; i < kParams.size(); ++i)
    if (kParams[i].name == name) return static_cast<LookParam>(i);
  return std::nullopt;
}

float look_param_value(Look const& look, LookParam param) { return look.*(row(param).field); }

void set_look_param(LookParam param, Look& look, float value) {
  ParamRow const& r = row(param);
  // Both comparisons are false for NaN, which is why it passes through unchanged, while an
  // infinity ends at the nearer bound.
  if (value < r.range.min) value = r.range.min;
  else if (value > r.range.max) value = r.range.max;
  look.*(r.field) = value;
}

Look drawn_look(Look look) {
  for (std::size_t i = 0; i < kParams.size(); ++i)
    set_look_param(static_cast<LookParam>(i), look, look.*(kParams[i].field));
  return look;
}

std::vector<std::string> look_drawn_otherwise(Look const& look) {
  std::vector<std::string> notes;
  Look const drawn = drawn_look(look);
  for (ParamRow const& r : kParams) {
    float const written = look.*(r.field), shown = drawn.*(r.field);
    // NaN never equals itself, so without the second test an unclamped NaN would be reported as
    // changed.
    if (written == shown || std::isnan(written)) continue;
    // The key as the document writes it: the field's name.
    std::string key(r.name);
    // "glow-radius" becomes "glow_radius"; edge-alpha is the one name this does not turn into its
    // field's key, hence the next line.
    std::replace(key.begin(), key.end(), '-', '_');
    if (r.field == &Look::edge_opacity) key = "edge_opacity";
    notes.push_back(fmt::format("`look.{}` {}: {} runs from {} to {}, so it is drawn at {}", key, written, r.name,
                                r.range.min, r.range.max, shown));
  }
  return notes;
}

std::string_view look_preset_name(LookPreset preset) { return row(preset).name; }
std::string_view look_preset_label(LookPreset preset) { return row(preset).label; }

std::optional<LookPreset> find_look_preset(std::string_view name) {
  for (LookPreset p : kLookPresets)
    if (row(p).name == name) return p;
  return std::nullopt;
}

void apply_look_preset(LookPreset preset, Look& look) {
  PresetRow const& r = row(preset);
  // The fields are written without set_look_param, so new table rows have to respect the ranges in
  // kParams themselves.
  look.preset = std::string(r.name);
  look.node_shading = r.node_shading;
  look.node_glow = r.node_glow;
  look.edge_width = r.edge_width;
  look.edge_opacity = r.edge_opacity;
  look.curvature = r.curvature;
  look.edge_glow = r.edge_glow;
  look.glow_radius = r.glow_radius;
  look.bloom = r.bloom;
  // These four are the same for each preset and therefore have no column in PresetRow.
  look.gradient = 1.0f;
  look.exposure = 0.0f;
  look.twinkle = 0.0f;
  look.pulses = 0.0f;
}

bool look_shows_preset(Look const& look, LookPreset preset) { return look.preset == row(preset).name; }

Look default_look() { return Look{}; }

std::optional<std::string> look_value_problem(Look const& look) {
  // Every number of a look, by its key in the file.
  std::pair<std::string_view, float> const values[] = {
      {"background", look.background[0]},    {"background", look.background[1]},
      {"background", look.background[2]},    {"node_scale", look.node_scale},
      {"node_shading", look.node_shading},   {"node_glow", look.node_glow},
      {"zoom_scaling", look.zoom_scaling},   {"edge_width", look.edge_width},
      {"edge_opacity", look.edge_opacity},   {"curvature", look.curvature},
      {"gradient", look.gradient},           {"edge_glow", look.edge_glow},
      {"glow_radius", look.glow_radius},     {"bloom", look.bloom},
      {"exposure", look.exposure},           {"twinkle", look.twinkle},
      {"twinkle_rate", look.twinkle_rate},   {"pulses", look.pulses},
      {"pulse_speed", look.pulse_speed},     {"pulse_spacing", look.pulse_spacing},
      {"pulse_share", look.pulse_share},
  };
  // This covers fields without a LookParam too, such as zoom_scaling and pulse_share, which
  // drawn_look does not clamp.
  for (auto const& [key, value] : values)
    if (!std::isfinite(value))
      return fmt::format("look value `{}` is past the range of a 32-bit float (at most ±3.4028235e38)", key);
  return std::nullopt;
}

json::Result<Look> read_look_text(std::string_view text) {
  auto look = json::read<Look>(text);
  if (!look) return look;
  // Runs only on a text that parsed; a parse error is returned above as it came.
  if (auto problem = look_value_problem(*look)) return std::unexpected(json::JsonError{std::move(*problem)});
  return look;
}

}  // namespace orbel::compose
