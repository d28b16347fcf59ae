#pragma once
// Opening a file that must be a regular file (a bundle's manifest, arrays
// and layout records) for reading. It is opened without waiting, so that a
// FIFO in its place, which would wait for a writer for ever, or a device,
// which may never end, is refused in words before anything is read.

#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace orbel::core {

// A read-only descriptor (close-on-exec, blocking again once the file is
// known to be regular) that the caller closes. Links are followed. Not a
// regular file: the I/O-at-path kind with "is a folder", "is a named pipe
// (FIFO), not a file", "is a socket, not a file" or "is a device, not a file".
Result<int> open_regular_file_for_reading(std::filesystem::path const& path);

// The whole of such a file.
Result<std::string> read_regular_file_text(std::filesystem::path const& path);

}  // namespace orbel::core
