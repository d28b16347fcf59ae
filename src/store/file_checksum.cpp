/*
 * Computes a 64-bit XXH3 sum, either from pieces a caller adds or from a whole file read in 64 KiB
 * blocks.
 */
#include "store/file_checksum.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <xxhash.h>

namespace orbel::store {

FileChecksum::FileChecksum() : state_(XXH3_createState()) { XXH3_64bits_reset(state_); }
FileChecksum::~FileChecksum() { XXH3_freeState(state_); }
void FileChecksum::add(std::string_view bytes) { XXH3_64bits_update(state_, bytes.data(), bytes.size()); }
// Taking the digest leaves the state unchanged, so more bytes may be added afterwards.
std::uint64_t FileChecksum::value() const { return XXH3_64bits_digest(state_); }

std::string checksum_text(std::uint64_t sum) { return fmt::format("{:016x}", sum); }

std::optional<std::uint64_t> file_checksum(std::filesystem::path const& path) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FileChecksum sum;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    ssize_t const n = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data came; it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // The partial sum is dropped, since it would look like a real one.
      return std::nullopt;
    }
    if (n == 0) break;
    sum.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return sum.value();
}

}  // namespace orbel::store
