// The README's walk through orbel-graph, run as written: every command of its
// shell blocks, in order, in a fresh folder, exits 0, and the import prints
// the summary the README shows under it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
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

// An analysis line's seconds and peak memory, which vary from run to run,
// as `_`.
std::string without_measures(std::string const& text) {
  static std::regex const measures(R"([0-9]+\.[0-9]+s  status=|peak RSS [0-9]+\.[0-9]+ GiB)");
  return std::regex_replace(text, measures, "_");
}

// Whether one printed line holds the pieces of `shown` (cut at `…`) in order.
bool shown_in(std::string const& shown, std::string const& printed) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0;;) {
    auto const cut = shown.find("…", at);
    std::string piece = shown.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    while (!piece.empty() && piece.front() == ' ') piece.erase(piece.begin());
    if (!piece.empty()) pieces.push_back(piece);
    if (cut == std::string::npos) break;
    at = cut + std::string_view("…").size();
  }
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = 0;
    bool all = true;
    for (auto const& piece : pieces) {
      auto const found = line.find(piece, at);
      if (found == std::string::npos) {
        all = false;
        break;
      }
      at = found + piece.size();
    }
    if (all && !pieces.empty()) return true;
  }
  return false;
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
      // The lines the README shows the previous command print: the import's
      // summary as it stands, and each analysis's line with its statistics,
      // its time and memory aside (they vary) and `…` standing for what the
      // README leaves out.
      if (commands == 1) {
        for (auto const& line : block.lines)
          EXPECT_NE((last.out + last.err).find(line), std::string::npos) << "README shows: " << line;
      }
      if (commands == 2) {
        std::string const printed = without_measures(last.out);
        int results = 0;
        for (auto const& line : block.lines) {
          if (line.find("status=") == std::string::npos) continue;
          ++results;
          EXPECT_TRUE(shown_in(without_measures(line), printed)) << "README shows: " << line << "\n" << last.out;
        }
        EXPECT_GE(results, 3) << "the README's analyze block has moved: update this test";
      }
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
