#pragma once
// Durable replacement of one file: the bytes go to a temporary name in the
// same folder (created exclusively, with the given mode before the umask),
// are synced, and the file is renamed into place; the folder is then synced.
// On any failure the temporary file is removed and the target is untouched.
// Readers see the old or the new complete file, never a partial one.

#include <filesystem>
#include <span>
#include <string_view>

#include <sys/types.h>

#include "core/error.hpp"

namespace orbel::core {

Status write_file_durable(std::filesystem::path const& target, std::span<const std::byte> bytes, mode_t mode = 0666);
Status write_file_durable(std::filesystem::path const& target, std::string_view text, mode_t mode = 0666);

}  // namespace orbel::core
