#pragma once
// Shared helpers of the dataset tests: a temporary folder and small readers.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "store/array.hpp"

namespace orbel::store::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-dataset-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(ScratchDir const&) = delete;
  ScratchDir& operator=(ScratchDir const&) = delete;
  std::filesystem::path const& path() const { return path_; }
  std::filesystem::path operator/(std::string const& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The elements of a typed array file, or a test failure.
template <class T>
std::vector<T> read_values(std::filesystem::path const& path) {
  auto a = open_array<T>(path);
  if (!a) {
    ADD_FAILURE() << a.error().display();
    return {};
  }
  auto v = a->values();
  return {v.begin(), v.end()};
}

}  // namespace orbel::store::testing
