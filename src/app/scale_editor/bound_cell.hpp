#pragma once
// One bound of a class in the class table: an inner bound is a 66 x 22 number
// field that edits the break it stands for; the outer bounds of the scale are
// read-only boxes. UI thread only.
#include <cstddef>
#include <string_view>
#include <vector>

#include "app/kit/facade.hpp"

namespace orbel::app::scale_editor {

// The breaks a table edits in one frame, with the field speed (value per
// point dragged; 0 or less takes the toolkit's default) and the flag raised
// when a bound is committed.
struct BoundEdit {
  std::vector<double>& breaks;
  double speed = 0.0;
  bool& edited;
};

// The ui memory key of a break's in-progress value: ("class-bound", index),
// the same for the two cells that show one break.
ImGuiID class_bound_key(std::size_t index);

// Editable: a drag-or-type field over breaks[index]; a drag keeps its value
// under the break's key until released, a typed number commits at once. A
// value that is not finite is refused and the break stays. `side` tells the
// two cells of one break apart ("lower" of the class above, "upper" of the
// class below). Read-only: `shown` in a quiet box.
void class_bound_cell(BoundEdit& edit, bool editable, std::size_t index, double shown, std::string_view side);

}  // namespace orbel::app::scale_editor
