#pragma once
// A file opened read-only for positioned reads (pread), as the columnar
// readers use it: its size is taken once at open, and reads are exact.

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"

namespace orbel::core {

class RandomAccessFile {
 public:
  RandomAccessFile() = default;
  ~RandomAccessFile();
  RandomAccessFile(RandomAccessFile&& o) noexcept;
  RandomAccessFile& operator=(RandomAccessFile&& o) noexcept;
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  static Result<RandomAccessFile> open(std::filesystem::path const& path);

  std::uint64_t size() const { return size_; }
  std::filesystem::path const& path() const { return path_; }

  // Reads exactly `n` bytes at `offset` (retrying short reads and EINTR).
  // False when the file ends first (it shrank since open); an I/O failure is
  // an error naming the file. Thread-safe: reads share no position.
  Result<bool> read_at(std::uint64_t offset, void* dst, std::size_t n) const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace orbel::core
