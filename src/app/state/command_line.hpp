#pragma once
// The runner of the view commands a panel collected while it was drawn:
// each is applied through `apply_action` as the user's own, in order, and
// each refusal becomes one error notice. UI thread only.
#include <vector>

#include "script/command.hpp"

namespace orbel::app {

class AppState;

// Applies and empties `commands`; a refused command pushes "{}: {}" with the
// first 60 code points of its canonical text and the error, and the later
// commands still run.
void run_command_line(AppState& state, std::vector<script::ScriptCommand>& commands);

}  // namespace orbel::app
