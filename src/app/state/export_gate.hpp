#pragma once
// The window's side of the destination gate (store/destination_gate.hpp):
// every file a window export writes outside the open bundle's own writer —
// a graph file, a table-set folder, a position CSV and its sidecar, an image
// and its sidecar, a render and its report, a film's folder, a saved view —
// passes it before any work. None goes inside the open bundle or any other,
// none replaces a file the window reads, and a file of the user's is
// replaced only when the user was asked (the save dialog's overwrite
// question, or a typed line naming it). A command read from a stored file
// (a script, a preset, the tour, a replayed session) replaces nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/registry.hpp"
#include "store/destination_gate.hpp"

namespace orbel::app {

class AppState;

// How the window's words name each kind of destination.
inline constexpr std::string_view kGateFile = "the file";
inline constexpr std::string_view kGateFolder = "the folder";

// The refusal of the first of `writes` that may not be written, as the
// notice "{what}: {words}" (a stored file's refusal has its own words);
// none when every one may.
std::optional<std::string> refuse_window_destinations(AppState const& state, std::string_view what,
                                                      std::vector<store::Written> writes,
                                                      analysis::RequestOrigin origin);

// The same refusal pushed as an error notice; true when the export must stop.
bool refused_destinations(AppState& state, std::string_view what, std::vector<store::Written> writes,
                          analysis::RequestOrigin origin);

}  // namespace orbel::app
