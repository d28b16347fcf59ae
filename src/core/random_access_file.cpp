/*
 * Owns one descriptor for positioned reads: open fills in path, descriptor and size, a move hands
 * the descriptor on, and the destructor closes it, with -1 meaning there is none.
 */
#include "core/random_access_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/regular_file.hpp"
#include "core/try.hpp"

namespace orbel::core {

RandomAccessFile::~RandomAccessFile() {
  if (fd_ >= 0) ::close(fd_);
}

RandomAccessFile::RandomAccessFile(RandomAccessFile&& o) noexcept
    : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)), size_(o.size_) {}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& o) noexcept {
  // Without this check a self-move would close the descriptor and then keep its stale number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(o.path_);
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
  }
  return *this;
}

Result<RandomAccessFile> RandomAccessFile::open(std::filesystem::path const& path) {
  RandomAccessFile f;
  f.path_ = path;
  // Reads at offsets need a regular file; a FIFO is refused, not waited on.
  ORBEL_TRY(f.fd_, open_regular_file_for_reading(path));
  struct stat st {};
  // On failure the error is built first, then f is destroyed on return and closes the descriptor.
  if (::fstat(f.fd_, &st) != 0) return std::unexpected(last_io_error_at(path));
  f.size_ = static_cast<std::uint64_t>(st.st_size);
  return f;
}

Result<bool> RandomAccessFile::read_at(std::uint64_t offset, void* dst, std::size_t n) const {
  auto* p = static_cast<std::uint8_t*>(dst);
  while (n > 0) {
    // A short read moves all three values on: 60 of 100 bytes leaves 40 to read at offset + 60.
    ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_io_error_at(path_));
    }
    // Bytes copied before the end was met stay in dst.
    if (r == 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return true;
}

}  // namespace orbel::core
