#include "import/id_resolution.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "import/test_util.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;

TEST(TextIdTable, IndicesFollowFirstInsertionAcrossGrowth) {
  TextIdTable t = text_id_table_new(0);
  EXPECT_EQ(t.slot_count(), 32u);
  for (int i = 0; i < 40; ++i) {
    auto hit = text_id_intern(t, fmt::format("id{}", i));
    EXPECT_EQ(hit, (IdLookup{false, static_cast<std::uint32_t>(i)}));
  }
  EXPECT_GE(t.slot_count(), 2 * (t.size() + 1));
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(text_id_intern(t, fmt::format("id{}", i)), (IdLookup{true, static_cast<std::uint32_t>(i)}));
    EXPECT_EQ(t.text(static_cast<std::uint32_t>(i)), fmt::format("id{}", i));
  }
  EXPECT_EQ(text_id_lookup(t, "id16"), (IdLookup{true, 16}));
  // Byte-exact: no trimming or case folding; the empty text is a text too.
  EXPECT_FALSE(text_id_lookup(t, "ID16").found);
  EXPECT_FALSE(text_id_lookup(t, "id16 ").found);
  EXPECT_EQ(t.size(), 40u);
  EXPECT_EQ(text_id_intern(t, ""), (IdLookup{false, 40}));
  EXPECT_EQ(text_id_intern(t, std::string_view("\0", 1)), (IdLookup{false, 41}));
}

// The key of an integer ID, as edge-list conversion makes it.
std::uint64_t int_key(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (1ull << 63); }

// Keys met in an order that widens the window downward and upward, across the
// ID 0, and past both ends of the u64 range, keep their first-intern indices
// through every widening; a key past the span limit is refused with the table
// unchanged.
TEST(DenseIdTable, IndicesFollowFirstInternThroughWidening) {
  struct Case {
    std::string name;
    std::uint64_t expected;
    std::vector<std::uint64_t> keys;  // in intern order, distinct
  };
  std::vector<Case> cases;
  {
    Case c{"from 0 in random order", 1024, {}};
    for (std::uint64_t i = 0; i < 3000; ++i) c.keys.push_back(int_key(static_cast<std::int64_t>((i * 7919) % 3000)));
    cases.push_back(std::move(c));
  }
  {
    Case c{"growing downward through negative IDs", 1024, {}};
    for (std::int64_t v = 100; v > -3900; --v) c.keys.push_back(int_key(v));
    cases.push_back(std::move(c));
  }
  {
    Case c{"alternating ends of a wide range", 2048, {}};
    for (std::int64_t i = 0; i < 2000; ++i) c.keys.push_back(int_key(i % 2 ? 5000 + i : 5000 - i));
    cases.push_back(std::move(c));
  }
  cases.push_back(Case{"at the top of the u64 range", 16, {~0ull, ~0ull - 5, ~0ull - 1}});
  cases.push_back(Case{"at the bottom of the u64 range", 16, {0, 7, 3}});
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    DenseIdTable t(c.expected);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      auto hit = t.intern(c.keys[i]);
      ASSERT_TRUE(hit.has_value()) << "key " << i;
      ASSERT_EQ(*hit, (IdLookup{false, static_cast<std::uint32_t>(i)})) << "key " << i;
    }
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      ASSERT_EQ(t.lookup(c.keys[i]), i);
      ASSERT_EQ(t.intern(c.keys[i]), (IdLookup{true, static_cast<std::uint32_t>(i)}));
    }
    EXPECT_EQ(t.size(), c.keys.size());
    EXPECT_TRUE(t.keys_by_index() == c.keys);
  }

  DenseIdTable t(1024);
  ASSERT_TRUE(t.intern(int_key(10)));
  EXPECT_EQ(t.lookup(int_key(11)), 0xFFFFFFFFu);
  EXPECT_EQ(t.lookup(int_key(-1'000'000'000)), 0xFFFFFFFFu);
  const std::uint64_t limit = t.span_limit();
  EXPECT_FALSE(t.intern(int_key(10) + limit).has_value());
  EXPECT_FALSE(t.intern(int_key(10) - limit).has_value());
  ASSERT_TRUE(t.intern(int_key(10) + limit - 1).has_value());
  EXPECT_EQ(t.size(), 2u);
  EXPECT_TRUE(t.keys_by_index() == (std::vector<std::uint64_t>{int_key(10), int_key(10) + limit - 1}));
}

std::vector<SortRecord> drain(std::vector<std::filesystem::path> const& runs) {
  auto merger = merger_open(runs);
  EXPECT_TRUE(merger.has_value()) << (merger ? "" : merger.error().display());
  std::vector<SortRecord> out;
  if (!merger) return out;
  for (;;) {
    auto next = merger_next(*merger);
    EXPECT_TRUE(next.has_value()) << (next ? "" : next.error().display());
    if (!next || !*next) break;
    out.push_back(std::move(**next));
  }
  return out;
}

TEST(ExternalSort, EmptyInputWritesNoRun) {
  TempDir dir;
  ExternalSorter s(dir.path(), "p", 1 << 20, true);
  auto runs = sorter_finish(std::move(s));
  ASSERT_TRUE(runs.has_value());
  EXPECT_TRUE(runs->empty());
  EXPECT_TRUE(drain({}).empty());
}

TEST(ExternalSort, MergedOrderIsKeyThenOrderThenRun) {
  TempDir dir;
  // A budget of 0 spills every record as its own run.
  ExternalSorter s(dir.path(), "p", 0, true);
  struct In {
    std::string key;
    std::uint64_t order, payload;
  };
  std::vector<In> in = {{"b", 1, 0}, {"ab", 0, 1}, {"a", 5, 2}, {"", 9, 3}, {"a", 5, 4}, {"a", 2, 5}, {"\xff", 0, 6}};
  for (auto const& r : in) ASSERT_TRUE(sorter_push(s, r.key, r.order, r.payload).has_value());
  auto runs = sorter_finish(std::move(s));
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), in.size());
  EXPECT_EQ((*runs)[0], dir.path() / "p-0000.run");
  EXPECT_EQ((*runs)[6], dir.path() / "p-0006.run");
  struct stat st {};
  ASSERT_EQ(::stat((*runs)[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto out = drain(*runs);
  std::vector<std::uint64_t> payloads;
  for (auto const& r : out) payloads.push_back(r.payload);
  // "" first, "a" before "ab", order values ascending, equal (key, order)
  // in run order, 0xFF above ASCII.
  EXPECT_EQ(payloads, (std::vector<std::uint64_t>{3, 5, 2, 4, 1, 0, 6}));
}

TEST(ExternalSort, ManyRunsMergeInLevelsKeepingRunOrder) {
  TempDir dir;
  ExternalSorter s(dir.path(), "many", 0, true);
  const int n = 4 * static_cast<int>(kMergeFanIn) + 37;  // five groups merged ahead of the last level
  for (int i = 0; i < n; ++i) ASSERT_TRUE(sorter_push(s, fmt::format("k{}", i % 5), i % 3, i).has_value());
  auto runs = sorter_finish(std::move(s));
  ASSERT_TRUE(runs.has_value());
  ASSERT_GT(runs->size(), kMergeFanIn);
  auto out = drain(*runs);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
  for (std::size_t i = 1; i < out.size(); ++i) {
    auto const& a = out[i - 1];
    auto const& b = out[i];
    bool ordered = a.key < b.key || (a.key == b.key && (a.order < b.order || (a.order == b.order && a.payload < b.payload)));
    ASSERT_TRUE(ordered) << i;
  }
  // The given runs stay for the caller; intermediate runs are gone.
  std::size_t files = 0;
  for (auto const& e : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    EXPECT_EQ(e.path().filename().string().find("merge"), std::string::npos) << e.path();
  }
  EXPECT_EQ(files, runs->size());
}

// Keys compare as raw bytes whatever their length: a proper prefix first,
// zero and 0xFF bytes as bytes, keys on both sides of the 8 bytes that a
// comparison looks at first, with ties kept in push order. The runs (short
// keys are written back from those 8 bytes) merge into exactly the order a
// plain sort of the records gives.
TEST(ExternalSort, KeysOfEveryLengthSortAsBytes) {
  const std::string stems[] = {"", "a", std::string("a\0", 2), std::string("a\0\0", 3), "ab", "abcdefg",
                               "abcdefgh", "abcdefgh\x01", "abcdefghi", "abcdefgh" + std::string(9, 'z'),
                               "\xff", "\xff\xff\xff\xff\xff\xff\xff\xff\xff", std::string("\0", 1), "b"};
  std::vector<SortRecord> pushed;
  for (int round = 0; round < 3; ++round)
    for (std::size_t k = 0; k < std::size(stems); ++k)
      pushed.push_back(SortRecord{stems[(k * 5 + round) % std::size(stems)], static_cast<std::uint64_t>(round),
                                  pushed.size()});
  TempDir dir;
  for (std::uint64_t budget : {std::uint64_t{1} << 20, std::uint64_t{200}}) {
    SCOPED_TRACE(budget);
    ExternalSorter s(dir.path(), fmt::format("mixed-{}", budget), budget, true);
    for (auto const& r : pushed) ASSERT_TRUE(sorter_push(s, r.key, r.order, r.payload).has_value());
    auto runs = sorter_finish(std::move(s));
    ASSERT_TRUE(runs.has_value());
    if (budget == 200) {
      ASSERT_GT(runs->size(), 1u);
    }
    std::vector<SortRecord> expected = pushed;
    std::stable_sort(expected.begin(), expected.end(), [](SortRecord const& a, SortRecord const& b) {
      if (a.key != b.key) return std::string_view(a.key) < std::string_view(b.key);
      return a.order < b.order;
    });
    EXPECT_EQ(drain(*runs), expected);
  }
}

TEST(ExternalSort, UnsortedRunsKeepPushOrderAndBudgetBoundsRuns) {
  TempDir dir;
  ExternalSorter s(dir.path(), "u", 2 * (24 + 1), false);
  for (char c : std::string("dcba")) ASSERT_TRUE(sorter_push(s, std::string(1, c), 0, static_cast<std::uint64_t>(c)).has_value());
  auto runs = sorter_finish(std::move(s));
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), 2u);
  // Each run holds two records in push order.
  auto first = drain({(*runs)[0]});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].key, "d");
  EXPECT_EQ(first[1].key, "c");
}

TEST(ExternalSort, RefusalsAndDamagedRuns) {
  TempDir dir;
  {
    ExternalSorter s(dir.path(), "big", 1 << 30, true);
    auto r = sorter_push(s, std::string(kMaxRunKeyBytes + 1, 'x'), 0, 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), core::CoreError::Kind::LimitExceeded);
    EXPECT_EQ(s.buffered(), 0u);
  }
  {
    // An existing file of the next name is never overwritten.
    dir.write("taken-0000.run", "keep");
    ExternalSorter s(dir.path(), "taken", 1 << 20, true);
    ASSERT_TRUE(sorter_push(s, "a", 0, 0).has_value());
    auto spill = sorter_spill_run(s);
    ASSERT_FALSE(spill.has_value());
    EXPECT_EQ(spill.error().kind(), core::CoreError::Kind::IoAt);
    EXPECT_EQ(s.buffered(), 1u);
    std::ifstream in(dir.path() / "taken-0000.run");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep");
  }
  auto record = [](std::uint32_t len, std::string const& key) {
    std::string r;
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>(len >> (8 * i)));
    r += key;
    r += std::string(16, '\0');
    return r;
  };
  // Stray bytes after the last record read as the end of the run.
  for (int stray = 1; stray <= 3; ++stray) {
    auto p = dir.write(fmt::format("stray{}.run", stray), record(1, "z") + std::string(stray, '\x01'));
    auto out = drain({p});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, "z");
  }
  // The largest key a run holds is accepted; one byte more is corrupt.
  auto largest = dir.write("largest.run", record(kMaxRunKeyBytes, std::string(kMaxRunKeyBytes, 'k')));
  EXPECT_EQ(drain({largest}).size(), 1u);
  auto corrupt = dir.write("corrupt.run", record(kMaxRunKeyBytes + 1, ""));
  auto opened = merger_open({corrupt});
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().display(), fmt::format("format error: {}: corrupt run record", corrupt.string()));
  auto cut = dir.write("cut.run", record(3, "abc").substr(0, 10));
  auto cut_open = merger_open({cut});
  ASSERT_FALSE(cut_open.has_value());
  EXPECT_EQ(cut_open.error().kind(), core::CoreError::Kind::IoAt);
  auto missing = merger_open({dir.path() / "missing.run"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), core::CoreError::Kind::IoAt);
}

}  // namespace
}  // namespace orbel::import
