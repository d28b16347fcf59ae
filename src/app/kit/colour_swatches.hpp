#pragma once
// Square colour buttons that open the kit's colour popup. A swatch's identity
// is the id stack combined with ("color-swatch", key), so swatches with other
// keys keep their own popups.
#include <string_view>

#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"

namespace orbel::app::ui {

struct SwatchResult {
  Response response;
  SwatchPick pick;
};

// 16 x 16; a picked colour is written into `colour`.
SwatchResult color_swatch(std::string_view key, Rgb& colour);
// The caller's size; `colour` may be none, and `reset_text` offers that
// choice in the popup (a reset writes none).
SwatchResult keyed_color_swatch(std::string_view key, std::string_view second, SwatchColour& colour,
                                std::string_view reset_text, float width, float height);

}  // namespace orbel::app::ui
