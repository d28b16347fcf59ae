#include "store/derived_meta.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/scratch_folder.hpp"
#include "store/staging.hpp"

namespace orbel::store {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// The folder as a commit leaves it: meta.json and its meta.sum.
fs::path committed_folder(fs::path const& parent, std::string const& text) {
  auto staging = create_staging_dir(parent / "r");
  EXPECT_TRUE(staging) << staging.error().display();
  EXPECT_TRUE(write_derived_meta(*staging, text));
  auto done = commit_staged_bundle(std::move(*staging), replace_empty_only());
  EXPECT_TRUE(done) << done.error().display();
  return parent / "r";
}

// Each damage is read under both records of the bundle: one written before
// sums (a folder without meta.sum reads as it stands) and one that records
// them (a missing sum is damage, so deleting it trusts no edit).
TEST(DerivedMeta, TheTextIsHeldToTheChecksumWrittenWithIt) {
  struct Case {
    const char* what;
    std::function<void(fs::path const&)> change;
    const char* as_found;  // the problem where sums are not recorded; empty: reads back the text as it then stands
    const char* recorded;  // the problem where the bundle records sums
  };
  auto const drop_sum = [](fs::path const& f) { fs::remove(f / "meta.sum"); };
  std::vector<Case> const cases = {
      {"as written", [](fs::path const&) {}, "", ""},
      {"the sum deleted", drop_sum, "",
       "meta.sum: missing; this bundle records a checksum beside every derived meta.json, so this meta.json was "
       "edited or an earlier release wrote this entry; run the layout again with `orbel-graph layout --force`"},
      {"the sum deleted and a count changed",
       [&](fs::path const& f) {
         drop_sum(f);
         write_text(f / "meta.json", R"({"len": 4})");
       },
       "", "meta.sum: missing"},
      {"a count changed", [](fs::path const& f) { write_text(f / "meta.json", R"({"len": 4})"); },
       "meta.json: checksum mismatch (meta.sum records ", "meta.json: checksum mismatch (meta.sum records "},
      {"cut", [](fs::path const& f) { fs::resize_file(f / "meta.json", 3); }, "checksum mismatch", "checksum mismatch"},
      {"the record not a checksum", [](fs::path const& f) { write_text(f / "meta.sum", "0123"); },
       "meta.sum: not a checksum; a checksum file holds 16 lower-case hexadecimal digits and nothing else",
       "meta.sum: not a checksum; a checksum file holds 16 lower-case hexadecimal digits and nothing else"},
      {"the record in capitals", [](fs::path const& f) { write_text(f / "meta.sum", "ABCDEF0123456789"); },
       "not a checksum; a checksum file holds 16 lower-case", "not a checksum; a checksum file holds 16 lower-case"},
      {"the record with a line end",
       [](fs::path const& f) { write_text(f / "meta.sum", read_text(f / "meta.sum") + "\r\n"); },
       "not a checksum; a checksum file holds 16 lower-case", "not a checksum; a checksum file holds 16 lower-case"},
      {"no meta.json", [](fs::path const& f) { fs::remove(f / "meta.json"); }, "meta.json", "meta.json"},
  };
  for (auto const& c : cases) {
    for (MetaSums const sums : {MetaSums::AsFound, MetaSums::Recorded}) {
      testing::TempDir tmp;
      fs::path const folder = committed_folder(tmp.path(), R"({"len": 3})");
      c.change(folder);
      auto const read = read_derived_meta(folder, sums, DerivedKind::LayoutSlot);
      std::string const problem = sums == MetaSums::AsFound ? c.as_found : c.recorded;
      std::string const label = fmt::format("{} ({})", c.what, sums == MetaSums::AsFound ? "as found" : "recorded");
      if (problem.empty()) {
        ASSERT_TRUE(read) << label << ": " << read.error().display();
        EXPECT_EQ(*read, read_text(folder / "meta.json")) << label;
      } else {
        ASSERT_FALSE(read) << label;
        EXPECT_NE(read.error().display().find(problem), std::string::npos) << label << ": " << read.error().display();
      }
    }
  }
}

// A record that does not parse is named by its path in the shared words for
// a mangled JSON text.
TEST(DerivedMeta, ARecordThatDoesNotParseIsNamed) {
  fs::path const path = "/b/derived/layout/x/meta.json";
  std::string const bom = "\xEF\xBB\xBF{}";
  auto const fault = derived_record_fault(path, "a layout record", json::JsonError{"expected value", 1, 1}, bom);
  EXPECT_EQ(fault.text(), path.string() + " does not read as a layout record (at line 1 column 1): it was changed or "
                                          "overwritten since Orbel wrote it");
  auto const other = derived_record_fault(path, "a layout record", json::JsonError{"missing field `slot`", 0, 0}, "{}");
  EXPECT_EQ(other.text(), path.string() + ": missing field `slot`");
}

TEST(DerivedMeta, EveryRefusesByTheFirstDamagedEntry) {
  DerivedListing<int> listing{{1, 2}, {}};
  ASSERT_TRUE(listing.every("layout"));
  EXPECT_EQ(*listing.every("layout"), (std::vector<int>{1, 2}));
  listing.damaged = {{"a", "meta.json: checksum mismatch"}, {"b", "x"}};
  auto const every = listing.every("layout");
  ASSERT_FALSE(every);
  EXPECT_EQ(every.error().text(), "layout `a` is damaged: meta.json: checksum mismatch");
}

}  // namespace
}  // namespace orbel::store
