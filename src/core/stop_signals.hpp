#pragma once
// What a process stopped by SIGINT, SIGTERM or SIGHUP removes before it
// ends: the temporaries and scratch folders it is writing. Writers register
// each one for as long as it exists under its temporary name; the programs
// install the handling once at start.
//
// The handler itself only writes the signal's number into a pipe; a thread
// of its own reads it, removes what is registered (ordinary code, free to
// walk folders), and then ends the process by the same signal with its
// default action, so that the exit status still says "killed by signal".

#include <cstdint>
#include <filesystem>
#include <functional>

namespace orbel::core {

// One registered path; the registration ends with the guard (or dismiss()).
class StopCleanup {
 public:
  StopCleanup() = default;
  // `folder`: removed with everything below it (links are not followed).
  StopCleanup(std::filesystem::path path, bool folder);
  StopCleanup(StopCleanup&& other) noexcept;
  StopCleanup& operator=(StopCleanup&& other) noexcept;
  StopCleanup(StopCleanup const&) = delete;
  StopCleanup& operator=(StopCleanup const&) = delete;
  ~StopCleanup();

  void dismiss() noexcept;

 private:
  std::uint64_t id_ = 0;
};

// One child process registered for as long as it may write into the paths
// registered above (another program run on a staged folder of ours); the
// registration ends with the guard, which the caller drops once it has
// reaped the child. A stop sends such a child the same signal and waits for
// it to end (ten seconds at most, then it is killed) before it removes
// anything: a child that went on alone would write into a staging folder
// the stop had removed and leave it there. Start the child and register it
// in one commit section, so that no child is started once a stop is under
// way and a stop that comes meanwhile finds it registered.
class StopChild {
 public:
  StopChild() = default;
  explicit StopChild(int pid);
  StopChild(StopChild&& other) noexcept;
  StopChild& operator=(StopChild&& other) noexcept;
  StopChild(StopChild const&) = delete;
  StopChild& operator=(StopChild const&) = delete;
  ~StopChild();

  void dismiss() noexcept;

 private:
  std::uint64_t id_ = 0;
};

// Held around the step that moves a writer's work into place: the renames
// of a commit and what finishes them. The paths registered for a stop are
// handed to the commit under the registry's lock: a stop that comes while a
// section is held waits for it to end before it removes anything, so the
// commit is whole; a stop already under way keeps a section from beginning
// (the constructor then waits for the process to end), so nothing changes.
// Either way a stop lands before or after the commit, never inside it.
//
// Held too around the making of a path a stop removes, from its
// registration to the system call that creates it. Otherwise a stop that had
// waited for another thread's section could remove what is registered while
// the path is not there yet, and the path, made a moment later, would stay
// behind. Our temporaries and scratch folders are all made so
// (core/leftovers.hpp); a writer that makes a registered path of its own
// does the same. Sections nest on one thread.
class CommitSection {
 public:
  CommitSection();
  ~CommitSection();
  CommitSection(CommitSection const&) = delete;
  CommitSection& operator=(CommitSection const&) = delete;
};

// Marks one step of a commit (a system call between a writer's last write
// and its final rename). Nothing happens unless the test hook is on: with
// ORBEL_TEST_STOP_AT_STEP="N SIGNAL" in the environment when the handling is
// installed, the N-th step of the process (from 1) sends SIGNAL to the
// process and waits until the watching thread has taken it.
void commit_step();

// Installs the handling of SIGINT, SIGTERM and SIGHUP for this process.
// With `first_request`, the first such signal is handed to it instead (on
// the watching thread; a program that quits on its own, the desktop, asks
// its loop to end there and returns true); a later one, or a false answer,
// removes the registered paths and ends the process by the signal.
// Installing again only replaces `first_request`.
void install_stop_signal_cleanup(std::function<bool(int)> first_request = {});

// Removes every registered path now (folders first, then files). The
// signal path's work, callable on its own for tests.
void remove_registered_for_stop();

}  // namespace orbel::core
