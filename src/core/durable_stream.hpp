#pragma once
// The streaming form of the durable write: a file produced piece by piece
// through a fixed buffer goes to a temporary of ours in its folder (created
// exclusively, with the given mode before the umask, and locked while it is
// written: see core/leftovers.hpp) and is synced and renamed into place only
// by commit(). Dropping the writer before commit(), or any
// failure, removes the temporary file; the target is then untouched, so
// readers see the old complete file or the new one, never a partial one.
//
//   ORBEL_TRY(auto out, DurableStream::open(dir / "nodes.csv"));
//   ORBEL_TRY_VOID(out.write(record));  // repeated
//   ORBEL_TRY_VOID(out.commit());
//
// Every failure is an I/O error at the target's path.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/error.hpp"
#include "core/leftovers.hpp"
#include "core/stop_signals.hpp"

namespace orbel::core {

inline constexpr std::size_t kDurableStreamBuffer = 8 * 1024;

class DurableStream {
 public:
  // A buffer of 0 bytes sends every write straight to the file.
  static Result<DurableStream> open(std::filesystem::path target, mode_t mode = 0666,
                                    std::size_t buffer_bytes = kDurableStreamBuffer);

  // The form for an output file the user named: a destination that
  // writes_in_place() names is written in place, without a temporary file
  // (one of this process's own descriptors through its duplicate, so that
  // its offset and append mode hold); anything else is replaced, a symbolic
  // link included (the link is never followed, so its target is untouched).
  // Errors are at the path as given.
  static Result<DurableStream> open_output(std::filesystem::path const& target, mode_t mode = 0666,
                                           std::size_t buffer_bytes = kDurableStreamBuffer);

  DurableStream(DurableStream&& other) noexcept;
  DurableStream& operator=(DurableStream&& other) noexcept;
  DurableStream(DurableStream const&) = delete;
  DurableStream& operator=(DurableStream const&) = delete;
  ~DurableStream();

  std::filesystem::path const& target() const { return target_; }

  Status write(std::string_view bytes);
  // For a file that lands with others as one group (store/commit_group.hpp):
  // flushes and syncs, and leaves the file complete under its temporary
  // name, still locked, for the group to move. Returns that name; dropping
  // the stream removes what still stands there.
  Result<std::filesystem::path> stage();
  // Flushes, syncs, closes and renames the file into place, then syncs the
  // folder. The stream is spent afterwards, whatever the outcome.
  Status commit();

 private:
  DurableStream(std::filesystem::path target, std::filesystem::path temp, int fd, std::size_t buffer_bytes,
                StopCleanup cleanup = {});
  Status flush_buffer();
  Status fail();  // the error at the target from errno; drops the temporary
  void abandon() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty when writing in place
  int fd_ = -1;
  std::size_t capacity_ = 0;
  std::vector<char> buffer_;
  StopCleanup cleanup_;  // the temporary's registration for a stop by signal
};

// Whether an output named `target` is written in place rather than replaced:
// it is, or links to, a terminal, pipe, socket or device, or it reaches a
// process's descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) whatever
// that descriptor is open on, a regular file included. Side files of such an
// output have no folder of their own to go to.
bool writes_in_place(std::filesystem::path const& target);

// A descriptor for writing such a destination in place: this process's own
// descriptor duplicated (its offset and append mode hold), anything else
// opened anew. Closing it is the caller's.
Result<int> open_in_place(std::filesystem::path const& target);

}  // namespace orbel::core
