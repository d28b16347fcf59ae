#pragma once
// Reading view-command scripts into ScriptCommand values. Only syntax,
// argument counts and literal values are checked; whether a node, field,
// analysis or view exists is for whoever applies the commands.

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "script/command.hpp"
#include "script/lexer.hpp"

namespace orbel::script {

// Every statement in order, or the first error alone (no partial list).
std::expected<std::vector<ScriptCommand>, ScriptError> parse_script(std::string_view text);

// One non-empty statement; its first token is the command word.
std::expected<ScriptCommand, ScriptError> parse_command(Statement const& statement);

// "`{word}` takes {expected} argument{s}, got {actual}" at the command word
// when the statement does not have `expected` arguments.
std::expected<void, ScriptError> check_arity(Statement const& statement, std::size_t expected);

}  // namespace orbel::script
