#include "store/commit_group.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/group_journal.hpp"
#include "core/leftovers.hpp"
#include "core/stop_signals.hpp"
#include "core/try.hpp"

namespace orbel::store {

namespace fs = std::filesystem;
using core::CoreError;
using core::SystemError;

namespace {

enum class Done {
  Renamed,        // nothing stood at the destination
  Exchanged,      // the earlier content is at the staged name
  MovedAside,     // the earlier folder is at `aside`
  RenamedOver,    // a file replaced without an exchange: cannot be put back
};

struct Step {
  GroupMove const* move;
  Done done;
  fs::path aside;
  std::optional<core::FolderLease> mark;
};

bool stands(fs::path const& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

Status check_destination(GroupMove const& move) {
  struct stat staged{};
  if (!stands(move.staged, staged)) return std::unexpected(core::last_io_error_at(move.staged));
  struct stat there{};
  if (!stands(move.destination, there)) return {};
  if (S_ISDIR(staged.st_mode)) return check_replaceable(move.destination, move.rule);
  if (S_ISDIR(there.st_mode))
    return std::unexpected(CoreError::validation(
        fmt::format("{} is a folder, not a file; refusing to replace it", core::path_text(move.destination))));
  return {};
}

void undo(std::vector<Step>& steps, CommitOps const& ops) {
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    GroupMove const& move = *it->move;
    switch (it->done) {
      case Done::Renamed: ops.rename(move.destination, move.staged); break;
      case Done::Exchanged: ops.exchange(move.staged, move.destination); break;
      case Done::MovedAside:
        ops.rename(move.destination, move.staged);
        ops.rename(it->aside, move.destination);
        break;
      case Done::RenamedOver: break;
    }
  }
}

Result<Step> move_one(GroupMove const& move, CommitOps const& ops) {
  Step step{&move, Done::Renamed, {}, std::nullopt};
  auto fail = [&](int err) { return std::unexpected(CoreError::io_at(move.destination, SystemError::from_code(err))); };
  struct stat there{};
  if (!stands(move.destination, there)) {
    if (int const err = ops.rename(move.staged, move.destination); err != 0) return fail(err);
    return step;
  }
  if (ops.exchange(move.staged, move.destination) == 0) {
    step.done = Done::Exchanged;
    return step;
  }
  struct stat staged{};
  if (stands(move.staged, staged) && !S_ISDIR(staged.st_mode)) {
    // A file renamed over a file is one atomic step of its own.
    if (int const err = ops.rename(move.staged, move.destination); err != 0) return fail(err);
    step.done = Done::RenamedOver;
    return step;
  }
  // A folder cannot be renamed over a folder that holds anything: the earlier
  // one goes aside, marked so that a kill between the renames leaves a copy
  // the next writer puts back (recover_replaced_copies).
  step.aside = aside_path(move.destination, static_cast<std::uint32_t>(::getpid()));
  auto mark = core::FolderLease::take_aside(step.aside);
  if (!mark && core::is_ended_aside(step.aside)) {
    core::drop_aside_mark(step.aside);  // a mark whose copy is gone is no one's
    mark = core::FolderLease::take_aside(step.aside);
  }
  if (!mark) return std::unexpected(std::move(mark).error());
  if (int const err = ops.rename(move.destination, step.aside); err != 0) return fail(err);
  core::commit_step();
  if (int const err = ops.rename(move.staged, move.destination); err != 0) {
    ops.rename(step.aside, move.destination);
    return fail(err);
  }
  step.done = Done::MovedAside;
  step.mark = std::move(*mark);
  return step;
}

}  // namespace

Status commit_group(std::span<GroupMove const> moves) { return commit_group(moves, system_commit_ops()); }

Status commit_group(std::span<GroupMove const> moves, CommitOps const& ops) {
  for (GroupMove const& move : moves) {
    ORBEL_TRY_VOID(check_destination(move));
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(move.staged, ec))) sync_directory(move.staged);
  }
  std::vector<core::JournalMove> planned;
  planned.reserve(moves.size());
  for (GroupMove const& move : moves) planned.push_back({move.staged, move.destination});
  core::commit_step();
  std::vector<Step> steps;
  core::GroupJournal journal;
  {
    core::CommitSection section;
    // Before the first move: a kill between two moves leaves the journal,
    // and the next writer of this folder makes the moves still to make.
    ORBEL_TRY(journal, core::GroupJournal::write(planned));
    core::commit_step();
    for (GroupMove const& move : moves) {
      auto step = move_one(move, ops);
      if (!step) {
        undo(steps, ops);
        return std::unexpected(std::move(step).error());
      }
      steps.push_back(std::move(*step));
      core::commit_step();
    }
    for (Step& step : steps) {
      fs::path const parent = step.move->destination.parent_path();
      sync_directory(parent.empty() ? fs::path(".") : parent);
    }
  }
  // Every destination holds its new content: what was replaced goes.
  for (Step& step : steps) {
    if (step.done == Done::Exchanged) {
      ops.remove_all(step.move->staged);
    } else if (step.done == Done::MovedAside) {
      if (ops.remove_all(step.aside) != 0) {
        step.mark->keep();
        continue;
      }
      step.mark->release();
    }
  }
  journal.remove();
  return {};
}

}  // namespace orbel::store
