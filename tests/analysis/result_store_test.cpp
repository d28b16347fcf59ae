// Saving, replacing, listing and loading stored results, and every refusal
// of the store.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "store/file_checksum.hpp"
#include "store/manifest.hpp"
#include "store/staging.hpp"

namespace orbel::analysis {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as stored, which mend_sum needs to compute a matching
// checksum. A file that cannot be opened reads as an empty string.
std::string read_text(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The stream is a temporary that closes at the end of the statement, so the text is on file before
// the caller reads it back or checksums it.
void write_text(fs::path const& p, std::string const& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}
// The checksum of the folder's meta.json as it now stands, so that what is
// met is the check behind the checksum.
void mend_sum(fs::path const& folder) {
  std::string const text = read_text(folder / "meta.json");
  write_text(folder / "meta.sum", store::checksum_text(store::checksum_bytes(std::as_bytes(std::span(text)))));
}
// Only the first match is replaced, so a pattern that occurs in several columns hits the earliest
// one: `"len": 4` is community's and `"len": 2` is by_level's. A missing pattern fails the test,
// but the assertion leaves only this helper and the caller goes on.
void replace_in_file(fs::path const& p, std::string const& from, std::string const& to) {
  auto text = read_text(p);
  auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  write_text(p, text);
}

// Gives each test a fresh four-node, five-edge dataset and a result that fits it. Node columns
// therefore need 4 values and edge columns 5, and changing the sample graph means changing the
// values in result() with it.
class ResultStore : public testing::BundleTest {
 protected:
  void SetUp() override {
    // open() reports a build or open failure and returns null. The fatal assertion then keeps the
    // test body from running with a null ds_.
    ds_ = open(testing::four_nodes());
    ASSERT_TRUE(ds_);
  }
  // A result of this dataset revision with node, edge and other columns.
  AnalysisResult result(std::string const& name, bool with_table = false) const {
    auto r = new_analysis_result(name, "alg", "directed");
    r.meta.dataset_id = ds_->manifest().dataset_id;
    add_result_column(r, "community", ColumnEntity::Node, column_kind::Partition{2, 0}, "groups",
                      std::vector<std::uint32_t>{0, 0, 1, 1});
    // A column of kind Other is tied to neither the node count nor the edge count. Its two values
    // are measured only against the length recorded in its own metadata.
    add_result_column(r, "by_level", ColumnEntity::Other, column_kind::Numeric{}, "", std::vector<double>{0.5, 0.25});
    add_result_column(r, "weight", ColumnEntity::Edge, column_kind::Numeric{}, "", std::vector<float>{1, 2, 3, 4, 5});
    // The table is optional because tables.json is written only for a result that has tables, and
    // the tests cover both cases.
    if (with_table) add_result_table(r, Table{"levels", {"level"}, {{json::Value(std::uint64_t{0})}}});
    return r;
  }
  fs::path folder(std::string const& name) const { return results_folder(ds_->root()) / name; }

  store::DatasetHandle ds_;
};

TEST_F(ResultStore, SavedResultLoadsBackWhole) {
  auto const r = result("groups", true);
  ASSERT_TRUE(save_result(*ds_, r).has_value());
  // A column's file is its name plus its value type: u32 values of `community` go to
  // community.u32, and floats of `weight` to weight.f32.
  for (auto const* f : {"meta.json", "tables.json", "community.u32", "by_level.f64", "weight.f32"})
    EXPECT_TRUE(fs::exists(folder("groups") / f)) << f;

  auto meta = load_result_meta(*ds_, "groups");
  ASSERT_TRUE(meta.has_value()) << meta.error().display();
  // As written, with what the store records it was made from: nothing here.
  auto expected = r.meta;
  expected.lineage = std::vector<std::string>{};
  EXPECT_EQ(*meta, expected);

  // Passing no column name selects the first column, here `community`.
  auto first = load_result_column(*ds_, "groups", std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->column.name, "community");
  EXPECT_EQ(first->values, ColumnValues(std::vector<std::uint32_t>{0, 0, 1, 1}));
  // A column of kind Other can still be loaded by name, although load_result_columns further down
  // leaves it out.
  auto other = load_result_column(*ds_, "groups", "by_level");
  ASSERT_TRUE(other.has_value()) << other.error().display();
  EXPECT_EQ(other->values, ColumnValues(std::vector<double>{0.5, 0.25}));

  auto mapped = load_result_columns(*ds_, "groups");
  ASSERT_TRUE(mapped.has_value()) << mapped.error().display();
  // The size is asserted, not just expected, because the lines after it index into the vector.
  ASSERT_EQ(mapped->columns.size(), 2u);  // the "other" column is left out
  EXPECT_EQ(mapped->columns[0].meta.name, "community");
  EXPECT_EQ(mapped->columns[1].meta.name, "weight");
  EXPECT_EQ(mapped->columns[1].size(), 5u);

  auto tables = load_result_tables(*ds_, "groups");
  ASSERT_TRUE(tables.has_value()) << tables.error().display();
  EXPECT_EQ(*tables, r.tables);
}

TEST_F(ResultStore, LoadRefusals) {
  ASSERT_TRUE(save_result(*ds_, result("groups")).has_value());
  EXPECT_FALSE(fs::exists(folder("groups") / "tables.json"));
  auto no_tables = load_result_tables(*ds_, "groups");
  // A result saved without tables has no tables.json, and loading then gives an empty list, not an
  // error.
  ASSERT_TRUE(no_tables.has_value());
  EXPECT_TRUE(no_tables->empty());

  struct Case {
    std::string_view name;
    std::optional<std::string_view> column;
    std::string_view message;
  };
  // Column names match by exact case. An empty column name is a name that is not found, unlike
  // nullopt, which asks for the first column. The path-like result name is refused by the
  // character rule, not reported as a missing result.
  Case const cases[] = {
      {"groups", "Community", "validation error: analysis `groups` has no column `Community`"},
      {"groups", "", "validation error: analysis `groups` has no column ``"},
      {"../groups", std::nullopt,
       "validation error: `../groups`: result and column names use letters, digits, `_`, `-` and `.`"},
  };
  for (auto const& c : cases) {
    auto r = load_result_column(*ds_, c.name, c.column);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().display(), c.message);
  }
  auto missing = load_result_meta(*ds_, "never");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(),
            "validation error: no stored result `never`; run the analysis that stores it first");
  // `leiden` is a catalogue name, so the message can say which analysis to run. `never` is not one
  // and gets the general wording.
  auto missing_analysis = load_result_meta(*ds_, "leiden");
  ASSERT_FALSE(missing_analysis.has_value());
  EXPECT_EQ(missing_analysis.error().display(), "validation error: no stored result `leiden`; run `leiden` first");
}

TEST_F(ResultStore, SaveChecksEverythingBeforeWriting) {
  ASSERT_TRUE(save_result(*ds_, result("kept")).has_value());
  // Each case below tries to save over `kept`, or under a bad name, so the bytes of this file show
  // at the end whether a refused save touched the earlier result.
  auto const before = read_text(folder("kept") / "meta.json");

  struct Case {
    std::string_view what;
    AnalysisResult result;
    std::string message;
  };
  std::vector<Case> cases;
  // The dot is an allowed character, yet `.hidden`, `.` and `..` are refused, so a name may not
  // begin with one. The accented letter shows that letters means ASCII letters only.
  for (std::string bad : {"", ".hidden", ".", "..", "a b", "caf\u00e9", "x/y"}) {
    auto r = result("kept");
    r.meta.name = bad;
    cases.push_back({"name", r,
                     "validation error: `" + bad + "`: result and column names use letters, digits, `_`, `-` and `."
                                                   "`"});
  }
  auto stale = result("kept");
  stale.meta.dataset_id = "0123";
  cases.push_back({"stale", stale, "validation error: result `kept` was computed for another dataset revision"});
  auto short_node = result("kept");
  // Only the values are shortened while the metadata still says 4, so the two disagree: 3 values
  // where the four nodes need 4.
  short_node.values[0] = std::vector<std::uint32_t>{0, 0, 1};
  cases.push_back({"short", short_node, "format error: analysis `kept` column `community` has 3 values, expected 4"});
  auto bad_len = result("kept");
  bad_len.meta.columns[1].len = 5;
  // The reverse mismatch: the two values stay and the recorded length is raised to 5. For a column
  // of kind Other the recorded length is the only measure there is.
  cases.push_back({"len", bad_len, "format error: analysis `kept` column `by_level` has 2 values, expected 5"});
  auto twice = result("kept");
  // The second `community` differs in entity and value type, so its file would be community.u8
  // beside community.u32. It is refused all the same, because columns are looked up by name alone.
  add_result_column(twice, "community", ColumnEntity::Other, column_kind::Numeric{}, "", std::vector<std::uint8_t>{});
  cases.push_back({"twice", twice, "validation error: result `kept` has two columns named `community`"});
  auto bad_column = result("kept");
  bad_column.meta.columns[1].name = "../escape";
  cases.push_back({"column name", bad_column,
                   "validation error: `../escape`: result and column names use letters, digits, `_`, `-` and `.`"});

  for (auto const& c : cases) {
    auto st = save_result(*ds_, c.result);
    ASSERT_FALSE(st.has_value()) << c.what;
    EXPECT_EQ(st.error().display(), c.message) << c.what;
  }
  EXPECT_EQ(read_text(folder("kept") / "meta.json"), before);
  // Nothing but the kept result in derived/analysis: no staging folder left.
  std::vector<std::string> entries;
  for (auto const& e : fs::directory_iterator(results_folder(ds_->root()))) entries.push_back(e.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"kept"});
}

TEST_F(ResultStore, ReplacingRemovesColumnsTheNewResultLacks) {
  ASSERT_TRUE(save_result(*ds_, result("r")).has_value());
  auto smaller = new_analysis_result("r", "alg", "directed");
  smaller.meta.dataset_id = ds_->manifest().dataset_id;
  add_result_column(smaller, "flag", ColumnEntity::Node, column_kind::Mask{}, "", std::vector<std::uint8_t>{1, 0, 1, 0});
  ASSERT_TRUE(save_result(*ds_, smaller).has_value());
  // A set is used because directory iteration has no fixed order. Comparing the full contents
  // proves that community.u32, by_level.f64 and weight.f32 went away with the old result.
  std::set<std::string> files;
  for (auto const& e : fs::directory_iterator(folder("r"))) files.insert(e.path().filename());
  EXPECT_EQ(files, (std::set<std::string>{"flag.u8", "meta.json", "meta.sum"}));
  auto loaded = load_result_column(*ds_, "r", std::nullopt);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->column.name, "flag");
}

// Without replacing, anything standing under the name (a result, an empty
// folder, a stray file) is refused and left as it was; staging is cleaned up.
TEST_F(ResultStore, NoReplaceSaveRefusesAnythingUnderTheName) {
  // The first save shows that this mode works on a free name. It also leaves a real result behind
  // for the `fresh` case in the loop.
  ASSERT_TRUE(save_result(*ds_, result("fresh"), SaveMode::NoReplace).has_value());
  EXPECT_TRUE(load_result_meta(*ds_, "fresh").has_value());

  fs::create_directories(folder("empty"));
  write_text(results_folder(ds_->root()) / "file", "mine");
  for (std::string const name : {"fresh", "empty", "file"}) {
    SCOPED_TRACE(name);
    // Counts the folder's entries before the attempt. -1 marks something that is not a folder,
    // which keeps the stray file apart from the empty folder, whose count is 0.
    auto before = fs::is_directory(folder(name)) ? std::distance(fs::directory_iterator(folder(name)), {}) : -1;
    auto refused = save_result(*ds_, result(name), SaveMode::NoReplace);
    ASSERT_FALSE(refused.has_value());
    // The refusal is recognised through the store's own predicate, so callers can tell a taken
    // name from other failures without reading the message.
    EXPECT_TRUE(store::is_exists_refusal(refused.error())) << refused.error().display();
    auto after = fs::is_directory(folder(name)) ? std::distance(fs::directory_iterator(folder(name)), {}) : -1;
    EXPECT_EQ(after, before);
  }
  EXPECT_EQ(read_text(results_folder(ds_->root()) / "file"), "mine");
  for (auto const& e : fs::directory_iterator(results_folder(ds_->root()))) {
    EXPECT_EQ(e.path().filename().string().find(".staging"), std::string::npos) << e.path();
  }
  // The default mode has no such restriction: the empty folder refused a moment ago is now
  // replaced by a result.
  EXPECT_TRUE(save_result(*ds_, result("empty")).has_value()) << "the replacing save still replaces";
}

TEST_F(ResultStore, DamagedStoredResultsAreRefused) {
  struct Case {
    std::string_view what;
    std::string from, to;  // replaced in meta.json
    std::string_view message;  // a piece of the message
  };
  // Each edit breaks one thing in the record. The ones aimed at a column fall on `community`, the
  // first column, because that is the one the load below asks for.
  Case const cases[] = {
      {"old layout", "\"version\": 2", "\"version\": 1", "analysis `r` uses result layout v1; run it again"},
      {"other revision", "\"dataset_id\": \"", "\"dataset_id\": \"ff", "analysis `r` belongs to another dataset revision"},
      {"column name steering a path", "\"name\": \"community\"", "\"name\": \"../../manifest\"", "column name"},
      {"unknown dtype", "\"dtype\": \"u32\"", "\"dtype\": \"u16\"", "unknown dtype u16"},
      {"length", "\"len\": 4", "\"len\": 3", "analysis `r` column `community` has 4 values, expected 3"},
      {"syntax", "\"columns\": [", "\"columns\": [,", "r/meta.json does not read as a result record (at line "},
  };
  for (auto const& c : cases) {
    // Saving again over the folder damaged in the previous round restores a good copy, so each
    // case starts with a single fault. It also shows that a damaged result can be replaced.
    ASSERT_TRUE(save_result(*ds_, result("r")).has_value());
    replace_in_file(folder("r") / "meta.json", c.from, c.to);
    // Without a matching checksum each case would stop at the mismatch and never reach the check
    // its message comes from.
    mend_sum(folder("r"));
    auto loaded = load_result_column(*ds_, "r", std::nullopt);
    ASSERT_FALSE(loaded.has_value()) << c.what;
    EXPECT_NE(loaded.error().display().find(c.message), std::string::npos)
        << c.what << ": " << loaded.error().display();
  }
}

TEST_F(ResultStore, ListingKeepsCommittedResultsOfTheRevisionInByteOrder) {
  // A missing results folder counts as an empty listing, so a new dataset can be listed before
  // anything has been saved.
  EXPECT_TRUE(list_stored_results(ds_->root(), std::nullopt).readable.empty());  // no derived/analysis yet
  // Saved out of order on purpose. Byte order puts the capital `Z` before the small letters and
  // `a` before the longer `ab`.
  for (auto const* name : {"b", "ab", "a", "Z"}) ASSERT_TRUE(save_result(*ds_, result(name)).has_value());
  // A copy under another folder name (a staging or moved-aside folder) is
  // no result: neither readable nor damaged.
  fs::copy(folder("a"), results_folder(ds_->root()) / ".a.staging-1-2");
  // The record inside still names `a`. Under an ordinary folder name that mismatch would be listed
  // as damage, as the `named` case in the next test shows, so here the folder's name has to rule
  // it out first.
  fs::copy(folder("a"), results_folder(ds_->root()) / "a.old-1");
  std::vector<std::string> names;
  auto const listing = list_stored_results(ds_->root(), ds_->manifest().dataset_id);
  for (auto const& m : listing.readable) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "a", "ab", "b"}));
  EXPECT_TRUE(listing.damaged.empty());
  EXPECT_EQ(list_stored_results(ds_->root(), std::nullopt).readable.size(), 4u);
  // With a dataset id given, results made for another revision are left out of the readable list.
  EXPECT_TRUE(list_stored_results(ds_->root(), std::string_view("another")).readable.empty());
}

// What cannot be read is named with its problem, in the listing and by the
// loader alike; a command that reads every result refuses it by name.
TEST_F(ResultStore, ADamagedOrOtherVersionMetaIsListedAsDamagedNotLeftOut) {
  struct Case {
    const char* name;
    std::function<void(fs::path const&)> damage;
    const char* problem;
  };
  // The checksum is tested before the content. `cut` and `count` leave the old checksum and stop
  // there, while `older` and `text` mend it to reach the layout and syntax checks. `count` would
  // still parse as JSON, so only the checksum can tell that it was changed.
  std::vector<Case> const cases = {
      {"cut", [](fs::path const& f) { fs::resize_file(f / "meta.json", fs::file_size(f / "meta.json") / 2); },
       "checksum mismatch (meta.sum records"},
      {"count", [](fs::path const& f) { replace_in_file(f / "meta.json", "\"len\": 2", "\"len\": 3"); },
       "checksum mismatch"},
      {"sum", [](fs::path const& f) { write_text(f / "meta.sum", "not hex"); }, "meta.sum: not a checksum"},
      {"older",
       [](fs::path const& f) {
         replace_in_file(f / "meta.json", "\"version\": 2", "\"version\": 1");
         mend_sum(f);
       },
       "analysis `older` uses result layout v1; run it again"},
      {"text",
       [](fs::path const& f) {
         write_text(f / "meta.json", "{");
         mend_sum(f);
       },
       "text/meta.json ends in the middle (at line 1 column 1)"},
      // The bundle records sums: one deleted trusts no edit.
      {"nosum",
       [](fs::path const& f) {
         fs::remove(f / "meta.sum");
         replace_in_file(f / "meta.json", "\"len\": 2", "\"len\": 3");
       },
       "nosum/meta.sum: missing; this bundle records a checksum beside every derived meta.json, so this meta.json "
       "was edited or an earlier release wrote this entry; run the analysis again with `orbel-graph analyze "
       "--force`"},
      // Another result's record, by copy or by link, with its checksum.
      {"named",
       [](fs::path const& f) {
         // Record and checksum are copied together and agree with each other, so the only sign of
         // the mix-up is that the record names `fine` and the folder does not.
         for (auto file : {"meta.json", "meta.sum"})
           fs::copy_file(f.parent_path() / "fine" / file, f / file, fs::copy_options::overwrite_existing);
       },
       "named/meta.json: names `fine`, but its folder is `named`"},
      {"linked",
       [](fs::path const& f) {
         // The file has to go first, because a link cannot be created under a name that is taken.
         fs::remove(f / "meta.json");
         fs::create_symlink(f.parent_path() / "fine" / "meta.json", f / "meta.json");
         fs::copy_file(f.parent_path() / "fine" / "meta.sum", f / "meta.sum", fs::copy_options::overwrite_existing);
       },
       "linked/meta.json: names `fine`, but its folder is `linked`"},
      {"sumdir",
       [](fs::path const& f) {
         // The checksum file makes way for a folder of the same name, so the path exists but
         // cannot be read as a checksum.
         fs::remove(f / "meta.sum");
         fs::create_directory(f / "meta.sum");
       },
       "sumdir/meta.sum: a folder, not a checksum file"},
  };
  // `fine` must be saved before the loop, since the `named` and `linked` cases take their files
  // from it. It is also the one result expected to stay readable.
  ASSERT_TRUE(save_result(*ds_, result("fine")).has_value());
  for (auto const& c : cases) {
    ASSERT_TRUE(save_result(*ds_, result(c.name)).has_value()) << c.name;
    c.damage(folder(c.name));
  }
  auto const listing = list_stored_results(ds_->root(), ds_->manifest().dataset_id);
  ASSERT_EQ(listing.readable.size(), 1u);
  EXPECT_EQ(listing.readable[0].name, "fine");
  // Together with the search by name below, the equal count means each damaged folder is listed
  // exactly once and nothing else is.
  ASSERT_EQ(listing.damaged.size(), cases.size());
  for (auto const& c : cases) {
    auto const found = std::find_if(listing.damaged.begin(), listing.damaged.end(),
                                    [&](store::DamagedEntry const& d) { return d.name == c.name; });
    ASSERT_NE(found, listing.damaged.end()) << c.name;
    EXPECT_NE(found->problem.find(c.problem), std::string::npos) << c.name << ": " << found->problem;
    auto const loaded = load_result_meta(*ds_, c.name);
    ASSERT_FALSE(loaded.has_value()) << c.name;
    EXPECT_NE(loaded.error().display().find(c.problem), std::string::npos) << c.name << ": " << loaded.error().display();
  }
  // every() gives the results only if none is damaged. The error names `count`, which comes first
  // of the damaged names in byte order, although `cut` was damaged before it.
  auto const every = listing.every("result");
  ASSERT_FALSE(every.has_value());
  EXPECT_NE(every.error().text().find("result `count` is damaged: "), std::string::npos) << every.error().text();
}

TEST(ResultColumnChoices, NodeColumnsOnlyWithBareNameForTheFirst) {
  Meta m;
  m.name = "leiden";
  // The column of kind Other stands between two node columns and must drop out of the choices
  // without affecting the key of `size` after it.
  for (auto [name, entity] : {std::pair{"community", ColumnEntity::Node}, std::pair{"modularity_by_level", ColumnEntity::Other},
                              std::pair{"size", ColumnEntity::Node}})
    m.columns.push_back(ColumnMeta{name, entity, column_kind::Numeric{}, "u32", 4, ""});
  Meta edges_first;
  edges_first.name = "truss";
  edges_first.columns.push_back(ColumnMeta{"edge_truss", ColumnEntity::Edge, column_kind::Numeric{}, "u32", 5, ""});
  edges_first.columns.push_back(ColumnMeta{"node_truss", ColumnEntity::Node, column_kind::Numeric{}, "u32", 4, ""});
  std::vector<std::string> keys;
  for (auto const& c : result_column_choices({m, edges_first})) keys.push_back(c.key);
  // A bare result name stands for its first column, so `community` appears as `leiden` and `size`
  // needs the slash. The first column of `truss` belongs to edges and is not offered, so its node
  // column keeps the full form and no bare `truss` appears.
  EXPECT_EQ(keys, (std::vector<std::string>{"leiden", "leiden/size", "truss/node_truss"}));
}

TEST(SplitAtSlash, Table) {
  using R = std::pair<std::string_view, std::optional<std::string_view>>;
  EXPECT_EQ(split_at_slash("leiden/community"), (R{"leiden", "community"}));
  EXPECT_EQ(split_at_slash("leiden"), (R{"leiden", std::nullopt}));
  // A trailing slash gives an empty column name, not a missing one. The difference matters to
  // load_result_column, which takes the first column for nullopt but refuses an empty name.
  EXPECT_EQ(split_at_slash("leiden/"), (R{"leiden", ""}));
  // Only the first slash splits, and later ones stay in the column part.
  EXPECT_EQ(split_at_slash("a/b/c"), (R{"a", "b/c"}));
}

}  // namespace
}  // namespace orbel::analysis
