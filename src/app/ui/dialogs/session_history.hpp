#pragma once
// The body of the "Session history" window: where the session is recorded,
// copying and saving it as a script, the undo and redo counts, and the
// recorded commands, each of which can be run again.
#include "app/state/app_state.hpp"

namespace orbel::app::ui {

// Draws the body into the current window. "Run" appends a copy of the entry's
// command to the script queue.
void session_history_body(AppState& state);

// What "Save as script…" does: queues the "Save session as script…" menu
// command, which asks for a file and writes the session there.
void save_session_from_history(AppState& state);

}  // namespace orbel::app::ui
