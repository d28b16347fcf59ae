/*
 * Checks the built-in presets and how preset files from the user's folders are found, read and
 * listed with them. The built-in test compares their full texts and parsed fields, then fills in
 * parameters and counts the resulting commands. The folder tests share a fixture that gives them a
 * scratch directory, write preset files below it and point the environment variables there before
 * asking for a listing. The variables must be set first, because the folder paths are derived from
 * them.
 */
#include "script/preset_library.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "script/parser.hpp"

namespace orbel::script {
namespace {

namespace fs = std::filesystem;

// Both variables are handed over together, so one missing from a test's map is unset and the
// developer's own configuration cannot leak into the result.
constexpr char const* kEnvNames[] = {"XDG_CONFIG_HOME", "HOME"};

// XDG_CONFIG_HOME and HOME set to exactly the given values for the test's
// duration (unset when absent).
struct PresetEnv : test::ScopedEnv {
  explicit PresetEnv(std::map<std::string, std::string> const& vars) : ScopedEnv(kEnvNames, vars) {}
};

class PresetLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and test name keep test programs running at the same time, and tests within
    // one program, out of each other's files.
    root_ = fs::temp_directory_path() /
            ("orbel-presets-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process ID can be used again, so files left by an earlier run are removed before the test
    // starts.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    // Deleting a folder's entries needs owner write and search permission, so these are added back
    // first. The error_code overloads keep a failed clean-up from throwing.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  static void write(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // test reads it. Binary mode writes the bytes unchanged.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::vector<std::string> ids(std::vector<Preset> const& presets) {
    std::vector<std::string> out;
    for (Preset const& p : presets) out.push_back(p.id);
    return out;
  }
  fs::path root_;
};

TEST(BuiltinPresets, TextsParseAndInstantiate) {
  std::vector<std::string_view> const expected_texts = {
      "# preset: feeds\n# title: What feeds this node\n"
      "# question: Which nodes send the most flow, directly or indirectly, into this node?\n"
      "# param seed node: the node\nselect $seed\nanalyze ppr seeds=$seed direction=reverse name=feeds\n"
      "color analysis:feeds\nsize analysis:feeds\ndoi in 2 300 $seed\ncenter $seed",
      "# preset: flows-to\n# title: Where does its flow go\n"
      "# question: Which nodes does this node's outgoing flow reach, directly or indirectly?\n"
      "# param seed node: the node\nselect $seed\nanalyze ppr seeds=$seed direction=forward name=flows_to\n"
      "color analysis:flows_to\nsize analysis:flows_to\ndoi out 2 300 $seed\ncenter $seed",
      "# preset: bridges\n# title: Bridges between two groups\n"
      "# question: Which nodes carry the shortest paths between two groups?\n"
      "# param field text: partition or categorical column, e.g. analysis:leiden\n"
      "# param a text: first group\n# param b text: second group\n"
      "analyze betweenness\nset replace where $field = $a\nset add where $field = $b\n"
      "color analysis:betweenness\nsize analysis:betweenness\nshow charts",
      "# preset: similar\n# title: Nodes like this one\n"
      "# question: Which nodes have neighbourhoods most like this node's? (needs `fastrp`)\n"
      "# param seed node: the node\nselect $seed\nsimilar $seed",
      "# preset: changed\n# title: What changed since another version\n"
      "# question: Which edges are new since an earlier version of this graph, and which nodes rose?\n"
      "# param previous bundle: the earlier bundle\ncompare $previous",
  };
  // Order and wording are compared in full, so an edit to a built-in preset has to be repeated in
  // this list.
  EXPECT_EQ(builtin_preset_texts(), expected_texts);

  using K = PresetParamKind;
  struct Expected {
    std::string id, title;
    std::vector<PresetParam> params;
    std::vector<std::pair<std::string, std::string>> values;
    std::size_t commands;
  };
  // The counts cover command lines only, not the # header: feeds has select, analyze, color, size,
  // doi and center, which makes 6. The values `n 1` and `/data/old graph.orbel` contain spaces and
  // must not break the commands they are put into.
  std::vector<Expected> const expected = {
      {"feeds", "What feeds this node", {{"seed", "the node", K::Node}}, {{"seed", "n 1"}}, 6},
      {"flows-to", "Where does its flow go", {{"seed", "the node", K::Node}}, {{"seed", "n1"}}, 6},
      {"bridges",
       "Bridges between two groups",
       {{"field", "partition or categorical column, e.g. analysis:leiden", K::Text},
        {"a", "first group", K::Text},
        {"b", "second group", K::Text}},
       {{"field", "analysis:leiden"}, {"a", "3"}, {"b", "7"}},
       6},
      {"similar", "Nodes like this one", {{"seed", "the node", K::Node}}, {{"seed", "x"}}, 2},
      {"changed", "What changed since another version", {{"previous", "the earlier bundle", K::Bundle}},
       {{"previous", "/data/old graph.orbel"}}, 1},
  };
  auto const& presets = builtin_presets();
  // The size check is fatal because the loop and the presets[3] lookup below index by position.
  ASSERT_EQ(presets.size(), expected.size());
  for (std::size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(presets[i].id, expected[i].id);
    EXPECT_EQ(presets[i].title, expected[i].title);
    EXPECT_FALSE(presets[i].question.empty());
    EXPECT_EQ(presets[i].params, expected[i].params) << presets[i].id;
    auto commands = instantiate_preset(presets[i], expected[i].values);
    ASSERT_TRUE(commands.has_value()) << presets[i].id << ": " << commands.error();
    EXPECT_EQ(commands->size(), expected[i].commands) << presets[i].id;
  }
  EXPECT_EQ(presets[3].question, "Which nodes have neighbourhoods most like this node's? (needs `fastrp`)");
}

TEST_F(PresetLibrary, NoFolderGivesTheBuiltinsAlone) {
  PresetEnv env({{"XDG_CONFIG_HOME", (root_ / "xdg").string()}, {"HOME", (root_ / "home").string()}});
  // Neither folder exists here, and only the XDG one is expected. The later test creates the one
  // below HOME and expects both.
  EXPECT_EQ(preset_folders(), std::vector<fs::path>{root_ / "xdg" / "orbel" / "presets"});
  PresetListing listing = list_presets();
  EXPECT_EQ(ids(listing.presets), (std::vector<std::string>{"feeds", "flows-to", "bridges", "similar", "changed"}));
  EXPECT_TRUE(listing.errors.empty());

  // This takes effect on top of env, and as locals are destroyed in reverse order it also ends
  // first. With both variables unset there is no folder to search, leaving the five built-in
  // presets.
  PresetEnv none({});
  EXPECT_EQ(presets_dir(), std::nullopt);
  EXPECT_TRUE(preset_folders().empty());
  EXPECT_EQ(list_presets().presets.size(), 5u);
}

TEST_F(PresetLibrary, FilesInPathOrderWithOneErrorPerBrokenFile) {
  fs::path const dir = root_ / "presets";
  write(dir / "b.orbel-preset", "# preset: bee\nfit");
  write(dir / "a.orbel-preset", "# preset: ay\nfit");
  write(dir / "A.orbel-preset", "# preset: upper\nfit");
  write(dir / "notes.txt", "# preset: notes\n");
  write(dir / "c.ORBEL-PRESET", "# preset: shout\n");
  write(dir / ".orbel-preset", "# preset: hidden\n");
  write(dir / "x.orbel-preset.bak", "# preset: backup\n");
  write(dir / "m.orbel-preset", "# title: no id\nfit");
  // The header line is valid, but the bytes FF and FE cannot occur in UTF-8, so the whole file is
  // refused.
  write(dir / "n.orbel-preset", std::string("# preset: bad\n\xff\xfe"));
  fs::create_directories(dir / "z.orbel-preset");  // cannot be read as text, even by root

  PresetListing listing = load_presets_from_dir(dir);
  // The files were created as b, a, A but are listed in byte order, where capital A sorts before
  // a. The suffix must match in case and end the name, and a name that is nothing but the suffix
  // is skipped without an error.
  EXPECT_EQ(ids(listing.presets), (std::vector<std::string>{"upper", "ay", "bee"}));
  ASSERT_EQ(listing.errors.size(), 3u);
  EXPECT_EQ(listing.errors[0], (dir / "m.orbel-preset").string() + ": a preset needs `# preset: <id>`");
  EXPECT_EQ(listing.errors[1], (dir / "n.orbel-preset").string() + ": not valid UTF-8 text");
  EXPECT_EQ(listing.errors[2], (dir / "z.orbel-preset").string() + ": Is a directory (os error 21)");

  // Missing folders and files in place of folders give nothing.
  EXPECT_TRUE(load_presets_from_dir(root_ / "missing").presets.empty());
  // The path names a regular file, which gives no error even though it is not a folder.
  EXPECT_TRUE(load_presets_from_dir(dir / "a.orbel-preset").errors.empty());
}

TEST_F(PresetLibrary, ConfigurationFolderBeforeHomeFolder) {
  fs::path const xdg = root_ / "xdg";
  fs::path const home = root_ / "home";
  write(xdg / "orbel" / "presets" / "feeds.orbel-preset", "# preset: feeds\n# title: Mine\nfit");
  write(home / ".config" / "orbel" / "presets" / "a.orbel-preset", "# preset: from-home\nfit");
  PresetEnv env({{"XDG_CONFIG_HOME", xdg.string()}, {"HOME", home.string()}});
  EXPECT_EQ(preset_folders(), (std::vector<fs::path>{xdg / "orbel" / "presets", home / ".config" / "orbel" / "presets"}));
  PresetListing listing = list_presets();
  // Built-in presets come first, then the configuration folder, then the home folder. A file
  // reusing the ID feeds does not replace the built-in one: both stay, and the file's preset
  // follows the five built-in ones at index 5.
  EXPECT_EQ(ids(listing.presets),
            (std::vector<std::string>{"feeds", "flows-to", "bridges", "similar", "changed", "feeds", "from-home"}));
  EXPECT_EQ(listing.presets[5].title, "Mine");

  // Without XDG_CONFIG_HOME both folders are the same path, listed once.
  PresetEnv home_only({{"HOME", home.string()}});
  EXPECT_EQ(preset_folders(), std::vector<fs::path>{home / ".config" / "orbel" / "presets"});
  // Five built-in presets plus from-home make 6; reading the same folder twice would give 7.
  EXPECT_EQ(list_presets().presets.size(), 6u);
}

}  // namespace
}  // namespace orbel::script
