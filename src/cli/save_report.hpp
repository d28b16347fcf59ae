#pragma once
// Saving a rendered report at a path the user named: the whole text, without
// a final line feed, through the streaming durable write, so a failed save
// leaves an earlier file as it was.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orbel::cli {

// An I/O error at `path` when the file cannot be written.
core::Status save_report(std::string_view text, std::filesystem::path const& path);

// The error save_report would end with because `path`'s folder is missing,
// not a folder or not writable, found before a long run rather than after it.
core::Status check_report_folder(std::filesystem::path const& path);

// For a long run whose report has a default name: the line said before the
// run when something already stands at `path`, which the run's report will
// replace ("note: … holds an earlier report …"); none otherwise.
std::optional<std::string> replaced_report_note(std::filesystem::path const& path);

}  // namespace orbel::cli
