#pragma once
// The "Questions" window's body: the built-in presets and the user's
// *.orbel-preset files as cards whose parameters are filled in and asked.
// The typed values live in the state, so they survive closing the window;
// the list is read when the window opens and again when a presets folder or
// one of its preset files changes.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/command.hpp"
#include "script/preset_library.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::questions {

// A presets folder or preset file and its modification time (none when it
// cannot be read).
using PresetStamp = std::pair<std::filesystem::path, std::optional<std::filesystem::file_time_type>>;

// What the panel last read, and when.
struct PresetShelf {
  script::PresetListing listing;
  std::vector<PresetStamp> stamps;
  int drawn_frame = -2;  // the toolkit frame the panel was last drawn in
};

// The folders of `script::preset_folders()` and the preset files in them,
// in listing order, with their modification times.
std::vector<PresetStamp> preset_stamps();

// The selected node's external ID while a dataset is open and a node is
// selected.
std::optional<std::string> selected_node_id(AppState const& state);

// Draws the panel; an "Ask" of this frame queues its commands on the state's
// script queue after every card is drawn (the last "Ask" of a frame wins).
void presets_panel(AppState& state);

// One card; a successful "Ask" puts the preset's commands into `asked`.
void preset_card(AppState& state, script::Preset const& preset, std::optional<std::string> const& selected_id,
                 std::optional<std::vector<script::ScriptCommand>>& asked);

// One parameter's row: its name, the value field and, by kind, "Use
// selection" or "Choose a bundle".
void preset_param_row(AppState& state, script::PresetParam const& param, std::string& value,
                      std::optional<std::string> const& selected_id);

}  // namespace orbel::app::questions
