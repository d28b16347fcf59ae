/*
 * Saves a report and offers two checks to make before a long run: whether its folder can take the
 * file, and whether something is already there. Both checks only look, so save_report still
 * returns its own errors.
 */
#include "cli/save_report.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/durable_stream.hpp"
#include "core/try.hpp"

namespace orbel::cli {

core::Status save_report(std::string_view text, std::filesystem::path const& path) {
  ORBEL_TRY(auto out, core::DurableStream::open_output(path));
  ORBEL_TRY_VOID(out.write(text));
  return out.commit();
}

core::Status check_report_folder(std::filesystem::path const& path) {
  // A bare name such as "report.json" has no parent, so the current folder is checked.
  std::filesystem::path const folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  // The durable write creates a temporary file beside the report: the
  // folder must let this process add an entry.
  struct stat st {};
  int code = 0;
  if (::stat(folder.c_str(), &st) != 0) code = errno;
  else if (!S_ISDIR(st.st_mode)) code = ENOTDIR;
  else if (::access(folder.c_str(), W_OK | X_OK) != 0) code = errno;
  if (code != 0) return std::unexpected(core::CoreError::io_at(path, core::SystemError::from_code(code)));
  return {};
}

std::optional<std::string> replaced_report_note(std::filesystem::path const& path) {
  struct stat st {};
  // lstat does not follow links, so even a link whose target is gone counts as something to
  // replace.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return fmt::format("note: {} holds an earlier report, which this run's report replaces; name another file with "
                     "--out to keep it\n",
                     core::path_text(path));
}

}  // namespace orbel::cli
