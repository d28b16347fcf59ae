#include "core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/fd_io.hpp"
#include "core/try.hpp"

namespace orbel::core {

namespace {

// What a file that is not regular is, in the words of the refusal.
SystemError not_regular(mode_t mode) {
  if (S_ISDIR(mode)) return SystemError::from_code(EISDIR);
  if (S_ISFIFO(mode)) return SystemError::with_text(EINVAL, "is a named pipe (FIFO), not a file");
  if (S_ISSOCK(mode)) return SystemError::with_text(EINVAL, "is a socket, not a file");
  return SystemError::with_text(EINVAL, "is a device, not a file");
}

}  // namespace

Result<int> open_regular_file_for_reading(std::filesystem::path const& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_io_error_at(path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto error = last_io_error_at(path);
    ::close(fd);
    return std::unexpected(std::move(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(CoreError::io_at(path, not_regular(st.st_mode)));
  }
  // Reads of a regular file never wait; the flag is dropped so that no
  // reader meets EAGAIN on a file system that would honour it.
  if (int const flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<std::string> read_regular_file_text(std::filesystem::path const& path) {
  ORBEL_TRY(int fd, open_regular_file_for_reading(path));
  std::string text;
  bool const ok = read_fd_text(fd, text);
  auto error = ok ? std::optional<CoreError>() : std::optional<CoreError>(last_io_error_at(path));
  ::close(fd);
  if (error) return std::unexpected(std::move(*error));
  return text;
}

}  // namespace orbel::core
