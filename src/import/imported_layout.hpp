#pragma once
// Coordinates that came with a graph file, stored in the staged bundle before
// its commit as the layout slot "imported", made the active layout. Positions that cannot
// make a usable layout (a node without one, every node at one point) are not
// stored; this step never fails the import: every problem becomes a note.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "import/graph_sink.hpp"

namespace orbel::import {

inline constexpr std::string_view kImportedLayoutSlot = "imported";

struct ImportedLayoutOutcome {
  std::optional<std::string> slot;  // set when stored
  std::optional<std::string> note;  // set when not stored
};

// `positions` are in node index order, NaN for a node without one.
ImportedLayoutOutcome store_imported_layout(std::filesystem::path const& bundle,
                                            std::span<const NodePosition> positions, std::string_view source_name);

}  // namespace orbel::import
