#pragma once
// The temporaries and scratch folders of this system's writers, and the sweep
// that removes what writers which have ended (killed, crashed) left.
//
// Something is ours to remove only when both hold:
// - its name is one only our writers make: a temporary file is named
//   ".{target}.orbel-tmp-{pid}-{token}" (16 random hexadecimal digits); a
//   scratch or staging folder has a lock file "{folder}.orbel-lock" beside
//   it, created before the folder and holding kFolderLeaseText;
// - the advisory lock (flock) its writer holds on that file for as long as
//   it runs can be taken, so the writer has ended, whichever PID namespace
//   (container) it ran in and whatever its process id now names.
// A group of moves that an ended writer left half made is finished first
// (core/group_journal.hpp), and what a running group's journal names is
// never taken.
// A user's look-alike entry, a folder without our lock file beside it, a
// temporary whose writer still holds its lock, or another user's entry is
// never touched. Both kinds are also registered for removal when the
// process is stopped by a signal (core/stop_signals.hpp).

#include <filesystem>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>

#include "core/error.hpp"
#include "core/stop_signals.hpp"

namespace orbel::core {

inline constexpr std::string_view kFolderLeaseSuffix = ".orbel-lock";
inline constexpr std::string_view kFolderLeaseText = "orbel scratch folder\n";
// The marker of a copy that a commit moved aside to put new content in its
// place (store/staging.hpp). The sweep leaves such a copy: when its writer
// ended between the two renames it is the only copy of the destination, and
// the next writer of that destination puts it back.
inline constexpr std::string_view kAsideLeaseText = "orbel replaced copy\n";

// A new temporary file beside `target`, created exclusively with `mode`
// (before the umask), locked and registered. Closing `fd` gives the lock up:
// rename the file into place (or unlink it) first.
struct OwnTemporary {
  std::filesystem::path path;
  int fd = -1;
  StopCleanup cleanup;
};
Result<OwnTemporary> create_own_temporary(std::filesystem::path const& target, mode_t mode = 0666,
                                          int access = O_WRONLY);

// Whether `name` has the form of our temporary files.
bool is_own_temporary_name(std::string_view name);

// A descriptor of our regular file at `path` (not a link) holding its lock,
// when the writer that held that lock has ended; -1 otherwise (another
// user's file, or a writer that still runs). Closing it gives the lock back.
int lock_if_ended(std::filesystem::path const& path);

// The lock beside a scratch or staging folder: taken before the folder is
// made, released (its file removed) once the folder is gone or has been
// renamed into place. Releasing never touches the folder.
class FolderLease {
 public:
  FolderLease() = default;
  // Registers the folder and the lock file for a stop, and with
  // Make::Folder makes the folder (new, with `mode` before the umask) in the
  // same step. Errors are at the lock file, or at the folder for its making
  // (the lease is then given back).
  enum class Make { Nothing, Folder };
  static Result<FolderLease> take(std::filesystem::path const& folder, Make make = Make::Nothing,
                                  mode_t mode = 0777);
  FolderLease(FolderLease&& other) noexcept;
  FolderLease& operator=(FolderLease&& other) noexcept;
  FolderLease(FolderLease const&) = delete;
  FolderLease& operator=(FolderLease const&) = delete;
  ~FolderLease();

  // The lock beside a copy about to be moved aside, with kAsideLeaseText;
  // nothing is registered for a stop (the copy may be all there is).
  static Result<FolderLease> take_aside(std::filesystem::path const& aside);

  bool held() const { return fd_ >= 0; }
  void release() noexcept;
  // Gives the lock up but leaves its file, so a later writer finds what it
  // marks.
  void keep() noexcept;

 private:
  std::filesystem::path lock_path_;
  int fd_ = -1;
  StopCleanup folder_cleanup_;
  StopCleanup lock_cleanup_;
};

std::filesystem::path folder_lease_path(std::filesystem::path const& folder);

// A new hidden folder beside `target`, ".{name}.{kind}-{pid}-{token}", with
// its lease. Without `create` only the name and the lease are made: for an
// aside name that a rename fills.
struct OwnFolder {
  std::filesystem::path path;
  FolderLease lease;
};
Result<OwnFolder> create_own_folder(std::filesystem::path const& target, std::string_view kind, bool create = true,
                                    mode_t mode = 0777);

// Whether `aside` is a copy moved aside by a writer that has ended: the lock
// beside it holds kAsideLeaseText and can be taken.
bool is_ended_aside(std::filesystem::path const& aside);
// Removes the lock beside such a copy once it is back in place or gone.
void drop_aside_mark(std::filesystem::path const& aside);

// Removes from `folder` (not below it) what our ended writers left there, as
// described at the top. Best effort, never an error.
void remove_ended_leftovers(std::filesystem::path const& folder);

// The same in `root` and every folder below it (links are not followed).
void remove_ended_leftovers_below(std::filesystem::path const& root);

// What remove_ended_leftovers_below would remove, without removing it: the
// temporaries, lock files and folders of ended writers, sorted.
std::vector<std::filesystem::path> ended_leftovers_below(std::filesystem::path const& root);

// The same, at most once per folder in a process: for writers that write
// many small files into one folder.
void remove_ended_temporaries(std::filesystem::path const& folder);

}  // namespace orbel::core
