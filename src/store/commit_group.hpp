#pragma once
// Outputs of several files or folders that are one result (a layout slot and
// the active pointer, a table set and its manifest) are each staged complete
// on the destination's file system and then moved into place together:
// every destination is checked before the first move, the moves run in one
// commit section (a stop by signal lands before the first or after the
// last), and a move that fails puts the earlier ones back. Readers see the
// whole earlier group or the whole new one. Against a kill (kill -9, a
// crash) between two moves, a journal written before the first
// (core/group_journal.hpp) lets the next writer of that folder make the moves
// still to make, so the group then lands whole: its destinations share one
// folder, and its staged entries lie in it.
//
//   GroupMove const moves[] = {{staging.root, slot_dir, replace_slot()}, {active_tmp.path(), active_json}};
//   ORBEL_TRY_VOID(commit_group(moves));
//
// Where the file system cannot exchange two names, a replaced file is
// renamed over and cannot be put back if a later move fails.

#include <filesystem>
#include <span>

#include "core/error.hpp"
#include "store/staging.hpp"

namespace orbel::store {

struct GroupMove {
  // A complete file or folder; it is gone from this name after the commit.
  std::filesystem::path staged;
  std::filesystem::path destination;
  // For a folder: what it may replace (an empty folder always). A file
  // replaces a file or a link, never a folder.
  ReplaceRule rule = replace_empty_only();
};

// Moves each staged entry to its destination, in order; what the moves
// replaced is removed once all are in place.
core::Status commit_group(std::span<GroupMove const> moves);
core::Status commit_group(std::span<GroupMove const> moves, CommitOps const& ops);

}  // namespace orbel::store
