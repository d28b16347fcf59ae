#pragma once
// The checksum a description carries of the file it describes: XXH3-64 of
// the file's bytes, written as 16 lowercase hexadecimal digits. Two files in
// a user's folder are not renamed in one step, so a description and its file
// split by a stop between the renames (or a later copy over one of them) are
// told apart by it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct XXH3_state_s;

namespace orbel::store {

// The checksum of bytes fed piece by piece, as a writer produces them.
class FileChecksum {
 public:
  FileChecksum();
  ~FileChecksum();
  FileChecksum(FileChecksum const&) = delete;
  FileChecksum& operator=(FileChecksum const&) = delete;
  void add(std::string_view bytes);
  std::uint64_t value() const;

 private:
  XXH3_state_s* state_;
};

std::string checksum_text(std::uint64_t sum);

// The checksum of the file at `path`, read in pieces; none when it cannot be
// read whole.
std::optional<std::uint64_t> file_checksum(std::filesystem::path const& path);

}  // namespace orbel::store
