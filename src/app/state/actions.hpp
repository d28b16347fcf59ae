#pragma once
// The one entry that applies a view command to the desktop state: menus,
// panels, the typed script line, the script queue and the agent bridge all
// go through `apply_action`.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "analysis/registry.hpp"
#include "app/ui/import/import_request.hpp"
#include "import/pipeline.hpp"
#include "script/command.hpp"

namespace orbel::app {

class AppState;

// Nodes asked for by "similar" and "suggest".
inline constexpr std::uint64_t kCommandNeighbourResults = 20;

// Applies one command. Returns the error text on failure and leaves the
// state as it was; never pushes a notice and never commits the view (the
// caller does both). `origin` is who asked: the user's own commands,
// commands taken from stored files (the script queue), or an agent.
// `withheld_fields`, for an agent's command, are the dataset's fields its
// profile withholds: a search leaves them out and is recorded as made from
// the fields it compared.
std::expected<void, std::string> apply_action(AppState& state, script::ScriptCommand command,
                                              analysis::RequestOrigin origin,
                                              std::span<std::string const> withheld_fields = {});

// Starts the "import" job with the import dialog's source, destination and
// options as they are; the handle joins the state's job list.
void start_import(AppState& state, import::ImportSource source, std::filesystem::path destination, bool replace,
                  std::uint8_t direction);
// The same with the import window's request: a file's header and delimiter
// overrides become the pipeline's edge-list hint bytes, a table set goes as
// it was read.
void start_import(AppState& state, ui::ImportRequest request, std::filesystem::path destination, bool replace,
                  std::uint8_t direction);

}  // namespace orbel::app
