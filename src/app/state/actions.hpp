#pragma once
// The one entry that applies a view command to the desktop state: menus,
// panels, the typed script line, the script queue and the agent bridge all
// go through `apply_action`.
#include <expected>
#include <string>

#include "analysis/registry.hpp"
#include "script/command.hpp"

namespace orbel::app {

class AppState;

// Applies one command. Returns the error text on failure and leaves the
// state as it was; never pushes a notice and never commits the view (the
// caller does both). `origin` is who asked: the user's own commands,
// commands taken from stored files (the script queue), or an agent.
std::expected<void, std::string> apply_action(AppState& state, script::ScriptCommand command,
                                              analysis::RequestOrigin origin);

}  // namespace orbel::app
