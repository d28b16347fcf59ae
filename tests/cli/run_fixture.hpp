#pragma once
// orbel-graph's main routine run in a test with its outputs captured, and a
// scratch folder removed when the test ends.

#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run.hpp"

namespace orbel::cli::testing {

struct Ran {
  int status;
  std::string out, err;
};

// `words` without the program name.
inline Ran run(std::vector<std::string> words) {
  words.insert(words.begin(), "orbel-graph");
  std::ostringstream out, err;
  int status = run_cli(words, out, err);
  return {status, out.str(), err.str()};
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-cli-XXXXXX").string();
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

}  // namespace orbel::cli::testing
