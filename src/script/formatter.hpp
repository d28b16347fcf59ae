#pragma once
// The canonical text of a view command: one statement, parts separated by
// single spaces, no separator or line feed. parse_command reads the text of
// every value it produces back to the same value.

#include <string>

#include "script/command.hpp"

namespace orbel::script {

// Appends the canonical text of `command` to `out`.
void format_script_command(std::string& out, ScriptCommand const& command);
std::string format_script_command(ScriptCommand const& command);

// The words of the enumerations, as written in scripts.
std::string_view set_op_word(SetOp op);
std::string_view direction_word(Direction direction);
std::string_view clear_target_word(ClearTarget target);
std::string_view show_target_word(ShowTarget target);

}  // namespace orbel::script
