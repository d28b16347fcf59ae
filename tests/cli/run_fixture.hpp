#pragma once
// orbel-graph's main routine run in a test with its outputs captured, and a
// scratch folder removed when the test ends.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run.hpp"
#include "store/bundle_fixture.hpp"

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

using store::testing::ScratchDir;

}  // namespace orbel::cli::testing
