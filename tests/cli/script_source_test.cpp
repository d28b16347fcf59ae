// Where a script error is: a line and a column of the user's own text, or
// the option line the program built.

#include "cli/headless/script_source.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/run_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::cli::headless {
namespace {

TEST(ScriptSource, PositionsCountLinesAndCharacters) {
  struct Case {
    std::string_view text;
    std::uint64_t offset, line, column;
  } const cases[] = {
      {"zoom x", 5, 1, 6},      {"a\nbb\nccc", 6, 3, 2},  {"a\n", 2, 2, 1},
      {"é x", 3, 1, 3},         {"a", 9, 1, 2},           {"", 0, 1, 1},
  };
  for (auto const& c : cases) {
    TextPosition const at = text_position(c.text, c.offset);
    EXPECT_EQ(at.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(at.column, c.column) << c.text << " @" << c.offset;
  }
}

TEST(ScriptSource, ErrorsNameTheUsersTextOrTheOptionLine) {
  std::string const text = "color party\nzoom 2\nzoom x\n  bad";
  ScriptSource source(text);
  source.user_start = 19;  // "color party\nzoom 2\n" came from options
  source.file = "look.orbel";
  struct Case {
    std::uint64_t position;
    std::string shown;
  } const cases[] = {
      {24, "look.orbel: line 1, column 6: m"},
      {28, "look.orbel: line 2, column 3: m"},
      {0, "option line `color party`: m"},
      {17, "option line `zoom 2`: m"},
      {12, "option line `zoom 2`: m"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(script_error_text(source, script::ScriptError{"m", c.position}), c.shown) << c.position;
  source.file.reset();
  EXPECT_EQ(script_error_text(source, script::ScriptError{"m", 24}), "line 1, column 6: m");
}

}  // namespace
}  // namespace orbel::cli::headless

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

// A path given to read that is a folder, or lies below a file, is refused in
// words naming it, by every command that reads a named file; never as the
// system's "Is a directory (os error 21)".
TEST(NamedInputs, AFolderOrAPathBelowAFileIsRefusedInWords) {
  testing::ScratchDir dir;
  std::string const bundle = (dir.path() / "k.orbel").string();
  ASSERT_EQ(testing::run({"import", std::string(ORBEL_TEST_DATA) + "/cli/karate.csv", "--out", bundle}).status, 0);
  ASSERT_EQ(testing::run({"layout", bundle, "--algorithm", "multilevel"}).status, 0);
  fs::create_directories(dir.path() / "folder");
  std::ofstream(dir.path() / "file") << "x";
  std::string const folder = (dir.path() / "folder").string();
  std::string const file = (dir.path() / "file").string();
  std::string const below = file + "/e.csv";
  std::string const out = (dir.path() / "out").string();
  struct Case {
    std::vector<std::string> words;
    std::string said;
  };
  std::vector<Case> const cases{
      {{"compose", bundle, "c", "--out", out + ".png", "--script", folder},
       folder + " is a folder, not a file; name a file to read"},
      {{"render", bundle, "--out", out + ".svg", "--script", folder}, folder + " is a folder, not a file; name a file to read"},
      {{"render", bundle, "--out", out + ".svg", "--script", below},
       file + " is a file, not a folder; nothing can be read below it"},
      {{"import-positions", bundle, folder}, folder + " is a folder, not a file; name a file to read"},
      {{"import", below, "--out", out + ".orbel"}, file + " is a file, not a folder; nothing can be read below it"},
      {{"import", file + "/", "--out", out + ".orbel"}, file + " is a file, not a folder; nothing can be read below it"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    auto const r = testing::run(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("os error"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out + ".png") || fs::exists(out + ".svg") || fs::exists(out + ".orbel"));
  }
}

// A script's faults are told the same way by every command that reads one:
// the file, the line and column, and what is wrong as the user typed it.
TEST(ScriptFiles, RenderShareAndComposeTellTheSameFaultTheSameWay) {
  testing::ScratchDir dir;
  std::string const bundle = (dir.path() / "k.orbel").string();
  ASSERT_EQ(testing::run({"import", std::string(ORBEL_TEST_DATA) + "/cli/karate.csv", "--out", bundle}).status, 0);
  ASSERT_EQ(testing::run({"layout", bundle, "--algorithm", "multilevel"}).status, 0);
  struct Case {
    char const* what;
    std::string script;
    std::string message;  // after "{file}: "
  };
  std::vector<Case> const cases{
      {"negative zoom", "fit\nzoom -2\n", "line 2, column 6: zoom must be a positive number, not -2"},
      {"mistyped colour", "node-color #12345g\n", "line 1, column 12: `#12345g` is not a colour like #e8553f"},
      {"not UTF-8", "fit\nsearch caf\xE9\n", "line 2, column 11: invalid UTF-8"},
      {"unknown property", "fit\n  color prop:nosuchprop\n", "line 2, column 3: no node property `nosuchprop`"},
      // Once render and share named no line and compose an internal path.
      {"unknown result", "fit\ncolor analysis:nosuch\n", "line 2, column 1: no stored result `nosuch` (stored: none)"},
      {"unknown result field", "size analysis:nosuch/rank\n",
       "line 1, column 1: no stored result `nosuch` (stored: none)"},
      // Scope commands are read where they stand, not when the picture is drawn.
      {"filter on no property", "fit\nfilter prop:nosuch > 3\n", "line 2, column 1: no node property `nosuch`"},
      {"edge types without a type role", "fit\n\nedge-types a b\n",
       "line 3, column 1: edge types were selected, but this dataset declares no type role"},
      {"window without times", "window 1 5\n", "line 1, column 1: a time window was selected, but this dataset declares no time role"},
      {"unknown layout", "fit\nlayout nosuch\n", "line 2, column 1: no `nosuch` layout in this dataset"},
  };
  for (auto const& c : cases) {
    fs::path const file = dir.path() / (std::string(c.what) + ".orbel-script");
    std::ofstream(file, std::ios::binary) << c.script;
    std::string const out = (dir.path() / "out").string();
    for (std::vector<std::string> words :
         {std::vector<std::string>{"render", bundle, "--out", out + ".png"},
          std::vector<std::string>{"share", bundle, "--out", out + "-share"},
          std::vector<std::string>{"compose", bundle, c.what, "--out", out + ".png"}}) {
      SCOPED_TRACE(std::string(c.what) + ": " + words[0]);
      words.insert(words.end(), {"--script", file.string()});
      auto const r = testing::run(words);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(file.string() + ": " + c.message), std::string::npos) << r.err;
    }
  }
  // Commands that leave the picture as it was are listed, in every command.
  fs::path const idle = dir.path() / "idle.orbel-script";
  std::ofstream(idle) << "zoom 1\nfilter indeg >= 0\n# a note\nnode-px 4\ncolor indeg\ncolor indeg\n";
  fs::path const comments = dir.path() / "comments.orbel-script";
  std::ofstream(comments) << "# only\n# comments\n";
  std::string const out = (dir.path() / "idle").string();
  for (std::vector<std::string> words : {std::vector<std::string>{"render", bundle, "--out", out + ".png"},
                                         std::vector<std::string>{"share", bundle, "--out", out + "-share", "--force"},
                                         std::vector<std::string>{"compose", bundle, "idle", "--out", out + ".png"}}) {
    SCOPED_TRACE(words[0]);
    auto with = [&](fs::path const& script) {
      auto w = words;
      w.insert(w.end(), {"--script", script.string()});
      if (words[0] == "compose") w[2] = script.stem().string();
      return testing::run(w);
    };
    auto const r = with(idle);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("changed nothing: line 1 `zoom 1`; line 2 `filter indeg >= 0` keeps all 34 nodes; line 4 "
                         "`node-px 4`; line 6 `color indeg`\n"),
              std::string::npos)
        << r.err;
    auto const only = with(comments);
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_NE(only.err.find("changed nothing: the script holds no commands"), std::string::npos) << only.err;
    // Values drawn otherwise than written are told at their line, the
    // skipped and unchanged ones in the same words by every command.
    fs::path const odd = dir.path() / "odd.orbel-script";
    std::ofstream(odd) << "edge-alpha 2\nsize-range 10 1\nedge-alpha -0.5\nshow labels\nzoom 1\nnode-px -3\n"
                          "edge-width -1\nsize-range -2 4\ndomain 5 1\n";
    auto const noted = with(odd);
    ASSERT_EQ(noted.status, 0) << noted.err;
    for (std::string_view line :
         {"note: line 1 `edge-alpha 2`: edge opacity runs from 0 to 1, so it is drawn at 1\n",
          "note: line 2 `size-range 10 1`: the first size is above the second, so larger values are drawn smaller\n",
          "note: line 3 `edge-alpha -0.5`: edge opacity runs from 0 to 1, so it is drawn at 0\n",
          "changed nothing: line 5 `zoom 1`\n",
          "note: line 6 `node-px -3`: a node size below 0 draws no nodes\n",
          "note: line 7 `edge-width -1`: an edge width below 0 draws no edges\n",
          "note: line 8 `size-range -2 4`: a size below 0 draws no node at that end\n",
          "note: line 9 `domain 5 1`: the first number is above the second, so the palette runs from the larger "
          "value down\n"})
      EXPECT_NE(noted.err.find(line), std::string::npos) << line << "\n" << noted.err;
    // Each says what becomes of `show labels` in what it writes; the
    // edge list gives the picture no label field to read.
    std::string const labels =
        words[0] == "share" ? "the page shows a node's label when it is pointed at or tapped, not every label at once"
                            : "the view names no label field; `label-field NAME` names the field to show";
    EXPECT_NE(noted.err.find("note: show labels: " + labels + "\n"), std::string::npos) << noted.err;
    EXPECT_EQ(noted.err.find("skipped"), std::string::npos) << noted.err;
  }

  // The commands given where the file should be.
  auto const r = testing::run({"render", bundle, "--out", (dir.path() / "x.png").string(), "--script",
                               "color analysis:leiden"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--script takes a FILE of commands, and there is no file `color analysis:leiden`"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace orbel::cli
