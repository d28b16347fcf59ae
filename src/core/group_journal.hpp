#pragma once
// The journal of a group of moves (store/commit_group.hpp): what lets the
// next writer of a folder finish a group whose writer was killed (kill -9,
// a crash, a power cut) between its renames.
//
// Before its first move the group writes, durably (a temporary of ours,
// synced, renamed), ".{first destination}.orbel-group-{pid}-{token}" into the
// folder of its destinations. It names every move's staged entry and
// destination relative to that folder, with the staged entry's device and
// inode, which a rename keeps: a move is made when its destination holds that
// inode, still to make while its staged name does. The writer holds the
// journal's lock (flock) from its creation until it removes it after the last
// move.
//
// A journal whose lock can be taken belongs to a writer that has ended. The
// sweep of its folder (core/leftovers.hpp) finishes it before removing
// anything: every move still to make is made, in order, and the journal goes.
// The group is rolled forward, never back, because every staged entry is
// complete before the journal is written, while what a made move replaced may
// already be gone.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/stop_signals.hpp"

namespace orbel::core {

inline constexpr std::string_view kGroupJournalMark = ".orbel-group-";

struct JournalMove {
  std::filesystem::path staged;
  std::filesystem::path destination;
};

class GroupJournal {
 public:
  GroupJournal() = default;
  // Every destination lies directly in one folder and every staged entry in
  // it or below it; each staged entry stands. A group that breaks this is
  // refused before anything is written.
  static Result<GroupJournal> write(std::span<JournalMove const> moves);
  GroupJournal(GroupJournal&& other) noexcept;
  GroupJournal& operator=(GroupJournal&& other) noexcept;
  GroupJournal(GroupJournal const&) = delete;
  GroupJournal& operator=(GroupJournal const&) = delete;
  // Removes the journal, as remove() does: after the last move, or after a
  // failed group was put back.
  ~GroupJournal();

  std::filesystem::path const& path() const { return path_; }
  void remove() noexcept;

 private:
  std::filesystem::path path_;
  std::filesystem::path folder_;
  int fd_ = -1;
  StopCleanup cleanup_;
};

bool is_group_journal_name(std::string_view name);

// What a sweep of `folder` learns from its journals: the ended ones are
// finished here (best effort, each step in the log); the staged entries of
// those whose writer still runs are returned, for the sweep to leave alone.
std::vector<std::filesystem::path> finish_ended_groups(std::filesystem::path const& folder);

// The journals in `folder` whose writer has ended, without finishing them.
std::vector<std::filesystem::path> ended_group_journals(std::filesystem::path const& folder);

}  // namespace orbel::core
