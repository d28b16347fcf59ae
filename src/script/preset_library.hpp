#pragma once
// Where presets come from: five built-in presets, then every ".orbel-preset"
// file of the configuration folder's "presets" and of
// $HOME/.config/orbel/presets. Listing never fails: a broken file contributes
// one error text and the others are still listed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/preset.hpp"

namespace orbel::script {

struct PresetListing {
  std::vector<Preset> presets;
  std::vector<std::string> errors;  // one per file, "{path}: {reason}"
};

// config_dir()/presets; absent when there is no configuration folder.
std::optional<std::filesystem::path> presets_dir();

// presets_dir() when known (existing or not), then $HOME/.config/orbel/presets
// when it is an existing folder not already listed (compared as paths, links
// not resolved).
std::vector<std::filesystem::path> preset_folders();

// The folder's files whose name ends in ".orbel-preset" (that '.' not the
// first character; compared exactly), in path byte order. A folder that
// cannot be listed gives nothing and no error.
PresetListing load_presets_from_dir(std::filesystem::path const& folder);

// The texts of the five built-in presets, and those texts parsed.
std::vector<std::string_view> const& builtin_preset_texts();
std::vector<Preset> const& builtin_presets();

// The built-ins, then each folder of preset_folders() in order; presets are
// not merged by id.
PresetListing list_presets();

}  // namespace orbel::script
