// The modules under src/ form layers: a module includes only modules of a
// lower layer (and itself). Modules of one layer stand beside each other and
// never include one another. A module folder missing from the table fails the
// test, so a new module is given its place deliberately.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;

std::map<std::string, int> const kLayer = {
    {"core", 0},          {"store", 1},    {"import", 2},  {"analysis", 2}, {"gen", 2},
    {"result_export", 3}, {"layout", 3},   {"gpu", 4},     {"render", 5},   {"viewmodel", 6},
    {"script", 7},        {"compose", 8},  {"control_api", 9}, {"control", 10},
    // The three programs: nothing includes them, and they do not include each other.
    {"cli", 11},          {"app", 11},     {"mcp", 11},
    // The build's own tool for the sample datasets drives the command-line library.
    {"samples", 12},
};

TEST(Layering, EveryModuleIncludesOnlyLowerLayers) {
  fs::path const src = fs::path(ORBEL_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  std::regex const include(R"re(^\s*#\s*include\s+"([A-Za-z0-9_]+)/)re");
  std::vector<std::string> faults;
  for (auto const& module : fs::directory_iterator(src)) {
    if (!module.is_directory()) continue;
    std::string const name = module.path().filename().string();
    auto const own = kLayer.find(name);
    if (own == kLayer.end()) {
      faults.push_back("module " + name + " has no layer");
      continue;
    }
    for (auto const& entry : fs::recursive_directory_iterator(module.path())) {
      auto const ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      std::string line;
      int line_no = 0;
      while (std::getline(in, line)) {
        ++line_no;
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        std::string const target = m[1];
        if (target == name) continue;
        auto const other = kLayer.find(target);
        if (other == kLayer.end()) continue;  // a folder of a dependency, not one of ours
        if (other->second >= own->second)
          faults.push_back(fs::relative(entry.path(), src).string() + ":" + std::to_string(line_no) + " includes " +
                           target + "/");
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (auto const& f : faults) all += f + "\n";
    return all;
  }();
}

}  // namespace
