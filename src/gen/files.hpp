#pragma once
// A generated graph as plain files in an output folder: a CSV or JSON Lines
// table set with its import manifest graph.json, or one node-link document.
// Every property and every edge ID is written, whatever params.properties and
// params.explicit_edge_ids say (those shape only the bundle). The files are
// the same bytes for any thread count.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/budget.hpp"
#include "core/progress.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"
#include "gen/params.hpp"

namespace orbel::gen {

// Chosen by name; the numbers are not a file format.
enum class GeneratedFormat : std::uint8_t { Csv = 0, Jsonl = 1, NodeLink = 2 };

// Creates out_folder (and parents, 0777 before the umask), generates the edge
// list, then writes the format's files in order (csv: nodes.csv, edges.csv,
// graph.json; jsonl: nodes.jsonl, edges.jsonl, graph.json; node-link:
// graph.nodelink.json; 0666 before the umask) into a staging folder there and
// moves them into place together. Returns the written paths in that order.
// A failure leaves out_folder's files as they were.
core::Result<std::vector<std::filesystem::path>> write_generated_graph(
    std::filesystem::path const& out_folder, GeneratorParams const& params, GeneratedFormat format,
    core::MemoryBudget const& budget = core::MemoryBudget(core::default_memory_limit_bytes()),
    core::ProgressCell const* progress = nullptr);

// The declared property types of both tables and the edge roles, as the
// node-link document's "property_types" holds them.
json::Value generated_property_types();
// The edge roles: kind is the type, weight a strength, time an event.
json::Value generated_edge_roles();

}  // namespace orbel::gen
