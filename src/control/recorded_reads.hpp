#pragma once
// What a command the window carries out was made from, by what the data's
// accessors told while it ran (core/reads.hpp) as well as by the rules of
// view_origins.hpp. The rules stay for lines judged without having run: an
// old history, a saved view's replay.

#include "control/view_origins.hpp"

namespace orbel::control {

// Folds a command the window carried out into what its things are made
// from: what the rules say it reads, and `recorded`.
void note_command(ViewOrigins& view, script::ScriptCommand const& command, Origins const& searched,
                  Origins const& recorded);

}  // namespace orbel::control
