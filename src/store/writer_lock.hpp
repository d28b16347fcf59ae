#pragma once
// The per-bundle writer lock: an exclusive, non-blocking flock on a small file
// in one folder every writer of the machine meets (not a per-user one: two
// users, or two HOMEs, writing one shared bundle must meet), holding a record
// of its holder so that a refused writer can say who is writing. Held while
// the WriterLock lives. Nothing is written in or beside the bundle, so a
// bundle in a folder the writer may not write is still read as before.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orbel::store {

struct LockOwner {
  std::uint32_t pid = 0;
  std::string program;          // free text chosen by the holder
  std::string bundle;           // the bundle path as the holder passed it
  std::uint64_t since_unix = 0; // seconds since the epoch when taken
  bool operator==(LockOwner const&) const = default;
};

// {"pid":1,"program":"...","bundle":"...","since_unix":2}, no final newline.
std::string lock_owner_json(LockOwner const& owner);
// None when the text is not exactly one complete record.
std::optional<LockOwner> read_lock_owner(std::string_view text);

// The holder name the desktop window takes its bundle's lock with: a window
// keeps the lock while it has the bundle open, so a refusal naming it is told
// as a bundle open elsewhere, not as a write in progress.
inline constexpr std::string_view kWindowLockHolder = "Orbel (desktop app)";

class WriterLock {
 public:
  WriterLock(WriterLock&& other) noexcept;
  WriterLock& operator=(WriterLock&& other) noexcept;
  WriterLock(WriterLock const&) = delete;
  WriterLock& operator=(WriterLock const&) = delete;
  // Empties the lock file and releases the lock; the file itself stays.
  ~WriterLock();

  std::filesystem::path const& path() const { return path_; }
  LockOwner const& owner() const { return owner_; }

 private:
  friend core::Result<WriterLock> acquire_writer_lock(std::filesystem::path const& bundle, std::string_view program);
  WriterLock(std::filesystem::path path, LockOwner owner, int fd)
      : path_(std::move(path)), owner_(std::move(owner)), fd_(fd) {}
  void release() noexcept;

  std::filesystem::path path_;
  LockOwner owner_;
  int fd_ = -1;
};

// $ORBEL_LOCK_DIR, else /tmp/orbel-writer-locks (open to all, sticky),
// joined with "{device}-{inode}-{name}.lock": the device and inode of the
// folder that holds the bundle (its canonical path's parent) in hex, and the
// 16 hex digits of the XXH3-64 of the bundle's name there. Every spelling of
// one bundle's path (relative, absolute, through a link) gives the same file,
// for every user, and a commit that replaces the bundle folder keeps it.
core::Result<std::filesystem::path> writer_lock_path(std::filesystem::path const& bundle);

// Never waits: a lock held elsewhere fails at once with the writer-busy kind,
// naming the holder when its record can be read.
core::Result<WriterLock> acquire_writer_lock(std::filesystem::path const& bundle, std::string_view program);

}  // namespace orbel::store
