/*
 * Paints a palette as a strip, either by handing its colours to `colour_ramp` as gradient stops or
 * by filling one rectangle for each class. In the classed form `palette_class_entry` picks the
 * colours, spreading the classes evenly from the first entry to the last.
 */
#include "app/kit/palette_ramp.hpp"

#include <algorithm>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"
#include "core/numeric.hpp"

namespace orbel::app {

// The caller must pass `n` of at least 2, as `n - 1` is the divisor. Class 1 of 4 gives 1 / 3 x
// 255 = 85; with only 10 entries that is held to 9. The test for zero comes first because
// `entry_count - 1` would wrap.
std::size_t palette_class_entry(int i, int n, std::size_t entry_count) {
  if (entry_count == 0) return 0;
  double const at = static_cast<double>(i) / static_cast<double>(n - 1) * 255.0;
  auto const idx = core::saturating_round<std::size_t>(at);
  return std::min({idx, std::size_t{255}, entry_count - 1});
}

void paint_palette_ramp(std::span<render::Rgba const> entries, bool classed, int classes, float width, float height) {
  if (!classed || classes <= 1) {
    std::vector<Rgb> stops;
    stops.reserve(entries.size());
    for (auto const& e : entries) stops.push_back(Rgb{e[0], e[1], e[2]});
    colour_ramp(stops, width, height);
    return;
  }
  // Allocated before the test for entries, so an empty palette still takes up its space in the
  // layout.
  Response const r = allocate(ImVec2(width, height), Sense::None, "##palette-ramp");
  if (entries.empty()) return;
  float const n = static_cast<float>(classes);
  // The gaps come off before dividing: width 100 with 5 classes gives (100 - 4) / 5 = 19.2, and
  // the last step runs from 80.8 to exactly 100.
  float const step = (width - (n - 1.0f)) / n;
  Painter const painter = Painter::current();
  for (int i = 0; i < classes; ++i) {
    render::Rgba const& c = entries[palette_class_entry(i, classes, entries.size())];
    float const x = r.rect.Min.x + static_cast<float>(i) * (step + 1.0f);
    painter.rect_filled(ImRect(x, r.rect.Min.y, x + step, r.rect.Max.y), 0.0f,
                        kit_rgba(channel_byte(c[0]), channel_byte(c[1]), channel_byte(c[2])));
  }
}

}  // namespace orbel::app
