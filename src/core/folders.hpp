#pragma once
// Per-user folders, computed from the environment at each call (not cached).
// None of these creates or checks anything: the code that first writes into
// a folder creates it. An empty variable counts as unset; values are used as
// paths unchanged (a relative value stays relative).

#include <filesystem>
#include <optional>

#include "core/error.hpp"

namespace orbel::core {

// $XDG_CONFIG_HOME/orbel, else $HOME/.config/orbel.
std::optional<std::filesystem::path> config_dir();
// $HOME/.config/orbel/presets (XDG_CONFIG_HOME plays no part).
std::optional<std::filesystem::path> home_presets_dir();
// $XDG_STATE_HOME/orbel/logs, else $HOME/.local/state/orbel/logs.
std::optional<std::filesystem::path> logs_dir();
// $ORBEL_AGENT_DIR unchanged, else config_dir()/agent.
std::optional<std::filesystem::path> agent_dir();
// $ORBEL_LOCK_DIR unchanged, else config_dir()/locks.
std::optional<std::filesystem::path> locks_dir();

// Makes `path` a folder private to the real user: creates it and missing
// parents with mode 0700 (umask applies) when it cannot be looked up; refuses
// a non-folder or a symbolic link ("{} is not a directory") and a folder of
// another user ("{} belongs to another user", permission denied); narrows a
// folder with any group or other bit to exactly 0700. Errors are I/O errors.
Status ensure_private_dir(std::filesystem::path const& path);

}  // namespace orbel::core
