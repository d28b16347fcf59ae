#pragma once
// A view script's commands applied to a headless view, one after another, as
// render, share and compose apply them: a command that fails is told at its
// line and column in the user's text; a command of the user's that leaves
// the picture as it was (the same colour twice, `zoom 1` on a fitted view, a
// filter that keeps every node) is noted, as the interactive ones that are
// skipped are.

#include <array>
#include <expected>
#include <optional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "cli/command_error.hpp"
#include "cli/headless/headless_view.hpp"
#include "cli/headless/script_source.hpp"
#include "script/command.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::cli::headless {

// Whether two views draw the same picture: style, edges, filters, layout and
// a camera that frames alike (the fitted camera is a factor of 1 around the
// fitted centre).
bool draws_the_same(HeadlessView const& a, HeadlessView const& b);

// Applies `commands` (parsed from `source.text`, one per statement, in order)
// to `view`. Notes go to `unchanged` as "line L `command`" ("the script holds
// no commands" for a user's script of comments alone).
// The values of a style (as a saved composition holds it) drawn otherwise
// than written, in the words the script notes use: "`style.edge_alpha` 2:
// edge opacity runs from 0 to 1, so it is drawn at 1".
std::vector<std::string> style_drawn_otherwise(render::Style const& style);

// Where the command at `index` of `count` parsed from the source stands, or
// none when the statements do not match the commands one to one.
std::optional<std::size_t> script_command_offset(ScriptSource const& source, std::size_t count, std::size_t index);

std::expected<void, CommandError> apply_script_commands(HeadlessView& view, store::Dataset const& dataset,
                                                        std::span<const std::array<float, 2>> positions,
                                                        ScriptSource const& source,
                                                        std::vector<script::ScriptCommand> const& commands,
                                                        std::vector<std::string>& unchanged);

// "changed nothing: line 3 `zoom 1`; line 5 `color degree`", empty without notes.
std::string unchanged_note(std::vector<std::string> const& unchanged);

// What render, share and compose tell of a script once it is applied, in one
// form: the skipped interactive commands, the commands that changed nothing
// and the view's notes (among them the commands drawn otherwise than written).
void print_script_outcome(std::ostream& err, HeadlessView const& view, std::vector<std::string> const& unchanged);

}  // namespace orbel::cli::headless
