// The README's walk through orbel-graph, run as written: every command of its
// shell blocks, in order, in a fresh folder, exits 0, and the import prints
// the summary the README shows under it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

struct Block {
  bool shell = false;  // ```sh: commands; else what the command before prints
  std::vector<std::string> lines;
};

// The fenced blocks of the section whose heading starts with `heading`.
std::vector<Block> section_blocks(std::string const& text, std::string_view heading) {
  std::vector<Block> out;
  std::istringstream in(text);
  bool inside = false, fenced = false;
  for (std::string line; std::getline(in, line);) {
    if (!fenced && line.starts_with("## ")) inside = line.substr(3).starts_with(heading);
    if (!inside) continue;
    if (line.starts_with("```")) {
      fenced = !fenced;
      if (fenced) out.push_back({line == "```sh", {}});
      continue;
    }
    if (fenced) out.back().lines.push_back(line);
  }
  return out;
}

std::vector<std::string> words_of(std::string line) {
  if (auto hash = line.find(" #"); hash != std::string::npos) line.resize(hash);
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Runs in `dir` and comes back to the folder it was called from.
class InFolder {
 public:
  explicit InFolder(fs::path const& dir) : back_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(back_); }

 private:
  fs::path back_;
};

TEST(ReadmeWalk, EveryOrbelGraphCommandRunsAsWritten) {
  std::ifstream in(fs::path(ORBEL_SOURCE_DIR) / "README.md");
  std::stringstream text;
  text << in.rdbuf();
  auto const blocks = section_blocks(text.str(), "Five minutes with orbel-graph");
  ASSERT_GE(blocks.size(), 4u) << "the README's walk has moved: update this test";
  testing::ScratchDir dir;
  fs::create_directories(dir.path() / "tests" / "data" / "cli");
  fs::copy_file(fs::path(ORBEL_TEST_DATA) / "cli" / "karate.csv", dir.path() / "tests" / "data" / "cli" / "karate.csv");
  InFolder here(dir.path());
  int commands = 0;
  testing::Ran last{0, "", ""};
  for (Block const& block : blocks) {
    if (!block.shell) {
      // The lines the README shows the previous command print (the import's
      // summary; the analyses' timings vary, so only the import is compared).
      if (commands != 1) continue;
      for (auto const& line : block.lines)
        EXPECT_NE((last.out + last.err).find(line), std::string::npos) << "README shows: " << line;
      continue;
    }
    for (auto const& line : block.lines) {
      auto words = words_of(line);
      if (words.empty() || words[0] != "orbel-graph") continue;  // the desktop program, not run here
      SCOPED_TRACE(line);
      words.erase(words.begin());
      last = testing::run(words);
      ++commands;
      EXPECT_EQ(last.status, 0) << last.err;
    }
  }
  EXPECT_GE(commands, 8);
}

}  // namespace
}  // namespace orbel::cli
