#pragma once
// Small POSIX file-descriptor loops shared by every durable writer: short
// writes are continued and calls interrupted by a signal are restarted. They
// report failure with errno set, so callers can build their own error value.

#include <cstddef>
#include <limits>
#include <string>

namespace orbel::core {

bool write_all(int fd, void const* data, std::size_t size);
bool fsync_retry(int fd);
bool fdatasync_retry(int fd);
// The whole file at `path` into `out` (replaced); false with errno set when
// it cannot be opened or read.
bool read_file_text(char const* path, std::string& out);

// Reads from `fd` onto the end of `out` until the file ends or `out` holds
// `limit` bytes.
bool read_fd_text(int fd, std::string& out, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Opens `name` (relative to `dirfd`, or AT_FDCWD) for reading when it is a
// regular file: a final symbolic link is not followed and a FIFO is not waited
// on. -1 with errno set otherwise (EINVAL for a folder, device or FIFO).
int open_regular_file_at(int dirfd, char const* name);
// The whole of such a file into `out` (replaced).
bool read_regular_file_at(int dirfd, char const* name, std::string& out);
// The whole of the regular file at `path` (links followed) into `out`
// (replaced), opened without waiting so that a FIFO or device is refused
// rather than blocking; false with errno set otherwise (EISDIR for a folder,
// EINVAL for a FIFO or device).
bool read_regular_file(char const* path, std::string& out);

}  // namespace orbel::core
