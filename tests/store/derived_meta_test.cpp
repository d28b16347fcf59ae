#include "store/derived_meta.hpp"

#include <functional>
#include <string>
#include <vector>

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

TEST(DerivedMeta, TheTextIsHeldToTheChecksumWrittenWithIt) {
  struct Case {
    const char* what;
    std::function<void(fs::path const&)> change;
    const char* problem;  // empty: reads back the text as it then stands
  };
  std::vector<Case> const cases = {
      {"as written", [](fs::path const&) {}, ""},
      {"written before the record", [](fs::path const& f) { fs::remove(f / "meta.sum"); }, ""},
      {"a count changed", [](fs::path const& f) { write_text(f / "meta.json", R"({"len": 4})"); },
       "meta.json: checksum mismatch (meta.sum records "},
      {"cut", [](fs::path const& f) { fs::resize_file(f / "meta.json", 3); }, "checksum mismatch"},
      {"the record not a checksum", [](fs::path const& f) { write_text(f / "meta.sum", "0123"); },
       "meta.sum: not a checksum"},
      {"the record in capitals", [](fs::path const& f) { write_text(f / "meta.sum", "ABCDEF0123456789"); },
       "not a checksum"},
      {"no meta.json", [](fs::path const& f) { fs::remove(f / "meta.json"); }, "meta.json"},
  };
  for (auto const& c : cases) {
    testing::TempDir tmp;
    fs::path const folder = committed_folder(tmp.path(), R"({"len": 3})");
    c.change(folder);
    auto const read = read_derived_meta(folder);
    if (std::string(c.problem).empty()) {
      ASSERT_TRUE(read) << c.what << ": " << read.error().display();
      EXPECT_EQ(*read, read_text(folder / "meta.json")) << c.what;
    } else {
      ASSERT_FALSE(read) << c.what;
      EXPECT_NE(read.error().display().find(c.problem), std::string::npos) << c.what << ": " << read.error().display();
    }
  }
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
