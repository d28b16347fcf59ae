#pragma once
// The "Questions" window's body: the built-in presets and the user's
// *.orbel-preset files as cards whose parameters are filled in and asked.
// The typed values live in the state, so they survive closing the window;
// the list is read when the window opens and again when a presets folder or
// one of its preset files changes.
#include <filesystem>
#include <optional>
#include <span>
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

// The key of each card's typed values and of its widgets, in listing order:
// the preset's id, and for the second and later presets of one id (a user
// file may repeat a built-in's id or another file's, and is listed as a
// further card) the id, a line feed and the occurrence number, which no id
// read from a header line can hold. Cards never share a field.
std::vector<std::string> preset_card_keys(std::span<script::Preset const> presets);

// Whether the preset's commands walk edges one way (a focus or degree-of-
// interest focus out or in, an analysis given a `direction`): its card on an
// undirected dataset says that direction has no meaning there.
bool preset_follows_direction(script::Preset const& preset);

// Whether the preset asks for similar nodes, which needs the FastRP
// embedding: its card then offers the run that makes it.
bool preset_finds_similar(script::Preset const& preset);

// Draws the panel; an "Ask" of this frame queues its commands on the state's
// script queue after every card is drawn (the last "Ask" of a frame wins).
void presets_panel(AppState& state);

// One card under `key` (see preset_card_keys); a successful "Ask" puts the
// preset's commands into `asked`. A parameter name declared twice is one
// placeholder: its rows edit the same value.
void preset_card(AppState& state, script::Preset const& preset, std::string const& key,
                 std::optional<std::string> const& selected_id,
                 std::optional<std::vector<script::ScriptCommand>>& asked);

// One parameter's row of the card under `key`: its name, the value field
// (`value`, the state's preset value of that card and name) and, by kind,
// "Use selection" or "Choose a bundle", whose chosen folder is written to
// that preset value once the user has answered.
void preset_param_row(AppState& state, std::string const& key, script::PresetParam const& param, std::string& value,
                      std::optional<std::string> const& selected_id);

}  // namespace orbel::app::questions
