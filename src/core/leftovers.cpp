#include "core/leftovers.hpp"

#include "core/fd_io.hpp"
#include "core/group_journal.hpp"
#include "core/try.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace orbel::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMark = ".orbel-tmp-";
constexpr std::size_t kTokenDigits = 16;

std::uint64_t random_token() {
  std::uint64_t token = 0;
  if (::getrandom(&token, sizeof token, 0) == static_cast<ssize_t>(sizeof token)) return token;
  // No entropy source: the address of a local and the clock still differ
  // between writers; the exclusive create catches a clash.
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<std::uint64_t>(ts.tv_nsec) << 20) ^ static_cast<std::uint64_t>(ts.tv_sec) ^
         reinterpret_cast<std::uintptr_t>(&token);
}

bool lock_now(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// How taking the lock of a file we have just created exclusively went. A
// sweep in another process may have found the file in the moment between
// its creation and our lock: while it holds the lock it is about to remove
// the file (Busy), and once it has, our lock is on a file no name reaches
// (Removed). Either way the file is not ours to use: make another.
enum class NewLock { Held, Busy, Removed, Failed };

NewLock lock_new_file(int fd) {
  if (!lock_now(fd)) return errno == EWOULDBLOCK ? NewLock::Busy : NewLock::Failed;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return NewLock::Failed;
  return st.st_nlink == 0 ? NewLock::Removed : NewLock::Held;
}

// Creations lost to a sweep are retried this many times; a sweep takes a
// file only in the moment after its creation, so a few suffice.
constexpr unsigned kLostCreations = 64;

bool all_digits(std::string_view text, bool hex) {
  return !text.empty() && std::ranges::all_of(text, [hex](char c) {
    return (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f');
  });
}

}  // namespace

// The descriptor is returned still holding the lock, so that a removal
// happens under it.
int lock_if_ended(fs::path const& path) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !lock_now(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

namespace {

std::string read_small(int fd) {
  std::array<char, 64> buffer{};
  ssize_t const n = ::pread(fd, buffer.data(), buffer.size(), 0);
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

void sweep_lease(fs::path const& lock_path) {
  int const fd = lock_if_ended(lock_path);
  if (fd < 0) return;
  std::string const text = read_small(fd);
  std::string name = lock_path.filename().string();
  name.resize(name.size() - kFolderLeaseSuffix.size());
  fs::path const folder = lock_path.parent_path() / name;
  // A lock file without our marker is not ours: it and the folder beside it
  // stay.
  if (text == kFolderLeaseText) {
    struct stat st{};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
  if (text == kFolderLeaseText) ::unlink(lock_path.c_str());
  ::close(fd);
}

void sweep_temporary(fs::path const& path) {
  int const fd = lock_if_ended(path);
  if (fd < 0) return;
  ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace

bool is_own_temporary_name(std::string_view name) {
  if (!name.starts_with('.')) return false;
  std::size_t const mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark < 2) return false;
  std::string_view const rest = name.substr(mark + kTempMark.size());
  std::size_t const dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view const token = rest.substr(dash + 1);
  return all_digits(rest.substr(0, dash), false) && token.size() == kTokenDigits && all_digits(token, true);
}

Result<OwnTemporary> create_own_temporary(fs::path const& target, mode_t mode, int access) {
  fs::path const folder = target.parent_path();
  std::string const name = target.filename().string();
  for (unsigned attempt = 0;; ++attempt) {
    fs::path path = folder / fmt::format(".{}{}{}-{:016x}", name, kTempMark, ::getpid(), random_token());
    // Registered and made in one step for a stop (stop_signals.hpp).
    CommitSection const making;
    StopCleanup cleanup(path, false);
    int const fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST && attempt < kLostCreations) continue;
      return std::unexpected(last_io_error_at(target));
    }
    switch (lock_new_file(fd)) {
      case NewLock::Held:
        return OwnTemporary{std::move(path), fd, std::move(cleanup)};
      case NewLock::Busy:
      case NewLock::Removed:
        // The sweep that holds (or held) its lock removes the file.
        ::close(fd);
        if (attempt < kLostCreations) continue;
        return std::unexpected(io_error_at(target, SystemError::from_code(EAGAIN)));
      case NewLock::Failed:
        break;
    }
    auto err = last_io_error_at(target);
    ::unlink(path.c_str());
    ::close(fd);
    return std::unexpected(std::move(err));
  }
}

fs::path folder_lease_path(fs::path const& folder) {
  fs::path lease = folder;
  lease += std::string(kFolderLeaseSuffix);
  return lease;
}

namespace {

// The lock file's descriptor, written (marker and lock) under a temporary
// name of ours and then linked to its own name, which fails if that exists:
// a lock file never stands without its marker, so one without it (a user's
// empty file of that name) is never ours.
Result<int> make_lock_file(fs::path const& lock_path, std::string_view marker) {
  ORBEL_TRY(auto made, create_own_temporary(lock_path, 0666, O_RDWR));
  int const fd = made.fd;
  bool const written = write_all(fd, marker.data(), marker.size());
  if (!written || ::link(made.path.c_str(), lock_path.c_str()) != 0) {
    auto err = last_io_error_at(lock_path);
    ::unlink(made.path.c_str());
    ::close(fd);
    return std::unexpected(std::move(err));
  }
  ::unlink(made.path.c_str());
  return fd;
}

}  // namespace

Result<FolderLease> FolderLease::take_aside(fs::path const& aside) {
  FolderLease lease;
  lease.lock_path_ = folder_lease_path(aside);
  ORBEL_TRY(lease.fd_, make_lock_file(lease.lock_path_, kAsideLeaseText));
  return lease;
}

void FolderLease::keep() noexcept {
  folder_cleanup_.dismiss();
  lock_cleanup_.dismiss();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool is_ended_aside(fs::path const& aside) {
  int const fd = lock_if_ended(folder_lease_path(aside));
  if (fd < 0) return false;
  bool const ours = read_small(fd) == kAsideLeaseText;
  ::close(fd);
  return ours;
}

void drop_aside_mark(fs::path const& aside) { ::unlink(folder_lease_path(aside).c_str()); }

Result<FolderLease> FolderLease::take(fs::path const& folder, Make make, mode_t mode) {
  // Registered and made in one step for a stop (stop_signals.hpp): the lock
  // file and, when asked, the folder.
  CommitSection const making;
  FolderLease lease;
  lease.lock_path_ = folder_lease_path(folder);
  lease.lock_cleanup_ = StopCleanup(lease.lock_path_, false);
  lease.folder_cleanup_ = StopCleanup(folder, true);
  ORBEL_TRY(auto made, create_own_temporary(lease.lock_path_, 0666, O_RDWR));
  int const fd = made.fd;
  bool const written = write_all(fd, kFolderLeaseText.data(), kFolderLeaseText.size());
  if (!written || ::link(made.path.c_str(), lease.lock_path_.c_str()) != 0) {
    auto err = last_io_error_at(lease.lock_path_);
    ::unlink(made.path.c_str());
    ::close(fd);
    return std::unexpected(std::move(err));
  }
  ::unlink(made.path.c_str());
  lease.fd_ = fd;
  if (make == Make::Folder && ::mkdir(folder.c_str(), mode) != 0) {
    auto err = last_io_error_at(folder);
    lease.release();
    return std::unexpected(std::move(err));
  }
  return lease;
}

FolderLease::FolderLease(FolderLease&& other) noexcept
    : lock_path_(std::move(other.lock_path_)),
      fd_(std::exchange(other.fd_, -1)),
      folder_cleanup_(std::move(other.folder_cleanup_)),
      lock_cleanup_(std::move(other.lock_cleanup_)) {}

FolderLease& FolderLease::operator=(FolderLease&& other) noexcept {
  if (this != &other) {
    release();
    lock_path_ = std::move(other.lock_path_);
    fd_ = std::exchange(other.fd_, -1);
    folder_cleanup_ = std::move(other.folder_cleanup_);
    lock_cleanup_ = std::move(other.lock_cleanup_);
  }
  return *this;
}

FolderLease::~FolderLease() { release(); }

void FolderLease::release() noexcept {
  folder_cleanup_.dismiss();
  if (fd_ >= 0) {
    // Unlinked while still locked: no sweeper can take a lock file whose
    // folder this writer may still be renaming.
    ::unlink(lock_path_.c_str());
    ::close(std::exchange(fd_, -1));
  }
  lock_cleanup_.dismiss();
}

Result<OwnFolder> create_own_folder(fs::path const& target, std::string_view kind, bool create, mode_t mode) {
  fs::path const folder = target.parent_path();
  std::string const name = target.filename().string();
  for (unsigned attempt = 0;; ++attempt) {
    fs::path path = folder / fmt::format(".{}.{}-{}-{:016x}", name, kind, ::getpid(), random_token());
    auto lease = FolderLease::take(path, create ? FolderLease::Make::Folder : FolderLease::Make::Nothing, mode);
    if (lease) return OwnFolder{std::move(path), std::move(*lease)};
    int const err = lease.error().system_error() ? lease.error().system_error()->code : EIO;
    if (err != EEXIST || attempt >= 16) return std::unexpected(io_error_at(path, SystemError::from_code(err)));
  }
}

namespace {

// Our ended writers' entries directly in `folder`: removed, or (without
// `remove`) only listed. A lock taken to find that its writer ended is given
// back at once when listing.
void sweep_folder(fs::path const& folder, bool remove, std::vector<fs::path>* found) {
  // Groups first: an ended writer's group is finished before its staged
  // entries could be taken for leftovers, and a running group's are kept.
  std::vector<fs::path> const in_groups = remove ? finish_ended_groups(folder) : std::vector<fs::path>{};
  auto in_a_group = [&](fs::path const& entry) {
    return std::ranges::any_of(in_groups, [&](fs::path const& staged) {
      auto const [end, at] = std::ranges::mismatch(entry, staged);
      return end == entry.end();  // the entry is the staged one or a folder above it
    });
  };
  std::error_code ec;
  std::vector<fs::path> temporaries, leases;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string const name = it->path().filename().string();
    if (is_own_temporary_name(name)) {
      if (!in_a_group(it->path())) temporaries.push_back(it->path());
    } else if (name.size() > kFolderLeaseSuffix.size() + 1 && name.ends_with(kFolderLeaseSuffix)) {
      std::string beside = it->path().native();
      beside.resize(beside.size() - kFolderLeaseSuffix.size());
      if (!in_a_group(beside)) leases.push_back(it->path());
    }
  }
  if (!remove)
    for (fs::path const& journal : ended_group_journals(folder)) found->push_back(journal);
  if (remove) {
    for (auto const& path : temporaries) sweep_temporary(path);
    for (auto const& path : leases) sweep_lease(path);
    return;
  }
  for (auto const& path : temporaries) {
    if (int const fd = lock_if_ended(path); fd >= 0) {
      found->push_back(path);
      ::close(fd);
    }
  }
  for (auto const& path : leases) {
    int const fd = lock_if_ended(path);
    if (fd < 0) continue;
    if (read_small(fd) == kFolderLeaseText) {
      found->push_back(path);
      std::string name = path.filename().string();
      name.resize(name.size() - kFolderLeaseSuffix.size());
      if (fs::exists(fs::symlink_status(path.parent_path() / name, ec))) found->push_back(path.parent_path() / name);
    }
    ::close(fd);
  }
}

void sweep_below(fs::path const& root, bool remove, std::vector<fs::path>* found) {
  sweep_folder(root, remove, found);
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    // Links are not followed; what was just found (or removed) is not entered.
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    if (found != nullptr && std::ranges::find(*found, it->path()) != found->end()) continue;
    folders.push_back(it->path());
  }
  for (auto const& folder : folders) sweep_below(folder, remove, found);
}

}  // namespace

void remove_ended_leftovers(fs::path const& folder_in) {
  sweep_folder(folder_in.empty() ? fs::path(".") : folder_in, true, nullptr);
}

void remove_ended_leftovers_below(fs::path const& root) { sweep_below(root, true, nullptr); }

std::vector<fs::path> ended_leftovers_below(fs::path const& root) {
  std::vector<fs::path> found;
  sweep_below(root, false, &found);
  std::ranges::sort(found);
  return found;
}

void remove_ended_temporaries(fs::path const& folder) {
  static std::mutex mutex;
  static std::set<fs::path> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(folder.empty() ? fs::path(".") : folder).second) return;
  }
  remove_ended_leftovers(folder);
}

}  // namespace orbel::core
