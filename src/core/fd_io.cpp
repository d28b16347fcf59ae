/*
 * Wraps raw POSIX calls so that they finish the whole job, restart after EINTR and leave errno for
 * the caller. The readers that take a path or a name open a descriptor, check its type where they
 * promise a regular file, and pass it to one helper that reads and closes it. They replace the
 * output, while the descriptor reader they end in appends to it.
 */
#include "core/fd_io.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbel::core {

bool write_all(int fd, void const* data, std::size_t n) {
  auto const* p = static_cast<char const*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero return sets no errno and leaves n unchanged, so without this branch the loop could
    // spin and the caller would see a stale error.
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool fsync_retry(int fd) {
  int r;
  do r = ::fsync(fd);
  while (r < 0 && errno == EINTR);
  return r == 0;
}

bool fdatasync_retry(int fd) {
  int r;
  do r = ::fdatasync(fd);
  while (r < 0 && errno == EINTR);
  return r == 0;
}

bool read_fd_text(int fd, std::string& out, std::size_t limit) {
  // Reads go straight into the text. A regular file tells its size, so the
  // text is sized once and a large file is read without regrowing and
  // copying; a file that grows meanwhile is still read to its end.
  constexpr std::size_t kChunk = 65536;
  // Caps the reservation at 256 MiB, whatever size the file reports; the loop still reads beyond
  // it.
  constexpr std::size_t kMaxPresize = std::size_t{256} << 20;
  bool sized = false;
  struct stat st {};
  if (out.size() < limit && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const std::size_t expect = std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxPresize);
    out.reserve(out.size() + std::min(limit - out.size(), expect + 1));  // +1: the read that sees the end
    sized = true;
  }
  while (out.size() < limit) {
    const std::size_t at = out.size();
    const std::size_t room = out.capacity() - at;
    // For a 10-byte file and empty text, at least 11 bytes are reserved: one read can take the 10,
    // the next finds the end in the room left. Without a known size or any room, a 64 KiB step is
    // used.
    const std::size_t want = std::min(limit - at, sized && room > 0 ? room : kChunk);
    ssize_t n = 0;
    out.resize_and_overwrite(at + want, [&](char* p, std::size_t) {
      do n = ::read(fd, p + at, want);
      while (n < 0 && errno == EINTR);
      // Trims the text to the bytes that arrived; on an error or at the end it stays as it was
      // before this read.
      return at + (n > 0 ? static_cast<std::size_t>(n) : 0);
    });
    if (n < 0) return false;
    if (n == 0) break;
  }
  return true;
}

namespace {

// Reads the whole of an open file and closes it, errno kept from a failure.
bool read_and_close(int fd, std::string& out) {
  out.clear();
  bool const ok = read_fd_text(fd, out);
  int const saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

bool read_file_text(char const* path, std::string& out) {
  out.clear();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  return read_and_close(fd, out);
}

int open_regular_file_at(int dirfd, char const* name) {
  int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  int const stat_result = ::fstat(fd, &st);
  if (stat_result != 0 || !S_ISREG(st.st_mode)) {
    // A successful fstat leaves no errno, so the wrong type needs one of its own.
    int const saved = stat_result != 0 ? errno : EINVAL;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool read_regular_file(char const* path, std::string& out) {
  out.clear();
  int const fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  int const stat_result = ::fstat(fd, &st);
  if (stat_result != 0 || !S_ISREG(st.st_mode)) {
    int const saved = stat_result != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = saved;
    return false;
  }
  return read_and_close(fd, out);
}

bool read_regular_file_at(int dirfd, char const* name, std::string& out) {
  out.clear();
  int fd = open_regular_file_at(dirfd, name);
  if (fd < 0) return false;
  return read_and_close(fd, out);
}

}  // namespace orbel::core
