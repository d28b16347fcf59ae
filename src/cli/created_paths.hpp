#pragma once
// What a command created on its way to its output, taken away again when the
// command fails: the outermost folder that did not exist before (with
// everything below it), and files that were not there before in a folder
// that was. Whatever existed before the command is never touched.

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace orbel::cli {

class CreatedPaths {
 public:
  CreatedPaths() = default;
  CreatedPaths(CreatedPaths const&) = delete;
  CreatedPaths& operator=(CreatedPaths const&) = delete;
  ~CreatedPaths() {
    if (kept_) return;
    std::error_code ignored;
    for (auto const& file : files_) std::filesystem::remove(file, ignored);
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // Call before `folder` is created: notes its outermost missing ancestor.
  // Only the first folder noted counts.
  void folder(std::filesystem::path const& folder) {
    if (!folder_.empty()) return;
    std::error_code ec;
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
      if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) break;
      folder_ = p;
      if (p == p.parent_path()) break;
    }
  }
  // Call before `file` is written: noted when nothing is at its name yet.
  void file(std::filesystem::path const& file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) files_.push_back(file);
  }
  // The command succeeded: everything stays.
  void keep() { kept_ = true; }

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> files_;
  bool kept_ = false;
};

}  // namespace orbel::cli
