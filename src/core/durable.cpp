#include "core/durable.hpp"

#include <atomic>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/fd_io.hpp"

namespace orbel::core {

namespace fs = std::filesystem;

namespace {



// Hidden and unique per process and call, so concurrent writers of one target
// (threads or processes) never share a temporary file.
fs::path temp_name(fs::path const& target, unsigned attempt) {
  static std::atomic<std::uint64_t> counter{0};
  auto name = fmt::format(".{}.tmp-{}-{}-{}", target.filename().string(), ::getpid(),
                          counter.fetch_add(1, std::memory_order_relaxed), attempt);
  return target.parent_path() / name;
}

}  // namespace

Status write_file_durable(fs::path const& target, std::span<const std::byte> bytes, mode_t mode) {
  fs::path tmp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    tmp = temp_name(target, attempt);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && (errno != EEXIST || attempt >= 16)) return std::unexpected(last_io_error_at(tmp));
  }
  auto fail = [&](fs::path const& at) {
    auto err = last_io_error_at(at);
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(err));
  };
  if (!write_all(fd, bytes.data(), bytes.size()) || !fsync_retry(fd)) return fail(tmp);
  int closing = std::exchange(fd, -1);
  if (::close(closing) != 0 && errno != EINTR) return fail(tmp);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(target);
  // Make the rename itself durable.
  auto dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(last_io_error_at(dir));
  bool synced = fsync_retry(dfd) || errno == EINVAL;  // some file systems cannot sync folders
  auto err = synced ? Status{} : Status(std::unexpected(last_io_error_at(dir)));
  ::close(dfd);
  return err;
}

Status write_file_durable(fs::path const& target, std::string_view text, mode_t mode) {
  return write_file_durable(target, std::as_bytes(std::span(text.data(), text.size())), mode);
}

}  // namespace orbel::core
