#include "store/writer_lock.hpp"

#include "core/leftovers.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "core/json/codec.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "store/detail/record_json.hpp"
#include "store/staging.hpp"

namespace orbel::store {

namespace fs = std::filesystem;
using core::CoreError;
using core::SystemError;

namespace {

constexpr std::array<std::string_view, 4> kOwnerKeys = {"pid", "program", "bundle", "since_unix"};

std::uint64_t now_unix() {
  std::time_t const t = std::time(nullptr);
  return t < 0 ? 0 : static_cast<std::uint64_t>(t);
}

// The whole content from the start; none on any failure.
std::optional<std::string> read_all(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t const n = ::read(fd, buf, sizeof buf);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// 0 or an errno value.
int write_record(int fd, std::string const& text) {
  while (::ftruncate(fd, 0) != 0) {
    if (errno != EINTR) return errno;
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) return errno;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t const n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void sweep_abandoned_staging(fs::path const& bundle) {
  std::error_code ec;
  fs::path const absolute = fs::absolute(bundle, ec).lexically_normal();
  if (ec) return;
  fs::path const root = absolute.has_filename() ? absolute : absolute.parent_path();
  core::remove_ended_leftovers(root.parent_path());
  core::remove_ended_leftovers(root);
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) core::remove_ended_leftovers(it->path());
  }
  // Where a layout slot and the active pointer land as one group: a group
  // an ended writer left half made there is finished before this writer
  // reads which slot is active.
  core::remove_ended_leftovers(root / "derived" / "layout");
}

}  // namespace

std::string lock_owner_json(LockOwner const& owner) {
  json::Writer w(json::Layout::Compact);
  w.begin_object();
  w.key("pid");
  w.u64(owner.pid);
  w.key("program");
  w.string(owner.program);
  w.key("bundle");
  w.string(owner.bundle);
  w.key("since_unix");
  w.u64(owner.since_unix);
  w.end_object();
  auto text = w.finish();  // no path member: cannot fail
  return text ? std::move(*text) : std::string();
}

std::optional<LockOwner> read_lock_owner(std::string_view text) {
  json::Reader r(text);
  LockOwner owner;
  auto s = detail::read_record(r, {"LockOwner", kOwnerKeys, 0b1111, 4}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return detail::read_into(rr, owner.pid);
      case 1: return detail::read_into(rr, owner.program);
      case 2: return detail::read_into(rr, owner.bundle);
      default: return detail::read_into(rr, owner.since_unix);
    }
  });
  if (!s || !r.finish()) return std::nullopt;
  return owner;
}

namespace {

// Where every writer of this machine meets, whichever user or HOME it runs
// under: a folder below /tmp open to all (sticky, as /tmp is), unless
// $ORBEL_LOCK_DIR names another.
fs::path meeting_dir() {
  if (char const* dir = std::getenv("ORBEL_LOCK_DIR"); dir && *dir) return fs::path(dir);
  return fs::path("/tmp") / "orbel-writer-locks";
}

Status ensure_meeting_dir(fs::path const& folder) {
  bool const shared = !std::getenv("ORBEL_LOCK_DIR") || !*std::getenv("ORBEL_LOCK_DIR");
  if (::mkdir(folder.c_str(), shared ? 01777 : 0777) == 0) {
    // The creation mask would keep other users out.
    if (shared) (void)::chmod(folder.c_str(), 01777);
    return {};
  }
  if (errno == ENOENT) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(CoreError::io_at(folder, SystemError::from_code(ec.value())));
    return ensure_meeting_dir(folder);
  }
  if (errno != EEXIST) return std::unexpected(core::last_io_error_at(folder));
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(core::last_io_error_at(folder));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(CoreError::io_at(folder, SystemError::from_code(ENOTDIR)));
  return {};
}

// The lock file, opened for writing where its mode lets this user, else for
// reading (a lock needs no more). Never created over another user's file:
// in a sticky folder that is refused, so an existing file is opened as it is.
Result<int> open_lock_file(fs::path const& path) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENOENT) return std::unexpected(core::last_io_error_at(path));
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      (void)::fchmod(fd, 0666);  // whoever writes this bundle next may be another user
      return fd;
    }
    if (errno != EEXIST) return std::unexpected(core::last_io_error_at(path));
  }
  return std::unexpected(CoreError::io_at(path, SystemError::from_code(EEXIST)));
}

bool writable(int fd) { return (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY; }

}  // namespace

core::Result<fs::path> writer_lock_path(fs::path const& bundle) {
  std::unique_ptr<char, decltype(&::free)> canonical(::realpath(bundle.c_str(), nullptr), &::free);
  if (!canonical) return std::unexpected(core::last_io_error_at(bundle));
  // Keyed by the folder that holds the bundle (device and inode) and the
  // bundle's name there: the same for every spelling of the path, every
  // mount of the folder and every user, and unchanged when a commit replaces
  // the bundle folder itself.
  fs::path const real(canonical.get());
  fs::path const parent = real.has_parent_path() ? real.parent_path() : fs::path("/");
  struct stat st{};
  if (::stat(parent.c_str(), &st) != 0) return std::unexpected(core::last_io_error_at(bundle));
  std::string const name = real.filename().native();
  std::uint64_t const hash = XXH3_64bits(name.data(), name.size());
  return meeting_dir() / fmt::format("{:x}-{:x}-{:016x}.lock", static_cast<std::uint64_t>(st.st_dev),
                                     static_cast<std::uint64_t>(st.st_ino), hash);
}

core::Result<WriterLock> acquire_writer_lock(fs::path const& bundle, std::string_view program) {
  auto path = writer_lock_path(bundle);
  if (!path) return std::unexpected(std::move(path).error());
  if (auto made = ensure_meeting_dir(path->parent_path()); !made) return std::unexpected(std::move(made).error());
  auto opened = open_lock_file(*path);
  if (!opened) return std::unexpected(std::move(opened).error());
  int const fd = *opened;

  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int const err = errno;
    if (err == EWOULDBLOCK) {
      std::optional<LockOwner> holder;
      if (auto text = read_all(fd)) holder = read_lock_owner(*text);
      ::close(fd);
      std::string const message =
          holder ? fmt::format("{} (pid {}) is writing to {}; close it there or wait for it to finish", holder->program,
                               holder->pid, holder->bundle)
                 : fmt::format("another process is writing to {}", core::path_text(bundle));
      return std::unexpected(CoreError::writer_busy(message));
    }
    ::close(fd);
    return std::unexpected(CoreError::io(SystemError::from_code(err)));
  }

  // The bundle as a path that reads the same from any folder: the holder's
  // record is read by other processes, whose working folder is another.
  std::error_code absolute_ec;
  fs::path const absolute = fs::absolute(bundle, absolute_ec);
  LockOwner owner{static_cast<std::uint32_t>(::getpid()), std::string(program),
                  core::path_text(absolute_ec ? bundle : absolute), now_unix()};
  // A lock file another user made and keeps to itself locks as well; only
  // the record of who holds it is left out.
  if (int const err = writable(fd) ? write_record(fd, lock_owner_json(owner)) : 0; err != 0) {
    ::close(fd);  // gives the lock up
    return std::unexpected(CoreError::io_at(*path, SystemError::from_code(err)));
  }
  // Whoever staged in this bundle before and is gone now can never commit:
  // its staging folders (beside the bundle for a replacement, in the bundle
  // and its folders for a slot or a result) go now that no one else writes.
  sweep_abandoned_staging(bundle);
  return WriterLock(std::move(*path), std::move(owner), fd);
}

WriterLock::WriterLock(WriterLock&& other) noexcept
    : path_(std::move(other.path_)), owner_(std::move(other.owner_)), fd_(other.fd_) {
  other.fd_ = -1;
}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    owner_ = std::move(other.owner_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

WriterLock::~WriterLock() { release(); }

void WriterLock::release() noexcept {
  if (fd_ < 0) return;
  while (writable(fd_) && ::ftruncate(fd_, 0) != 0 && errno == EINTR) {
  }
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace orbel::store
