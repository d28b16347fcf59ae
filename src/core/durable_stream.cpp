#include "core/durable_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/fd_io.hpp"
#include "core/try.hpp"

namespace orbel::core {

namespace fs = std::filesystem;

namespace {

// A folder of descriptors: /proc/PID/fd or /proc/PID/task/TID/fd, once
// resolved (/dev/fd and /proc/self/fd resolve to the first).
bool is_descriptor_folder(fs::path const& resolved) {
  std::vector<std::string> parts;
  for (auto const& p : resolved) parts.push_back(p.string());
  // "/", "proc", PID, ["task", TID,] "fd"
  if (parts.size() < 4 || parts[0] != "/" || parts[1] != "proc" || parts.back() != "fd") return false;
  return parts.size() == 4 || (parts.size() == 6 && parts[3] == "task");
}

// The first name along `target`'s chain of links that lies in a descriptor
// folder, as that folder resolved and the name in it: a process's open file,
// which a rename would only hide.
std::optional<fs::path> descriptor_on_the_way(fs::path const& target) {
  fs::path at = target;
  std::error_code ec;
  for (int hop = 0; hop < 40; ++hop) {
    fs::path const folder = fs::canonical(fs::absolute(at, ec).parent_path(), ec);
    if (ec) return std::nullopt;
    if (is_descriptor_folder(folder)) return folder / at.filename();
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return std::nullopt;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return std::nullopt;
    at = next.is_absolute() ? next : folder / next;
  }
  return std::nullopt;
}

// The descriptor of this process that `target` names through /proc, if any.
std::optional<int> own_descriptor(fs::path const& target) {
  auto const named = descriptor_on_the_way(target);
  if (!named) return std::nullopt;
  auto it = named->begin();
  std::advance(it, 2);
  if (it->string() != std::to_string(::getpid())) return std::nullopt;
  std::string const name = named->filename().string();
  if (name.empty() || name.size() > 9 || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(name);
}

}  // namespace

bool writes_in_place(fs::path const& target) {
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
  return descriptor_on_the_way(target).has_value();
}

Result<DurableStream> DurableStream::open(fs::path target, mode_t mode, std::size_t buffer_bytes) {
  // What ended writers of ours left in this folder goes (once per process)
  // before we add ours.
  remove_ended_temporaries(target.parent_path());
  ORBEL_TRY(auto temporary, create_own_temporary(target, mode));
  return DurableStream(std::move(target), std::move(temporary.path), temporary.fd, buffer_bytes,
                       std::move(temporary.cleanup));
}

Result<DurableStream> DurableStream::open_output(fs::path const& target, mode_t mode, std::size_t buffer_bytes) {
  // A pipe or a device (also behind a link, as /dev/stdout is) is written in
  // place: it cannot be replaced. Anything else, a link to a regular file
  // included, is replaced by the new file: a link someone left at the
  // destination never sends the write elsewhere.
  if (writes_in_place(target)) {
    ORBEL_TRY(int const fd, open_in_place(target));
    return DurableStream(target, {}, fd, buffer_bytes);
  }
  return open(target, mode, buffer_bytes);
}

Result<int> open_in_place(fs::path const& target) {
  {
    int fd = -1;
    if (auto own = own_descriptor(target)) {
      int const flags = ::fcntl(*own, F_GETFL);
      if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return std::unexpected(io_error_at(target, SystemError::from_code(EBADF)));
      fd = flags < 0 ? -1 : ::fcntl(*own, F_DUPFD_CLOEXEC, 0);
    } else {
      // Another process's descriptor or a device: opened anew; a regular file
      // reached so is emptied first, or a shorter output would leave the tail
      // of the old one.
      struct stat st{};
      bool const regular = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | (regular ? O_TRUNC : 0));
    }
    if (fd < 0) return std::unexpected(last_io_error_at(target));
    return fd;
  }
}

DurableStream::DurableStream(fs::path target, fs::path temp, int fd, std::size_t buffer_bytes, StopCleanup cleanup)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), capacity_(buffer_bytes), cleanup_(std::move(cleanup)) {
  buffer_.reserve(capacity_);
}

DurableStream::DurableStream(DurableStream&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      capacity_(other.capacity_),
      buffer_(std::move(other.buffer_)),
      cleanup_(std::move(other.cleanup_)) {}

DurableStream& DurableStream::operator=(DurableStream&& other) noexcept {
  if (this != &other) {
    abandon();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = std::exchange(other.fd_, -1);
    capacity_ = other.capacity_;
    buffer_ = std::move(other.buffer_);
    cleanup_ = std::move(other.cleanup_);
  }
  return *this;
}

DurableStream::~DurableStream() { abandon(); }

void DurableStream::abandon() noexcept {
  if (fd_ < 0) return;
  // Unlinked before the close gives its lock up.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  ::close(std::exchange(fd_, -1));
  cleanup_.dismiss();
}

Status DurableStream::fail() {
  auto err = last_io_error_at(target_);
  abandon();
  return std::unexpected(std::move(err));
}

Status DurableStream::flush_buffer() {
  if (buffer_.empty()) return {};
  if (!write_all(fd_, buffer_.data(), buffer_.size())) return fail();
  buffer_.clear();
  return {};
}

Status DurableStream::write(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(io_error_at(target_, SystemError::from_code(EBADF)));
  if (buffer_.size() + bytes.size() <= capacity_) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }
  if (auto st = flush_buffer(); !st) return st;
  if (bytes.size() >= capacity_) return write_all(fd_, bytes.data(), bytes.size()) ? Status{} : fail();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

Result<fs::path> DurableStream::stage() {
  if (fd_ < 0 || temp_.empty()) return std::unexpected(io_error_at(target_, SystemError::from_code(EBADF)));
  if (auto st = flush_buffer(); !st) return std::unexpected(st.error());
  commit_step();
  if (!fsync_retry(fd_)) return std::unexpected(fail().error());
  return temp_;
}

Status DurableStream::commit() {
  if (fd_ < 0) return std::unexpected(io_error_at(target_, SystemError::from_code(EBADF)));
  if (auto st = flush_buffer(); !st) return st;
  if (temp_.empty()) {
    // In place: pipes and many devices cannot be synced, which is no failure.
    bool const synced = fsync_retry(fd_) || errno == EINVAL || errno == EROFS;
    if (!synced) return fail();
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return std::unexpected(last_io_error_at(target_));
    return {};
  }
  commit_step();
  if (!fsync_retry(fd_)) return fail();
  commit_step();
  CommitSection section;
  // Renamed while still open and locked, so a sweep never takes the
  // temporary between its close and its rename.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail();
  commit_step();
  cleanup_.dismiss();
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return std::unexpected(last_io_error_at(target_));
  commit_step();
  // Make the rename itself durable.
  auto dir = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(last_io_error_at(dir));
  bool synced = fsync_retry(dfd) || errno == EINVAL;  // some file systems cannot sync folders
  auto err = synced ? Status{} : Status(std::unexpected(last_io_error_at(dir)));
  ::close(dfd);
  commit_step();
  return err;
}

}  // namespace orbel::core
