#pragma once
// The state dump: the restorable view written as an indented record text,
// one field a line, so that two runs of the same session compare equal.
#include <filesystem>
#include <optional>
#include <string>

#include "app/state/records.hpp"
#include "render/columns.hpp"

namespace orbel::app {

// "Snapshot {" ... "}\n": records by name with four spaces per level, each
// field as "name: value,"; optional values as Some( ... ) or None; lists one
// element a line ("[]" when empty); strings quoted with \" \\ \n escaped;
// floats in their shortest round-trip form (whole numbers with ".0", NaN,
// inf); enums by variant name.
std::string snapshot_dump_text(Snapshot const& snapshot);

// The legend in the same value forms on one line: "Legend { title: \"degree\",
// domain: Some((0.0, 7.0)), ... }", lists as "[a, b]", no line breaks.
std::string legend_line(render::Legend const& legend);

class AppState;

// The restorable view of the open workspace; none until a dataset is open,
// its scene and style columns have arrived and the camera was fitted once.
std::optional<Snapshot> capture_view_snapshot(AppState const& state);

// Writes the dump of the current view to `path` (replacing the file) when a
// view can be captured; false when none could or the write failed.
bool write_state_dump(AppState const& state, std::filesystem::path const& path);

}  // namespace orbel::app
