// The CPU side of the canvas shader's colour and size rules, so that
// overlays, exports and queries draw a node exactly as the canvas does
// (except that the shader rounds palette halves to even).

#include "render/columns.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/numeric.hpp"

namespace orbel::render {

namespace {

constexpr float kGreyFactor = 0.55f;
constexpr float kAlphaFade = 0.7f;
constexpr std::array<float, 3> kLuma{0.2126f, 0.7152f, 0.0722f};

Rgba mapped_color(StyleMapping const& mapping, std::uint32_t v) {
  if (!mapping.color_t || v >= mapping.color_t->size() || mapping.palette.empty()) return kNullColor;
  float const t = (*mapping.color_t)[v];
  if (t != t) return kNullColor;
  auto const entry = core::saturating_round<std::size_t>(std::clamp(t, 0.0f, 1.0f) * 255.0f);
  return mapping.palette[std::min(mapping.palette.size() - 1, entry)];
}

// The mark slot of node v, or null when v is unmarked (or its byte names no
// slot, which the marks never produce).
MarkSlot const* mark_slot_of(StyleMapping const& mapping, std::uint32_t v) {
  if (!mapping.mark_of || v >= mapping.mark_of->size()) return nullptr;
  std::uint8_t const k = (*mapping.mark_of)[v];
  if (k == 0 || k > mapping.mark_slots.size()) return nullptr;
  return &mapping.mark_slots[k - 1];
}

}  // namespace

Rgba node_color_at(StyleMapping const& mapping, std::uint32_t v) {
  if (MarkSlot const* slot = mark_slot_of(mapping, v)) return slot->has_color ? slot->color : mapped_color(mapping, v);
  Rgba c = mapped_color(mapping, v);
  float const d = mapping.unmarked_dim.load();
  if (d > 0) {
    float const g = kGreyFactor * (kLuma[0] * c[0] + kLuma[1] * c[1] + kLuma[2] * c[2]);
    for (int i = 0; i < 3; ++i) c[i] += d * (g - c[i]);
    c[3] *= 1 - kAlphaFade * d;
  }
  return c;
}

float node_diameter_at(StyleMapping const& mapping, std::uint32_t v, float base_px, float min_px, float max_px) {
  float diameter = base_px;
  if (mapping.size_t && v < mapping.size_t->size()) {
    float const s = (*mapping.size_t)[v];
    if (s == s)
      diameter = std::sqrt(min_px * min_px + std::clamp(s, 0.0f, 1.0f) * (max_px * max_px - min_px * min_px));
  }
  if (MarkSlot const* slot = mark_slot_of(mapping, v)) diameter *= slot->size_factor;
  return diameter;
}

std::string category_label(CategoryInfo const& info, std::uint32_t code) {
  if (code < info.labels.size()) return info.labels[code];
  return fmt::format("#{}", code);
}

std::optional<std::uint32_t> category_slot(CategorySlots const& kept, CategorySlots const& extra, std::uint32_t code) {
  if (code == kNoCategory) return std::nullopt;
  if (auto it = kept.find(code); it != kept.end()) return it->second;
  if (auto it = extra.find(code); it != extra.end()) return it->second;
  return kOtherSlot;
}

std::array<Rgba, kPaletteUniformEntries> build_palette_uniform(StyleMapping const& mapping) {
  std::array<Rgba, kPaletteUniformEntries> out;
  for (std::size_t i = 0; i < kRampSize; ++i) out[i] = i < mapping.palette.size() ? mapping.palette[i] : kEmptyGroupColor;
  for (std::size_t i = 0; i < kMarkSlotsUploaded; ++i) {
    MarkSlot const* slot = i < mapping.mark_slots.size() ? &mapping.mark_slots[i] : nullptr;
    out[kRampSize + i] = slot && slot->has_color ? slot->color : Rgba{0, 0, 0, 0};
    out[kRampSize + kMarkSlotsUploaded + i] = Rgba{slot ? slot->size_factor : 1.0f, 0, 0, 0};
  }
  return out;
}

}  // namespace orbel::render
