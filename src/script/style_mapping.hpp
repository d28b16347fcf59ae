#pragma once
// The ten style commands travel to the render module as its own StyleCommand;
// these two functions convert between that type and ScriptCommand, so that a
// style difference can be recorded as script text and a parsed script line
// can be applied to a style.

#include <optional>

#include "render/style_edit.hpp"
#include "script/command.hpp"

namespace orbel::script {

// The style edit of node-color, edge-color, category-color, class-color,
// mark, mark-nodes, mark-remove, mark-rename, mark-order and dim-unmarked;
// none for every other command.
std::optional<render::StyleCommand> style_command_of(ScriptCommand const& command);

// The script command of a style edit; style_command_of gives it back.
ScriptCommand script_command_of(render::StyleCommand const& command);

}  // namespace orbel::script
