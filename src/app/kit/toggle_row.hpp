#pragma once
// A full-width 24-point row: a label on the left and the kit's switch at the
// right; a click anywhere on the row flips the option once.
#include <string_view>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

// The union of the row's and the switch's responses; changed when the value
// flipped.
Response toggle_row(bool& value, std::string_view label);

}  // namespace orbel::app::ui
