#pragma once
// Small POSIX file-descriptor loops shared by every durable writer: short
// writes are continued and calls interrupted by a signal are restarted. They
// report failure with errno set, so callers can build their own error value.

#include <cstddef>
#include <string>

namespace orbel::core {

bool write_all(int fd, void const* data, std::size_t size);
bool fsync_retry(int fd);
bool fdatasync_retry(int fd);
// The whole file at `path` into `out` (replaced); false with errno set when
// it cannot be opened or read.
bool read_file_text(char const* path, std::string& out);

}  // namespace orbel::core
