// The CPU side of the canvas shader's colour and size rules, so that
// overlays, exports and queries draw a node exactly as the canvas does
// (except that the shader rounds palette halves to even).

#include "render/columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "render/classify.hpp"
#include "render/scene.hpp"
#include "render/source.hpp"
#include "store/dataset.hpp"

namespace orbel::render {

namespace {

// Turns a style and a scene into a StyleMapping, then answers what colour and diameter one node
// gets from it. map_style loads the colour and size values, resolve_color_mapping fills palette,
// per-node positions, group colours and legend, and apply_marks comes last because it overwrites
// the uniform palette and adds to the legend notes. A node's colour travels as a position t whose
// rounded t x 255 is a palette entry, with NaN standing for missing. Parallel folds cut the input
// into pieces by its length alone and merge the partial results in piece order.
constexpr float kGreyFactor = 0.55f;
constexpr float kAlphaFade = 0.7f;
constexpr std::array<float, 3> kLuma{0.2126f, 0.7152f, 0.0722f};

// Reads the node's position and picks palette entry round(t x 255), so t = 0.5 gives 127.5 and
// entry 128. A missing column, a node beyond its end, an empty palette and a NaN position all end
// in kNullColor. The clamp matters because Quantile positions may exceed 1, and the last min keeps
// a short palette in bounds.
Rgba mapped_color(StyleMapping const& mapping, std::uint32_t v) {
  if (!mapping.color_t || v >= mapping.color_t->size() || mapping.palette.empty()) return kNullColor;
  float const t = (*mapping.color_t)[v];
  // NaN is the one value unequal to itself; it has to be caught before the clamp and the rounding,
  // which have no entry for it.
  if (t != t) return kNullColor;
  auto const entry = core::saturating_round<std::size_t>(std::clamp(t, 0.0f, 1.0f) * 255.0f);
  return mapping.palette[std::min(mapping.palette.size() - 1, entry)];
}

}  // namespace

// Marks are stored as one byte per node: 0 means unmarked and k means mark_slots[k - 1].
// apply_marks leaves the column empty when no visible mark claims a node, so the bounds test here
// also covers that case and yields nullptr. Callers must test the pointer.
MarkSlot const* mark_slot_of(StyleMapping const& mapping, std::uint32_t v) {
  if (!mapping.mark_of || v >= mapping.mark_of->size()) return nullptr;
  std::uint8_t const k = (*mapping.mark_of)[v];
  if (k == 0 || k > mapping.mark_slots.size()) return nullptr;
  return &mapping.mark_slots[k - 1];
}

// A marked node takes its mark's colour, or its mapped colour when the mark has none, and is not
// dimmed in either case. Only unmarked nodes reach the fade below.
Rgba node_color_at(StyleMapping const& mapping, std::uint32_t v) {
  if (MarkSlot const* slot = mark_slot_of(mapping, v)) return slot->has_color ? slot->color : mapped_color(mapping, v);
  Rgba c = mapped_color(mapping, v);
  float const d = mapping.unmarked_dim.load();
  // The fade moves the colour towards a darkened grey of its own luminance and lowers alpha. White
  // at d = 0.5 has g = 0.55, so the channels become 1 + 0.5 x (0.55 - 1) = 0.775 and an alpha of 1
  // becomes 0.65. g is computed before the loop because the loop overwrites the channels it is
  // made from.
  if (d > 0) {
    float const g = kGreyFactor * (kLuma[0] * c[0] + kLuma[1] * c[1] + kLuma[2] * c[2]);
    for (int i = 0; i < 3; ++i) c[i] += d * (g - c[i]);
    c[3] *= 1 - kAlphaFade * d;
  }
  return c;
}

// Interpolates the square of the diameter, so that drawn area rather than width grows linearly
// with the position: with min_px 2, max_px 10 and s = 0.5 the result is sqrt(4 + 0.5 x 96), about
// 7.2. A missing or NaN position keeps base_px.
float node_diameter_at(StyleMapping const& mapping, std::uint32_t v, float base_px, float min_px, float max_px) {
  float diameter = base_px;
  if (mapping.size_t && v < mapping.size_t->size()) {
    float const s = (*mapping.size_t)[v];
    if (s == s)
      diameter = std::sqrt(min_px * min_px + std::clamp(s, 0.0f, 1.0f) * (max_px * max_px - min_px * min_px));
  }
  // The mark's factor comes after the interpolation and also scales base_px, so a marked node may
  // end up outside min_px ... max_px.
  if (MarkSlot const* slot = mark_slot_of(mapping, v)) diameter *= slot->size_factor;
  return diameter;
}

// Codes without a label show as their number, such as "#7"; categorical_mapping builds its legend
// labels by the same rule.
std::string category_label(CategoryInfo const& info, std::uint32_t code) {
  if (code < info.labels.size()) return info.labels[code];
  return fmt::format("#{}", code);
}

// Returns none only for kNoCategory; a code found in neither map gets kOtherSlot. Callers that
// have ruled out kNoCategory may therefore dereference the result directly.
std::optional<std::uint32_t> category_slot(CategorySlots const& kept, CategorySlots const& extra, std::uint32_t code) {
  if (code == kNoCategory) return std::nullopt;
  if (auto it = kept.find(code); it != kept.end()) return it->second;
  if (auto it = extra.find(code); it != extra.end()) return it->second;
  return kOtherSlot;
}

// Lays out three runs: kRampSize palette colours, then kMarkSlotsUploaded mark colours, then as
// many size factors held in the first component. A mark without a colour is written with alpha 0,
// and an unused slot gets size factor 1, which leaves a diameter unchanged. The order and the run
// lengths are a contract with whoever indexes the array.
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

// ---- mapping a style onto a scene -------------------------------------------

namespace orbel::render {

namespace {

// Doubles as the grain of the parallel loops and, through piece_count, the smallest average piece
// of a fold: 1,000,000 values make 1,000,000 / 65,536 = 15 pieces, and anything below 131,072
// makes one.
constexpr std::size_t kGrain = 1 << 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
// Stands for "no category" in the byte-sized slot arrays, so real slots have to stay below 255.
constexpr std::size_t kNoSlot = 0xFF;

// The scene's index; an empty one for a scene built without.
SpatialIndex const& index_of(Scene const& scene) {
  // A function-local static, so that the returned reference stays valid after the call. With no
  // cells and no order entries, the group colour loops simply do nothing.
  static SpatialIndex const none{};
  return scene.spatial ? *scene.spatial : none;
}

// Pieces of a per-node fold: a function of the length only, so partial
// results are combined in the same order for any thread count.
std::size_t piece_count(std::size_t n) { return std::clamp<std::size_t>(n / kGrain, 1, 1024); }

// Palette entry of a position: nearest(t x 255), t clamped at 0, at most 255.
std::size_t ramp_slot(double t) {
  // The upper bound is needed because a position can exceed 1: a Quantile value above the last of
  // 101 points gets 101 / 100 = 1.01, which would round to entry 258. NaN passes through std::max
  // unchanged, so callers skip it first.
  return static_cast<std::size_t>(std::min<std::int64_t>(core::saturating_round<std::int64_t>(std::max(t, 0.0) * 255.0), 255));
}

// Where neighbouring palette entries are unrelated colours (the categorical
// palette's, a class's own colour), a position must name its entry for every
// drawer alike: the canvas shader rounds t x 255 with halves to even, the CPU
// drawers with halves away from zero, and a position such as 0.3 (76.5 in
// f32) falls on such a half. Each position becomes its entry's centre
// (entry / 255) as the CPU drawers pick that entry, where both rules agree.
void to_entry_centres(std::vector<float>& t) {
  core::parallel_for(0, t.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      if (t[i] != t[i]) continue;
      auto const entry = core::saturating_round<std::uint32_t>(std::clamp(t[i], 0.0f, 1.0f) * 255.0f);
      t[i] = float(std::min(entry, 255u)) / 255.0f;
    }
  });
}

// Red sits in the lowest byte and alpha in the highest. apply_cvd relies on this being the inverse
// layout of pack_color_rgba8.
Rgba unpack_rgba8(std::uint32_t c) {
  return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
          float(c >> 24) / 255.0f};
}

Rgba opaque(Rgb c) { return {c[0], c[1], c[2], 1.0f}; }

// Smallest and largest finite values (only those > 0 when `positive`); none
// when no value qualifies.
std::optional<std::pair<double, double>> finite_range(std::span<double const> values, bool positive) {
  std::size_t const pieces = piece_count(values.size());
  // Infinities the wrong way round are the neutral start of a min/max fold: a piece with no
  // qualifying value leaves them as they are and does not affect the merge.
  std::vector<std::pair<double, double>> part(pieces, {std::numeric_limits<double>::infinity(),
                                                       -std::numeric_limits<double>::infinity()});
  core::parallel_pieces(values.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    auto [a, b] = part[p];
    for (std::size_t i = lo; i < hi; ++i) {
      double const v = values[i];
      if (!std::isfinite(v) || (positive && v <= 0)) continue;
      a = std::min(a, v);
      b = std::max(b, v);
    }
    part[p] = {a, b};
  });
  auto out = part[0];
  for (auto const& [a, b] : part) out = {std::min(out.first, a), std::max(out.second, b)};
  // The minimum still exceeds the maximum only if no piece found a value. A single distinct value
  // gives equal ends and is returned as a range of width zero.
  if (out.first > out.second) return std::nullopt;
  return out;
}

// scale_position answers none for a non-finite value or where the scale is undefined, and this
// becomes NaN. With a Sqrt scale and a domain starting below zero that holds for every value, so
// the whole column comes out as missing.
std::vector<float> positions_of(std::span<double const> values, ScaleKind scale, std::pair<double, double> domain,
                                std::span<double const> points) {
  std::vector<float> out(values.size());
  core::parallel_for(0, values.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) out[i] = scale_position(scale, domain, points, values[i]).value_or(kNaNf);
  });
  return out;
}

std::string_view scale_name(ScaleKind s) {
  switch (s) {
    case ScaleKind::Linear: return "Linear";
    case ScaleKind::Log: return "Log";
    case ScaleKind::Sqrt: return "Sqrt";
    case ScaleKind::Quantile: return "Quantile";
    case ScaleKind::Auto: break;
  }
  return "Linear";
}

// Adds the result of t != t, which is 1 for NaN and 0 otherwise. Each piece counts in a local
// variable and stores once, so threads don't keep writing to neighbouring elements of part.
std::uint64_t count_nan(std::span<float const> t) {
  std::size_t const pieces = piece_count(t.size());
  std::vector<std::uint64_t> part(pieces, 0);
  core::parallel_pieces(t.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::uint64_t n = 0;
    for (std::size_t i = lo; i < hi; ++i) n += t[i] != t[i];
    part[p] = n;
  });
  std::uint64_t n = 0;
  for (auto v : part) n += v;
  return n;
}

// Calls f(cell) for every leaf cell, in parallel.
template <class F>
void for_each_leaf(SpatialIndex const& index, F&& f) {
  core::parallel_for(0, index.cells.size(), 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c)
      if (index.cells[c].is_leaf()) f(c);
  });
}

// Group colours of a numeric mapping: leaf values from their members, then
// one reverse pass (children follow their parent in cell order).
std::vector<std::uint32_t> numeric_cell_colors(SpatialIndex const& index, std::span<float const> color_t,
                                               GroupRule rule, std::optional<std::size_t> class_count,
                                               std::vector<Rgba> const& palette) {
  std::size_t const cells = index.cells.size();
  // k is a place in the index's node order, not a node number; order[k] translates it. A node
  // beyond the colour column counts as missing instead of being read out of bounds.
  auto member_t = [&](std::uint32_t k) {
    std::uint32_t const v = index.order[k];
    return v < color_t.size() ? color_t[v] : kNaNf;
  };
  // Cells that never receive a value stay NaN and keep kEmptyGroupPacked in the output.
  std::vector<double> value(cells, kNaN);
  if (rule == GroupRule::Max) {
    std::vector<double> best(cells, -std::numeric_limits<double>::infinity());
    for_each_leaf(index, [&](std::size_t c) {
      for (std::uint32_t k = index.cells[c].node_start; k < index.cells[c].node_end; ++k)
        if (float t = member_t(k); t == t) best[c] = std::max(best[c], double(t));
    });
    // Walking from the last cell to the first means that a cell's children are finished when the
    // cell reads them. Going forwards would merge values the children have not yet gathered.
    for (std::size_t c = cells; c-- > 0;) {
      for (std::uint32_t ch : index.cells[c].children)
        if (ch != kNoCell && best[ch] == best[ch]) best[c] = std::max(best[c], best[ch]);
      if (std::isfinite(best[c])) value[c] = best[c];
    }
  } else {
    // Keeps sums and counts rather than means, so a parent is weighted by members: a child with
    // one member at 1.0 and a child with three at 0.0 give 0.25, where averaging the two means
    // would give 0.5.
    std::vector<std::uint64_t> count(cells, 0);
    std::vector<double> sum(cells, 0.0);
    for_each_leaf(index, [&](std::size_t c) {
      for (std::uint32_t k = index.cells[c].node_start; k < index.cells[c].node_end; ++k)
        if (float t = member_t(k); t == t) {
          ++count[c];
          sum[c] += t;
        }
    });
    for (std::size_t c = cells; c-- > 0;) {
      for (std::uint32_t ch : index.cells[c].children)
        if (ch != kNoCell) {
          count[c] += count[ch];
          sum[c] += sum[ch];
        }
      if (count[c] > 0) value[c] = sum[c] / double(count[c]);
    }
  }
  std::vector<std::uint32_t> out(cells, kEmptyGroupPacked);
  for (std::size_t c = 0; c < cells; ++c) {
    double v = value[c];
    if (v != v) continue;
    // A mean of class positions can fall between classes, so it is snapped to the nearest one.
    // With two breaks the classes lie at 0, 0.5 and 1: a mean of 0.6 becomes round(1.2) / 2 = 0.5.
    // With no breaks there is a single class at 0.5 and nothing to snap; the test also avoids
    // dividing by zero.
    if (class_count && *class_count > 0) {
      double const nb = double(*class_count);
      v = double(core::saturating_round<std::int64_t>(v * nb)) / nb;
    }
    out[c] = pack_color_rgba8(palette[ramp_slot(v)]);
  }
  return out;
}

// Fills the mapping in a fixed order: scale, domain, quantile table and breaks first, then the
// positions built from them, then the palette with its class colours, and last the legend rows and
// group colours that read that palette. `values` must hold one entry per node;
// resolve_color_mapping fits the length beforehand.
void numeric_mapping(StyleMapping& m, std::span<double const> values, std::string const& title,
                     ColorMap const& map, SpatialIndex const& index) {
  Legend& legend = m.legend;
  // 1. scale
  ScaleKind scale = map.scale;
  if (scale == ScaleKind::Auto) {
    scale = suggest_scale(values);
    std::string_view const why = scale == ScaleKind::Log    ? "log (heavy-tailed values)"
                                 : scale == ScaleKind::Sqrt ? "sqrt (skewed values)"
                                                            : "linear";
    legend.notes.push_back(fmt::format("scale chosen automatically: {}", why));
  }
  // 2. domain; 5. statistics
  ValueStats const stats = value_stats(values);
  // The smallest and largest finite values (those > 0 for Log) are the statistics' own.
  std::pair<double, double> domain{0.0, 1.0};
  // A domain from the style wins over the data. For Log the lower end is the smallest positive
  // value, since ln is undefined at and below zero. Without a usable value the domain stays 0 ...
  // 1; under Log the finite values are then all non-positive, and scale_position puts these at 0
  // before it looks at the domain.
  if (map.domain) domain = *map.domain;
  else if (scale != ScaleKind::Log && stats.count > 0) domain = {stats.min, stats.max};
  else if (scale == ScaleKind::Log && std::isfinite(stats.pos_min)) domain = {stats.pos_min, stats.max};
  // 3. values outside the log domain
  if (scale == ScaleKind::Log && stats.non_positive > 0)
    legend.notes.push_back(
        fmt::format("{}; values ≤ 0 drawn at the low end (outside the log domain)", stats.non_positive));
  // 4. quantile table
  std::vector<double> points;
  // The table is copied into points before being moved into the legend, because positions_of still
  // needs it further down.
  if (scale == ScaleKind::Quantile) {
    QuantileTable table = quantile_table(values);
    points = table.points;
    legend.quantiles = std::move(table.points);
    if (table.sampled) legend.approximate = "quantiles computed from a systematic 1-in-k sample";
  }
  if (stats.count > 0) legend.stats = stats;
  // 6. classes
  std::optional<std::vector<double>> breaks;
  if (map.classes) breaks = class_breaks(values, scale, domain, *map.classes);
  // 7. positions
  std::vector<float> t;
  // With breaks, a position is the class index divided by the number of breaks. For breaks 10 and
  // 20, the value 5 gives 0, 10 gives 0.5 and 25 gives 1; upper_bound puts a value equal to a
  // break into the class above it. An empty break list means one class, placed at 0.5.
  if (breaks) {
    std::size_t const nb = breaks->size();
    t.resize(values.size());
    core::parallel_for(0, values.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        double const v = values[i];
        if (!std::isfinite(v)) t[i] = kNaNf;
        else if (nb == 0) t[i] = 0.5f;
        else t[i] = float(double(std::upper_bound(breaks->begin(), breaks->end(), v) - breaks->begin()) / double(nb));
      }
    });
  } else {
    t = positions_of(values, scale, domain, points);
  }
  // 8. legend fields
  legend.title = title;
  legend.domain = domain;
  legend.scale = scale_name(scale);
  // Counted from the positions, not the raw values, so a finite value that the scale can't place
  // is included among the nulls.
  legend.nulls = count_nan(t);
  legend.aggregate_rule =
      map.group_rule == GroupRule::Max
          ? "group color = the member with the highest value (max roll-up); nulls excluded"
          : "group color = mean of members' scaled values (sum/count roll-up); nulls excluded";
  // 9. palette with class colours
  PaletteRamp const ramp = build_palette_ramp(map.palette);
  m.palette.assign(ramp.begin(), ramp.end());
  // Gives the palette entry of class i by the same i / nb rule as the node positions, so a class
  // colour written there is the one its nodes pick. The single class of an empty break list uses
  // 128, which is also what 0.5 x 255 = 127.5 rounds to.
  auto class_slot = [&](std::size_t i, std::size_t nb) { return nb == 0 ? std::size_t{128} : ramp_slot(double(i) / double(nb)); };
  if (breaks) {
    std::size_t const nb = breaks->size();
    // Class colours overwrite palette entries, so this has to come before the class rows and group
    // colours read the palette. Indices beyond the last class, which is nb, are ignored.
    for (auto const& [i, rgb] : map.class_colors)
      if (i <= nb) m.palette[class_slot(i, nb)] = opaque(rgb);
    // 10. class rows
    std::size_t const pieces = piece_count(values.size());
    // Counts per class are kept for each piece and added up in the rows below. The class index
    // uses the same upper_bound as the positions, so a row's count matches the nodes drawn in that
    // class.
    std::vector<std::vector<std::uint64_t>> part(pieces);
    core::parallel_pieces(values.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      std::vector<std::uint64_t> counts(nb + 1, 0);
      for (std::size_t i = lo; i < hi; ++i)
        if (std::isfinite(values[i]))
          ++counts[std::upper_bound(breaks->begin(), breaks->end(), values[i]) - breaks->begin()];
      part[p] = std::move(counts);
    });
    // nb breaks make nb + 1 rows. The outer rows take their open ends from the domain, so breaks
    // 10 and 20 on a domain of 0 ... 50 read 0 to 10, 10 to 20 and 20 to 50.
    for (std::size_t i = 0; i <= nb; ++i) {
      ClassEntry e;
      e.lo = i == 0 ? domain.first : (*breaks)[i - 1];
      e.hi = i == nb ? domain.second : (*breaks)[i];
      e.color = m.palette[class_slot(i, nb)];
      for (auto const& counts : part) e.count += counts[i];
      legend.classes.push_back(e);
    }
  }
  // 11., 12. group colours
  m.cell_colors = numeric_cell_colors(index, t, map.group_rule,
                                      breaks ? std::optional<std::size_t>(breaks->size()) : std::nullopt, m.palette);
  m.cell_shares.assign(index.cells.size(), 1.0f);
  m.glow = 0.25f;
  // Done after the group colours have been computed from the exact positions, and before the
  // column becomes const. Continuous palettes skip it, because neighbouring entries there are
  // similar colours.
  if (map.palette == Palette::Categorical || breaks) to_entry_centres(t);
  m.color_t = std::make_shared<const std::vector<float>>(std::move(t));
}

struct CodeCount {
  std::uint32_t code = 0;
  std::uint64_t count = 0;
};

// Whether category text a comes before b: by character, except that runs
// of digits compare as the numbers they write ("group 9" before "group 10",
// "leiden #2" before "leiden #11"), the shorter run first on equal numbers.
bool category_text_before(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Leading zeros are skipped but one digit is kept, so "000" compares as "0". "010" against
      // "9" becomes "10" against "9", and the longer number is the larger. For "007" against "7"
      // the numbers are equal and the shorter run goes first.
      std::size_t zi = i, zj = j;  // leading zeros
      while (zi + 1 < ei && a[zi] == '0') ++zi;
      while (zj + 1 < ej && b[zj] == '0') ++zj;
      std::string_view const na = a.substr(zi, ei - zi), nb = b.substr(zj, ej - zj);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      if (ei - i != ej - j) return ei - i < ej - j;
      i = ei, j = ej;
      continue;
    }
    // Compares as unsigned bytes, so that bytes of 128 and above, as in UTF-8 text, sort after
    // ASCII whether or not char is signed.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i, ++j;
  }
  // Reached when at least one text is used up: the one with nothing left goes first if the other
  // has more. Equal texts give false, as std::sort requires of a strict ordering.
  return a.size() - i < b.size() - j;
}

// Counts of every code but kNoCategory among the nodes `counted` accepts,
// largest first, ties by the category's text (`labels`; a code without one
// after every labelled code, by code). Never by the code alone: a
// property's codes number its values as the node table first lists them, so
// that two categories of one count would swap colour and legend row when
// the table is listed in another order.
template <class Counted>
std::vector<CodeCount> count_codes(std::span<std::uint32_t const> codes, std::span<std::string const> labels,
                                   Counted&& counted) {
  // Capped at 64 pieces, below the general limit, because in the dense case every piece carries a
  // full table of counters.
  std::size_t const pieces = std::min<std::size_t>(piece_count(codes.size()), 64);
  std::vector<std::uint32_t> part_max(pieces, 0);
  core::parallel_pieces(codes.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::uint32_t mx = 0;
    for (std::size_t i = lo; i < hi; ++i)
      if (codes[i] != kNoCategory) mx = std::max(mx, codes[i]);
    part_max[p] = mx;
  });
  // Dense counters are used up to 2^24 in total, which is 128 MiB at 8 bytes each; with 64 pieces
  // that allows codes up to 262,143. Sparser or larger code ranges go through hash maps. With no
  // codes at all the span is 1 and the result is empty.
  std::uint64_t const span = std::uint64_t{*std::max_element(part_max.begin(), part_max.end())} + 1;
  std::vector<CodeCount> out;
  if (span * pieces <= (std::uint64_t{1} << 24)) {
    // Dense counters per piece; counts are exact, so the merge order is free.
    std::vector<std::vector<std::uint64_t>> part(pieces);
    core::parallel_pieces(codes.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      std::vector<std::uint64_t> c(static_cast<std::size_t>(span), 0);
      for (std::size_t i = lo; i < hi; ++i)
        if (codes[i] != kNoCategory && counted(i)) ++c[codes[i]];
      part[p] = std::move(c);
    });
    for (std::size_t code = 0; code < span; ++code) {
      std::uint64_t n = 0;
      for (auto const& c : part) n += c[code];
      if (n > 0) out.push_back({static_cast<std::uint32_t>(code), n});
    }
  } else {
    std::vector<std::unordered_map<std::uint32_t, std::uint64_t>> part(pieces);
    core::parallel_pieces(codes.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i)
        if (codes[i] != kNoCategory && counted(i)) ++part[p][codes[i]];
    });
    std::unordered_map<std::uint32_t, std::uint64_t> all;
    for (auto const& m : part)
      for (auto const& [code, n] : m) all[code] += n;
    for (auto const& [code, n] : all) out.push_back({code, n});
  }
  // The final comparison by code makes the order total, so the arbitrary iteration order of the
  // hash maps can't show in the result.
  std::sort(out.begin(), out.end(), [&](CodeCount const& a, CodeCount const& b) {
    if (a.count != b.count) return a.count > b.count;
    bool const la = a.code < labels.size(), lb = b.code < labels.size();
    if (la != lb) return la;
    if (la && labels[a.code] != labels[b.code]) return category_text_before(labels[a.code], labels[b.code]);
    return a.code < b.code;
  });
  return out;
}

// Ranks the categories, gives the largest their own palette slots, and turns each node's code into
// a slot that serves both its position and the group counts. Slots are the link between the parts:
// palette entry, legend row colour, per-node byte and counter column all use the same number.
void categorical_mapping(StyleMapping& m, CategoricalValues const& values, std::string const& title,
                         ColorMap const& map, Scene const& scene) {
  Legend& legend = m.legend;
  std::span<std::uint32_t const> const codes = values.codes;
  std::size_t const n = codes.size();
  // 1., 2. counting
  std::optional<std::uint32_t> k;
  // A requested 0 is raised to 1 and anything above 12 is lowered to 12. k stays empty when the
  // style asks for no limit.
  if (map.top_k) k = *map.top_k == 0 ? 1u : std::min<std::uint32_t>(*map.top_k, 12);
  std::vector<CodeCount> counted;
  // With a view, categories are ranked by the nodes inside the rectangle, borders included. A
  // category with no node in view is then absent from `counted`, and its nodes fall to the Other
  // slot.
  if (map.top_k && map.view && scene.positions) {
    auto const& pos = *scene.positions;
    auto const [x0, y0, x1, y1] = *map.view;
    counted = count_codes(codes, values.labels, [&](std::size_t i) {
      if (i >= pos.size()) return false;
      auto const [x, y] = pos[i];
      return x0 <= x && x <= x1 && y0 <= y && y <= y1;
    });
  } else {
    counted = count_codes(codes, values.labels, [](std::size_t) { return true; });
  }
  {
    std::size_t const pieces = piece_count(n);
    std::vector<std::uint64_t> part(pieces, 0);
    core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      std::uint64_t c = 0;
      for (std::size_t i = lo; i < hi; ++i) c += codes[i] == kNoCategory;
      part[p] = c;
    });
    for (auto c : part) legend.nulls += c;
  }
  // 4. kept set
  bool const by_size = values.partition && !map.top_k;
  std::uint64_t const min_size =
      by_size ? std::clamp<std::uint64_t>(scene.dataset ? scene.dataset->node_count() / 100000 : n / 100000, 2, 100) : 1;
  std::size_t const max_kept = by_size || !k ? kMaxKeptCategories : *k;
  // `counted` is sorted largest first, so the scan can stop at the first category below the
  // threshold, and the j-th largest category gets slot j.
  std::size_t kept_count = 0;
  while (kept_count < counted.size() && kept_count < max_kept && counted[kept_count].count >= min_size) ++kept_count;
  CategorySlots kept, extra;
  for (std::size_t j = 0; j < kept_count; ++j) kept[counted[j].code] = static_cast<std::uint32_t>(j);
  // 5., 6. palette and category colours
  PaletteRamp const ramp = build_palette_ramp(Palette::Categorical);
  m.palette.assign(ramp.begin(), ramp.end());
  auto label_of = [&](std::uint32_t code) {
    return code < values.labels.size() ? values.labels[code] : fmt::format("#{}", code);
  };
  // A category too small to be kept can still have a colour chosen in the style. It then gets a
  // slot of its own from kFirstExtraSlot on, until kMaxExtraSlots are taken; later ones stay in
  // Other. Kept categories just have their palette entry replaced.
  std::vector<std::size_t> extra_rows;  // positions in `counted`
  if (!map.category_colors.empty()) {
    for (std::size_t j = 0; j < counted.size(); ++j) {
      std::uint32_t const code = counted[j].code;
      if (code >= values.labels.size()) continue;
      auto it = map.category_colors.find(values.labels[code]);
      if (it == map.category_colors.end()) continue;
      if (j < kept_count) {
        m.palette[j] = opaque(it->second);
      } else if (extra.size() < kMaxExtraSlots) {
        std::uint32_t const slot = kFirstExtraSlot + static_cast<std::uint32_t>(extra.size());
        extra[code] = slot;
        m.palette[slot] = opaque(it->second);
        extra_rows.push_back(j);
      }
    }
  }
  // 7. positions and per-node slots (for the group colours)
  std::size_t const slots = extra.empty() ? kOtherSlot + 1 : kFirstExtraSlot + kMaxExtraSlots;
  // Small code ranges resolve through a table indexed by code (the same
  // answers as the two maps), larger ones through the maps.
  std::uint32_t max_code = 0;
  for (CodeCount const& c : counted) max_code = std::max(max_code, c.code);
  std::vector<std::uint8_t> slot_table;
  // One byte per code, so at most 16 MiB. It starts filled with kOtherSlot, so a code that is
  // neither kept nor extra needs no entry, and codes past the end, possible when only the view was
  // counted, get the same answer in slot_at.
  if (max_code < (1u << 24)) {
    slot_table.assign(std::size_t{max_code} + 1, static_cast<std::uint8_t>(kOtherSlot));
    for (auto const& [code, slot] : kept) slot_table[code] = static_cast<std::uint8_t>(slot);
    for (auto const& [code, slot] : extra) slot_table[code] = static_cast<std::uint8_t>(slot);
  }
  auto slot_at = [&](std::uint32_t code) -> std::uint8_t {
    if (code == kNoCategory) return static_cast<std::uint8_t>(kNoSlot);
    if (!slot_table.empty()) return code < slot_table.size() ? slot_table[code] : static_cast<std::uint8_t>(kOtherSlot);
    return static_cast<std::uint8_t>(*category_slot(kept, extra, code));
  };
  std::vector<float> t(n);
  std::vector<std::uint8_t> slot_of(n);
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint8_t const s = slot_at(codes[i]);
      // Dividing by 255 places the position on the centre of palette entry s, so multiplying by
      // 255 and rounding gives s back.
      t[i] = s == kNoSlot ? kNaNf : float(s) / 255.0f;
      slot_of[i] = s;
    }
  });
  // 8. legend rows
  legend.title = title;
  legend.scale = "categorical";
  legend.partition = values.partition;
  auto add_row = [&](CodeCount const& c, std::uint32_t slot) {
    legend.categories.push_back({label_of(c.code), m.palette[slot], c.count});
    legend.category_codes.push_back(c.code);
  };
  for (std::size_t j = 0; j < kept_count; ++j) add_row(counted[j], static_cast<std::uint32_t>(j));
  for (std::size_t j : extra_rows) add_row(counted[j], extra.at(counted[j].code));
  // Categories, not nodes: with 12 counted, 8 kept and 1 extra, 3 are grouped. The node total of
  // that row is summed separately and must skip the extras, which have rows of their own.
  std::size_t const rest = counted.size() - kept_count - extra_rows.size();
  if (rest > 0) {
    std::uint64_t sum = 0;
    for (std::size_t j = kept_count; j < counted.size(); ++j)
      if (!extra.contains(counted[j].code)) sum += counted[j].count;
    legend.categories.push_back({other_categories_label(values.partition, rest), m.palette[kOtherSlot], sum});
    // The Other row has no single code. An empty entry is still pushed so that category_codes
    // stays parallel to categories.
    legend.category_codes.push_back(std::nullopt);
  }
  // 9., 10. notes and rule
  if (k) legend.notes.push_back(fmt::format("the {} largest {}; the rest grey", *k, map.view ? "in view" : "overall"));
  if (rest > 0)
    legend.notes.push_back(category_legend_text(values.partition, min_size, counted.size(),
                                                kept_count + extra_rows.size(), rest));
  legend.aggregate_rule =
      "group color = dominant category; share of dominant category shown on inspection (not uniform membership)";
  // 11. group colours: leaf counters, then the inner cells deepest first
  // (the cells of one depth in parallel; their children are one deeper).
  // Only inner cells keep counters; a leaf is counted where it is needed.
  SpatialIndex const& index = index_of(scene);
  std::size_t const cells = index.cells.size();
  // Slots rearranged into the index's node order, so that counting a leaf reads one contiguous
  // range instead of jumping through slot_of.
  std::vector<std::uint8_t> slot_by_order(index.order.size());
  core::parallel_for(0, index.order.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      std::uint32_t const v = index.order[k];
      slot_by_order[k] = v < n ? slot_of[v] : static_cast<std::uint8_t>(kNoSlot);
    }
  });
  // Numbers the inner cells consecutively to find their row in `counters`; kNoCell marks a leaf.
  // Memory then grows with the inner cells alone.
  std::vector<std::uint32_t> inner(cells, kNoCell);
  std::array<std::vector<std::uint32_t>, kMaxDepth + 1> by_depth;
  std::uint32_t inner_count = 0;
  for (std::size_t c = 0; c < cells; ++c)
    if (!index.cells[c].is_leaf()) {
      inner[c] = inner_count++;
      by_depth[std::min<std::size_t>(index.cells[c].depth, kMaxDepth)].push_back(static_cast<std::uint32_t>(c));
    }
  std::vector<std::uint32_t> counters(std::size_t{inner_count} * slots, 0);
  m.cell_colors.assign(cells, kEmptyGroupPacked);
  m.cell_shares.assign(cells, 0.0f);
  auto count_leaf = [&](std::size_t c, std::uint32_t* into) {
    for (std::uint32_t k = index.cells[c].node_start; k < index.cells[c].node_end; ++k)
      if (std::uint8_t const s = slot_by_order[k]; s != kNoSlot) ++into[s];
  };
  // Finds the dominant slot and its share of the counted nodes: counts 6, 3 and 1 give the first
  // slot's colour and a share of 0.6. The strict comparison lets the lower slot win a tie. A cell
  // without any categorised node keeps the empty colour and share 0.
  auto settle = [&](std::size_t c, std::uint32_t const* count) {
    std::uint64_t total = 0;
    std::size_t best = 0;
    for (std::size_t s = 0; s < slots; ++s) {
      total += count[s];
      if (count[s] > count[best]) best = s;
    }
    if (total > 0) {
      m.cell_colors[c] = pack_color_rgba8(m.palette[best]);
      m.cell_shares[c] = float(double(count[best]) / double(total));
    }
  };
  for_each_leaf(index, [&](std::size_t c) {
    std::array<std::uint32_t, kFirstExtraSlot + kMaxExtraSlots> local{};
    count_leaf(c, local.data());
    settle(c, local.data());
  });
  // Starts at the deepest level, so the rows of inner children are complete before their parent
  // adds them. Within a level each task writes only its own cells' rows, so the tasks need no
  // locking.
  for (std::size_t d = by_depth.size(); d-- > 0;) {
    auto const& level = by_depth[d];
    core::parallel_for(0, level.size(), 64, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t j = lo; j < hi; ++j) {
        std::uint32_t const c = level[j];
        std::uint32_t* const mine = counters.data() + std::size_t{inner[c]} * slots;
        for (std::uint32_t ch : index.cells[c].children) {
          if (ch == kNoCell) continue;
          if (inner[ch] != kNoCell) {
            std::uint32_t const* const theirs = counters.data() + std::size_t{inner[ch]} * slots;
            for (std::size_t s = 0; s < slots; ++s) mine[s] += theirs[s];
          } else {
            count_leaf(ch, mine);
          }
        }
        settle(c, mine);
      }
    });
  }
  // 12. category info
  auto info = std::make_shared<CategoryInfo>();
  info->codes.assign(codes.begin(), codes.end());
  info->labels = values.labels;
  for (CodeCount const& c : counted) {
    // The dereference relies on count_codes leaving out kNoCategory, the one code for which
    // category_slot returns none.
    info->color_of_code[c.code] = pack_color_rgba8(m.palette[*category_slot(kept, extra, c.code)]);
    info->count_of_code[c.code] = c.count;
  }
  m.category_info = std::move(info);
  m.categorical = true;
  m.glow = 0.6f;
  m.color_t = std::make_shared<const std::vector<float>>(std::move(t));
}

// Replaces finished colours by their simulated versions. It runs after the mapping has derived
// group and legend colours from the palette, and before apply_marks, which simulates the colours
// it adds itself; a second pass over the same colours would distort them again.
void apply_cvd(StyleMapping& m, Cvd mode) {
  for (Rgba& c : m.palette) c = simulate_cvd(c, mode);
  core::parallel_for(0, m.cell_colors.size(), 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) m.cell_colors[i] = pack_color_rgba8(simulate_cvd(unpack_rgba8(m.cell_colors[i]), mode));
  });
  for (LegendCategory& c : m.legend.categories) c.color = simulate_cvd(c.color, mode);
  // Works on a copy and swaps the pointer, so any other holder of the shared category info keeps
  // the colours it had.
  if (m.category_info) {
    auto info = std::make_shared<CategoryInfo>(*m.category_info);
    for (auto& [code, packed] : info->color_of_code) packed = pack_color_rgba8(simulate_cvd(unpack_rgba8(packed), mode));
    m.category_info = std::move(info);
  }
}

}  // namespace

// Takes two passes, because the bins of the histograms depend on the minimum, maximum and smallest
// positive value found in the first. NaN and infinite values are left out of both.
ValueStats value_stats(std::span<double const> values) {
  struct Part {
    double min = std::numeric_limits<double>::infinity(), max = -std::numeric_limits<double>::infinity();
    double sum = 0, pos_min = std::numeric_limits<double>::infinity();
    std::uint64_t count = 0, non_positive = 0;
  };
  std::size_t const pieces = piece_count(values.size());
  std::vector<Part> part(pieces);
  core::parallel_pieces(values.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    Part q;
    for (std::size_t i = lo; i < hi; ++i) {
      double const v = values[i];
      if (!std::isfinite(v)) continue;
      q.min = std::min(q.min, v);
      q.max = std::max(q.max, v);
      q.sum += v;
      ++q.count;
      if (v > 0) q.pos_min = std::min(q.pos_min, v);
      else ++q.non_positive;
    }
    part[p] = q;
  });
  Part all;
  for (Part const& q : part) {
    all.min = std::min(all.min, q.min);
    all.max = std::max(all.max, q.max);
    all.sum += q.sum;
    all.pos_min = std::min(all.pos_min, q.pos_min);
    all.count += q.count;
    all.non_positive += q.non_positive;
  }
  ValueStats s;
  s.count = all.count;
  // Stays infinite when no value is positive; numeric_mapping tests exactly this before building a
  // log domain, so it is set ahead of the early return.
  s.pos_min = all.pos_min;
  s.non_positive = all.non_positive;
  if (all.count == 0) return s;
  s.min = all.min;
  s.max = all.max;
  s.mean = all.sum / double(all.count);
  // The floor avoids dividing by zero when all values are equal; they then land in bin 0. The log
  // width is protected in the same way.
  double const width = std::max(all.max - all.min, 1e-300);
  bool const any_positive = std::isfinite(all.pos_min);
  double const log_start = any_positive ? std::log(all.pos_min) : 0.0;
  double const log_width = any_positive ? std::max(std::log(all.max) - log_start, 1e-300) : 1.0;
  auto bin = [](double x, double start, double w) {
    // The maximum itself computes to kHistogramBins, one past the end, and the clamp puts it in
    // the last bin.
    double const b = std::floor((x - start) / w * double(kHistogramBins));
    return static_cast<std::size_t>(std::clamp(b, 0.0, double(kHistogramBins - 1)));
  };
  using Hist = std::array<std::uint64_t, kHistogramBins>;
  // hist counts all finite values on a linear axis and hist_log only the positive ones on a log
  // axis, so their totals differ by non_positive.
  std::vector<std::pair<Hist, Hist>> hist(pieces);
  core::parallel_pieces(values.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    Hist h{}, hl{};
    for (std::size_t i = lo; i < hi; ++i) {
      double const v = values[i];
      if (!std::isfinite(v)) continue;
      ++h[bin(v, all.min, width)];
      if (v > 0) ++hl[bin(std::log(v), log_start, log_width)];
    }
    hist[p] = {h, hl};
  });
  for (auto const& [h, hl] : hist)
    for (std::size_t b = 0; b < kHistogramBins; ++b) {
      s.hist[b] += h[b];
      s.hist_log[b] += hl[b];
    }
  return s;
}

// Builds the mapping without marks. A null `color` means a uniform colour and a null `size` means
// no size scaling. Columns come out with one entry per node of the dataset, whatever the length of
// the loaded values.
StyleMapping resolve_color_mapping(Scene const& scene, std::uint64_t revision, SourceValues const* color,
                                   ColorMap const& color_map, SourceValues const* size, SizeMap const& size_map) {
  StyleMapping m;
  m.revision = revision;
  m.scene_generation = scene.generation;
  std::size_t const n = scene.dataset ? static_cast<std::size_t>(scene.dataset->node_count()) : 0;
  std::size_t const cells = scene.spatial ? scene.spatial->cells.size() : 0;
  m.legend.population = n;
  SpatialIndex const& index = index_of(scene);
  if (color == nullptr) {
    m.palette.assign(kRampSize, kUniformGrey);
    m.legend.title = "uniform";
    // Position 0, not NaN: a NaN would be drawn as kNullColor instead of the uniform palette.
    m.color_t = std::make_shared<const std::vector<float>>(n, 0.0f);
    m.cell_colors.assign(cells, kUniformGreyPacked);
    m.cell_shares.assign(cells, 1.0f);
    m.glow = 1.0f;
  } else {
    if (auto const* num = std::get_if<NumericValues>(&color->data)) {
      // Declared outside the if block because `values` may point into it until numeric_mapping
      // returns. The resize cuts surplus values or pads with NaN, so that nodes without a value
      // count as missing.
      std::vector<double> fitted;
      std::span<double const> values = num->values;
      if (values.size() != n) {
        fitted = num->values;
        fitted.resize(n, kNaN);
        values = fitted;
      }
      numeric_mapping(m, values, color->title, color_map, index);
    } else {
      CategoricalValues const& cat = std::get<CategoricalValues>(color->data);
      if (cat.codes.size() != n) {
        CategoricalValues fitted = cat;
        fitted.codes.resize(n, kNoCategory);
        categorical_mapping(m, fitted, color->title, color_map, scene);
      } else {
        categorical_mapping(m, cat, color->title, color_map, scene);
      }
    }
    // Sits in the branch with a colour source; the uniform colour is replaced later by
    // apply_marks, which applies the simulation itself.
    if (color_map.cvd_sim) apply_cvd(m, *color_map.cvd_sim);
  }
  // Size positions: numeric sources only; a Quantile size scale has no table
  // and so positions linearly.
  std::vector<float> size_t_(n, kNaNf);
  if (size != nullptr)
    if (auto const* num = std::get_if<NumericValues>(&size->data)) {
      std::span<double const> values = std::span(num->values).first(std::min(n, num->values.size()));
      ScaleKind const scale = size_map.scale == ScaleKind::Auto ? suggest_scale(values) : size_map.scale;
      // For Log the range covers positive values only, and smaller ones sit at position 0. If
      // nothing qualifies, 0 ... 1 stands in.
      auto const domain = finite_range(values, scale == ScaleKind::Log).value_or(std::pair{0.0, 1.0});
      std::vector<float> pos = positions_of(values, scale, domain, {});
      std::copy(pos.begin(), pos.end(), size_t_.begin());
    }
  m.size_t = std::make_shared<const std::vector<float>>(std::move(size_t_));
  return m;
}

// Looks the ids up in parallel, each into its own element, then collects the hits in the order of
// `ids`. Unknown ids are dropped and repeated ids stay repeated, so the difference in length is
// the number not found.
std::vector<std::uint32_t> resolve_mark_members(std::span<std::string const> ids, store::Dataset const& dataset) {
  std::vector<std::optional<std::uint32_t>> found(ids.size());
  core::parallel_for(0, ids.size(), 256, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) found[i] = store::find_node_by_id(dataset, ids[i]);
  });
  std::vector<std::uint32_t> out;
  out.reserve(ids.size());
  for (auto const& f : found)
    if (f) out.push_back(*f);
  return out;
}

// Pieces are consecutive ranges joined in order, so the node numbers come out ascending.
std::vector<std::uint32_t> marked_node_list(std::span<std::uint8_t const> mark_of) {
  std::size_t const pieces = piece_count(mark_of.size());
  std::vector<std::vector<std::uint32_t>> part(pieces);
  core::parallel_pieces(mark_of.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i)
      if (mark_of[i] != 0) part[p].push_back(static_cast<std::uint32_t>(i));
  });
  std::vector<std::uint32_t> out;
  for (auto const& v : part) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// Adds the style's marks to a mapping that resolve_color_mapping has already filled. Earlier marks
// take precedence: a node belongs to the first visible mark that lists it.
void apply_marks(StyleMapping& mapping, Scene const& scene, Style const& style) {
  auto cvd = [&](Rgba c) { return style.color.cvd_sim ? simulate_cvd(c, *style.color.cvd_sim) : c; };
  // Without a colour source the grey placeholder gives way to the style's node colour, in the
  // palette and in the group colours alike.
  if (style.color.source.kind == MappingSource::Kind::None) {
    Rgba const c = cvd(opaque(style.node_color));
    mapping.palette.assign(kRampSize, c);
    std::fill(mapping.cell_colors.begin(), mapping.cell_colors.end(), pack_color_rgba8(c));
  }
  std::size_t const n = scene.dataset ? static_cast<std::size_t>(scene.dataset->node_count()) : 0;
  std::vector<std::uint8_t> bytes;
  std::vector<MarkSlot> slots;
  std::vector<LegendMark> legend_marks;
  std::uint64_t visible = 0;
  for (Mark const& mark : style.marks) {
    std::span<std::string const> ids;
    if (mark.nodes) ids = *mark.nodes;
    std::vector<std::uint32_t> const members =
        scene.dataset ? resolve_mark_members(ids, *scene.dataset) : std::vector<std::uint32_t>{};
    std::optional<Rgba> const color = mark.color ? std::optional(cvd(opaque(*mark.color))) : std::nullopt;
    std::uint64_t drawn = 0;
    if (mark.visible) {
      ++visible;
      std::size_t const s = slots.size();
      // Only visible marks take a slot, so slots stay consecutive whatever is hidden. Visible
      // marks past the limit claim no nodes, but like hidden ones they still get a legend entry,
      // with 0 drawn.
      if (s < kMaxMarkSlots) {
        if (!members.empty()) {
          if (bytes.empty()) bytes.assign(n, 0);
          for (std::uint32_t v : members)
            if (v < n && bytes[v] == 0) {
              // Stores the slot plus one, since 0 means unmarked. The test for 0 gives overlaps to
              // the earlier mark and counts an id listed twice once: if marks A and B both list
              // node 5, A draws it and B's count leaves it out.
              bytes[v] = static_cast<std::uint8_t>(s + 1);
              ++drawn;
            }
        }
        slots.push_back({mark.name, color.has_value(), color.value_or(Rgba{}),
                         std::clamp(mark.size, 0.1f, 10.0f), mark.labels});
      }
    }
    legend_marks.push_back({mark.name, color, mark.visible, members.size(), ids.size() - members.size(), drawn});
  }
  if (visible > kMaxMarkSlots)
    mapping.legend.notes.push_back(fmt::format("only the first {} visible marks are drawn", kMaxMarkSlots));
  std::vector<std::uint32_t> marked;
  // Dimming stays off unless at least one node is marked; otherwise a style whose marks match
  // nothing would fade the whole canvas.
  float dim = 0;
  if (!bytes.empty()) {
    marked = marked_node_list(bytes);
    if (!marked.empty()) dim = std::clamp(style.dim_unmarked, 0.0f, 1.0f);
  }
  mapping.mark_of = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  mapping.mark_slots = std::move(slots);
  mapping.marked_nodes = std::make_shared<const std::vector<std::uint32_t>>(std::move(marked));
  mapping.legend.marks = std::move(legend_marks);
  mapping.unmarked_dim.store(dim);
}

// Fails when the scene has no dataset or when either source can't be loaded, before any mapping is
// built. An absent source is not an error and is passed on as a null pointer.
core::Result<StyleMapping> map_style(Scene const& scene, std::uint64_t revision, Style const& style) {
  if (!scene.dataset) return std::unexpected(core::CoreError::validation("the scene holds no dataset"));
  ORBEL_TRY(auto color, load_source_values(*scene.dataset, style.color.source));
  ORBEL_TRY(auto size, load_source_values(*scene.dataset, style.size.source));
  StyleMapping m = resolve_color_mapping(scene, revision, color ? &*color : nullptr, style.color,
                                         size ? &*size : nullptr, style.size);
  apply_marks(m, scene, style);
  return m;
}

// Directed graphs use out-degrees taken from the row offsets, others the total degree. Degrees
// below 1 are treated as 1, so an isolated node gets 1 rather than infinity, and a node of degree
// 4 gets 0.25.
std::vector<float> inverse_degree_column(store::Dataset const& dataset) {
  if (dataset.directed()) return inverse_out_degree_column(dataset.out_rows().off);
  std::vector<double> const degree = total_degree_values(dataset);
  std::vector<float> out(degree.size());
  for (std::size_t v = 0; v < out.size(); ++v) out[v] = 1.0f / static_cast<float>(std::max(1.0, degree[v]));
  return out;
}

std::vector<float> inverse_out_degree_column(std::span<std::uint64_t const> offsets) {
  // n nodes have n + 1 offsets, and node v's degree is the difference of two neighbours: offsets
  // 0, 3, 3 give 1/3 and 1. The test for an empty span keeps the subtraction from wrapping around.
  std::vector<float> out(offsets.empty() ? 0 : offsets.size() - 1);
  core::parallel_for(0, out.size(), std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      // Offsets that go backwards count as no out-edges rather than wrapping.
      std::uint64_t const degree = offsets[v + 1] > offsets[v] ? offsets[v + 1] - offsets[v] : 0;
      out[v] = 1.0f / static_cast<float>(std::max<std::uint64_t>(1, degree));
    }
  });
  return out;
}

}  // namespace orbel::render
