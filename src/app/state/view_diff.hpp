#pragma once
// View changes as script commands: the difference between two snapshots of
// the view, written as the commands that turn the one into the other, so
// that a session recording replays as a script. Also the commit of a changed
// view and the settle check the event loop runs at every wake-up.
#include <string>
#include <string_view>
#include <vector>

#include "app/state/records.hpp"
#include "render/view.hpp"
#include "script/command.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app {

class AppState;

// The value source of a colour, size or predicate field: a node property,
// a stored analysis result, the in-degree or the out-degree.
using Source = render::Field;

// "indeg", "outdeg", "analysis:<name>" or the property name itself.
std::string source_name(Source const& source);
// "indeg"/"in-degree", "outdeg"/"out-degree", "analysis:<rest>" (the rest
// possibly empty); any other text, the empty one included, a property.
Source parse_source(std::string_view text);

// Appends the "set" commands that turn a node set built by `from` into one
// built by `to`: only the added steps when `from` is a proper prefix of
// `to`, otherwise every step of `to` (after "set clear" unless its first step
// replaces).
void node_set_step_commands(std::vector<script::ScriptCommand>& out, std::vector<NodeSetStep> const& from,
                            std::vector<NodeSetStep> const& to);

// The commands, in a fixed field order, that turn `prev` into `next`; empty
// for equal views. Nodes are written by their external IDs; the camera's
// zoom is written relative to `fit_zoom`.
std::vector<script::ScriptCommand> view_diff_commands(Snapshot const& prev, Snapshot const& next,
                                                      store::Dataset const& dataset, double fit_zoom);

// The script word of a colour or size scale ("linear", "log", "sqrt",
// "quantile", "auto").
std::string scale_word(render::ScaleKind scale);

// Commits the current view when it differs from the last committed one,
// recording its commands; always drops the pending settle snapshot.
void commit_view_change(AppState& state);

// The settle check: true while a change waits to be committed, so the loop
// keeps waking up to look again.
bool settle_view(AppState& state);

}  // namespace orbel::app
