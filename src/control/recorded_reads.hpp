#pragma once
// What a command the window carries out was made from, by what the data's
// accessors told while it ran (core/reads.hpp) as well as by the rules of
// view_origins.hpp. The rules stay for lines judged without having run: an
// old history, a saved view's replay.

#include <string>
#include <string_view>
#include <vector>

#include "control/view_origins.hpp"

namespace orbel::control {

// Folds a command the window carried out into what its things are made
// from: what the rules say it reads, and `recorded`.
void note_command(ViewOrigins& view, script::ScriptCommand const& command, Origins const& searched,
                  Origins const& recorded);

// The parts of the view a command's reads go into when the window notes it:
// "colour", "filters", "search", "node_set", "focus", "colour_domain",
// "categories", "mark:<name>". What the jobs the command started read later
// goes into the same parts.
std::vector<std::string> parts_noted(ViewOrigins const& view, script::ScriptCommand const& command,
                                     Origins const& searched);
// Adds `more` to the part of that name (as parts_noted names them).
void add_to_part(ViewOrigins& view, std::string_view part, Origins const& more);

}  // namespace orbel::control
