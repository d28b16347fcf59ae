#pragma once
// Scripts run by the program itself: their commands wait on the state's
// queue and are applied one per wake-up, each only once the view is drawn
// and every job started before it has finished, so that it sees their
// results, and only once an image export asked for before it is taken (it
// waits for the map to settle). UI thread only.
#include "script/command.hpp"

namespace orbel::app {

class AppState;

// Whether applying the command can change the view (and so is wrapped in
// commits, becoming one undo step of its own).
bool is_view_changing(script::ScriptCommand const& command);

// Applies the next queued command when the view is ready and no job is
// unfinished, or spends one frame of a pending "wait". A failing command
// shows "<command>: <error>" and the queue goes on. True when the run took a
// command or a frame of a wait (the loop then asks for another frame).
bool run_next_queued_action(AppState& state);

}  // namespace orbel::app
