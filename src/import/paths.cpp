/*
 * Derives a source file's display name, stem and extension from its path text, and turns read
 * failures into errors that carry the path. The stem and extension both start from
 * path_file_name_text, so they share its handling of trailing separators and the gzip suffix.
 */
#include "import/paths.hpp"

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

namespace orbel::import {

std::string path_file_name_text(std::filesystem::path const& path) {
  std::string_view s = path.native();
  // Walk back over separators and "." components, which name nothing.
  std::string_view last;
  // For "a/b.csv.gz/./" the first pass drops ".", the second finds "b.csv.gz", and the result is
  // "b.csv".
  while (!s.empty()) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (s.empty()) break;
    auto slash = s.rfind('/');
    std::string_view comp = slash == std::string_view::npos ? s : s.substr(slash + 1);
    s = slash == std::string_view::npos ? std::string_view{} : s.substr(0, slash);
    if (comp == ".") continue;
    last = comp;
    break;
  }
  if (last.empty() || last == "..") return {};
  std::string name = core::lossy_utf8(last);
  if (name.ends_with(".gz") || name.ends_with(".GZ")) name.resize(name.size() - 3);
  return name;
}

std::string path_stem_text(std::filesystem::path const& path) {
  std::string name = path_file_name_text(path);
  auto dot = name.rfind('.');
  // ".csv" keeps its whole name as the stem, though its extension is still "csv".
  if (dot == std::string::npos || dot == 0) return name;
  name.resize(dot);
  return name;
}

std::optional<std::string> path_extension_lower(std::filesystem::path const& path) {
  std::string name = path_file_name_text(path);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  // A name ending in a dot gives an empty string, which differs from the nullopt of a name with no
  // dot.
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

core::CoreError wrap_input_read_error(std::filesystem::path const& path, InputError const& error) {
  // Tested before the gzip check, so a content error inside a compressed file isn't reported as a
  // broken stream.
  if (error.content) return core::CoreError::validation(fmt::format("{}: {}", core::path_text(path), error.detail));
  if (is_gzip_file(path))
    return core::CoreError::format(fmt::format("{}: gzip stream: {}", core::path_text(path), error.text()));
  // A plain file only fails with a system error; EIO stands in should a
  // decoder message ever reach here after the file changed under us.
  return core::CoreError::io_at(path, error.system.value_or(core::SystemError{EIO}));
}

}  // namespace orbel::import
