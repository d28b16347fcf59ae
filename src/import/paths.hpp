#pragma once
// How importers name a source file and report its read failures. The names
// are text rules of their own: a ".gz" suffix is not part of a file's name,
// and a leading dot counts as the start of an extension (".csv" has "csv").

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "import/input.hpp"

namespace orbel::import {

// The last normal component without a trailing ".gz"/".GZ"; empty when the
// path ends in a root or "..". Invalid UTF-8 becomes U+FFFD.
std::string path_file_name_text(std::filesystem::path const& path);

// The file name before its last dot, unless that dot is its first character.
std::string path_stem_text(std::filesystem::path const& path);

// The text after the file name's last dot, ASCII letters lowered; none
// without a dot.
std::optional<std::string> path_extension_lower(std::filesystem::path const& path);

// A read failure: a format error naming the gzip stream for a compressed file,
// else the I/O error at the path.
core::CoreError wrap_input_read_error(std::filesystem::path const& path, InputError const& error);

}  // namespace orbel::import
