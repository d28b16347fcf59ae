/*
 * Checks ID columns from sorting in memory to files on disk. A column of text, signed or unsigned
 * IDs is built from vectors the test holds; sort_id_rows turns it into row numbers in ID order or
 * into a pair of duplicate rows, and lookups and prefix searches take that index together with the
 * same column. Text orders by unsigned bytes and integers by value, whatever the pool's thread
 * count. The later tests write columns through a staging folder, where a writer has to be finished
 * before its column is opened with the expected row count.
 */
#include "store/ids.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/pool.hpp"

namespace orbel::store {
namespace {

using U32s = std::vector<std::uint32_t>;

// Text IDs laid out as a column: offsets and bytes kept by the fixture.
struct TextIds {
  // Starts with one 0, so there is one more offset than there are rows, and row r spans offsets[r]
  // up to offsets[r + 1]. For "b", "a", "ab" the offsets are 0, 1, 2, 4 over the bytes "baab", and
  // row 2 is bytes 2 and 3.
  std::vector<std::uint64_t> offsets{0};
  std::vector<std::uint8_t> bytes;
  explicit TextIds(std::vector<std::string> const& ids) {
    for (auto const& id : ids) {
      bytes.insert(bytes.end(), id.begin(), id.end());
      // Pushed after the bytes went in, so this is the end of the current ID and the start of the
      // next. An empty ID repeats the previous offset.
      offsets.push_back(bytes.size());
    }
  }
  IdColumn column() const { return text_id_column(offsets, bytes); }
};

// Unwraps a sort that should find no duplicates. The failures are recorded without stopping,
// because the ASSERT macros need a function returning void; the empty result then fails the
// caller's comparison too.
U32s sorted_or_fail(IdColumn const& c) {
  auto r = sort_id_rows(c);
  EXPECT_TRUE(r.has_value());
  // The error check comes first, so the variant is looked at only when there is one.
  if (!r || !std::holds_alternative<U32s>(*r)) {
    ADD_FAILURE() << "expected sorted rows";
    return {};
  }
  return std::get<U32s>(*r);
}

TEST(IdOrder, SortedIndexOfEachType) {
  TextIds text({"b", "a", "ab"});
  EXPECT_EQ(text.offsets, (std::vector<std::uint64_t>{0, 1, 2, 4}));
  EXPECT_EQ(std::string(text.bytes.begin(), text.bytes.end()), "baab");
  EXPECT_EQ(sorted_or_fail(text.column()), (U32s{1, 2, 0}));

  // Expected order: the empty ID, "B" (0x42), "a" (0x61), "a" followed by 0x01, then 0xff. A
  // signed byte comparison would put 0xff ahead of "B".
  TextIds cased({"a", "B", "", "\xff", "a\x01"});
  EXPECT_EQ(sorted_or_fail(cased.column()), (U32s{2, 1, 0, 4, 3}));  // bytes unsigned, no case folding

  const std::vector<std::int64_t> i64{5, -3, 0};
  EXPECT_EQ(sorted_or_fail(i64_id_column(i64)), (U32s{1, 2, 0}));
  // Read as signed, the first value would be -1 and sort ahead of 1.
  const std::vector<std::uint64_t> u64{18446744073709551615ull, 1};
  EXPECT_EQ(sorted_or_fail(u64_id_column(u64)), (U32s{1, 0}));
}

// First means the smallest repeated ID, not the earliest repeat by row, and then the two lowest
// rows holding it. In the last case z repeats at row 2 already, yet y's rows 1 and 3 are reported;
// k at rows 2, 5 and 9 gives 2 and 5.
TEST(IdOrder, FirstDuplicatePairIsReported) {
  struct Case {
    std::vector<std::string> ids;
    std::uint32_t first, second;
  };
  const Case cases[] = {
      {{"p", "q", "r", "x", "s", "t", "u", "x"}, 3, 7},
      {{"a", "b", "k", "c", "d", "k", "e", "f", "g", "k"}, 2, 5},
      {{"z", "y", "z", "y"}, 1, 3},  // y sorts before z
  };
  for (auto const& c : cases) {
    TextIds t(c.ids);
    auto r = sort_id_rows(t.column());
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(std::holds_alternative<DuplicateIdRows>(*r));
    EXPECT_EQ(std::get<DuplicateIdRows>(*r).first, c.first);
    EXPECT_EQ(std::get<DuplicateIdRows>(*r).second, c.second);
  }
}

TEST(IdOrder, SortIsIdenticalForAnyThreadCount) {
  std::vector<std::int64_t> ids(300000);
  // 1000003 is prime and does not divide the multiplier, so the rows get distinct IDs and no
  // duplicate pair can replace the order. The shift makes part of them negative: rows 0 and 1 hold
  // -500000 and -72201.
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::int64_t>((i * 2654435761u) % 1000003) - 500000;
  auto col = i64_id_column(ids);
  core::PrivatePool one(1), many(4);
  auto a = one.run([&] { return sorted_or_fail(col); });
  auto b = many.run([&] { return sorted_or_fail(col); });
  EXPECT_EQ(a, b);
  // Equal results could still be wrong in the same way. Strictly rising neighbours prove the
  // order, and also that no row appears twice.
  for (std::size_t p = 1; p < a.size(); ++p) ASSERT_LT(ids[a[p - 1]], ids[a[p]]);
}

// Integer IDs of a dense range (placed by value) and of a sparse one (sorted)
// give the same order and the same first duplicate pair.
TEST(IdOrder, DenseAndSparseIntegerRangesOrderAlike) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> ids;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> duplicate;
  };
  // The distance from lo to hi does not fit in a signed 64-bit integer, so the cases near these
  // limits catch a range computed with signed overflow.
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  std::vector<std::int64_t> shuffled(100000);
  for (std::size_t i = 0; i < shuffled.size(); ++i) {
    // 100000 distinct values between -7 and 99995, since 100003 is prime; only three values of
    // that span stay unused, which keeps the range dense.
    shuffled[i] = static_cast<std::int64_t>((i * 2654435761u) % 100003) - 7;
  }
  std::vector<std::int64_t> repeats = shuffled;
  // Two IDs are now repeated: rows 400 and 90000 hold 52121, rows 99 and 500 hold 56896. The
  // smaller ID wins, so 400 and 90000 are expected although the other pair comes earlier by row.
  repeats[90000] = repeats[400];
  repeats[500] = repeats[99];
  const Case cases[] = {
      {"gaps inside the dense range", {9, 3, 7, 4, 10}, std::nullopt},
      {"negative and positive", {-1, -3, 0, -2, 1}, std::nullopt},
      {"around the lowest value", {lo + 2, lo, lo + 1}, std::nullopt},
      {"around the highest value", {hi, hi - 2, hi - 1}, std::nullopt},
      {"the whole range, sparse", {hi, lo, 0, -1}, std::nullopt},
      {"many, shuffled", shuffled, std::nullopt},
      {"a repeat in a dense range", {5, 6, 5, 7, 6}, std::pair{0u, 2u}},
      {"repeats among many", repeats, std::pair{400u, 90000u}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t threads : {1u, 4u}) {
      core::PrivatePool pool(threads);
      auto r = pool.run([&] { return sort_id_rows(i64_id_column(c.ids)); });
      ASSERT_TRUE(r.has_value());
      if (c.duplicate) {
        ASSERT_TRUE(std::holds_alternative<DuplicateIdRows>(*r));
        EXPECT_EQ(std::get<DuplicateIdRows>(*r).first, c.duplicate->first);
        EXPECT_EQ(std::get<DuplicateIdRows>(*r).second, c.duplicate->second);
        // With a duplicate the result holds no row order, so there is nothing to compare below.
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<U32s>(*r));
      U32s want(c.ids.size());
      std::iota(want.begin(), want.end(), 0u);
      // The IDs in these cases are distinct, so the reference order is unique even though
      // std::sort is not stable.
      std::sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) { return c.ids[a] < c.ids[b]; });
      EXPECT_EQ(std::get<U32s>(*r), want);
    }
  }
  // Three neighbouring values at the very top of the unsigned range: an end computed as the
  // highest value plus one would wrap to 0.
  const std::vector<std::uint64_t> u64{18446744073709551615ull, 18446744073709551613ull, 18446744073709551614ull};
  EXPECT_EQ(sorted_or_fail(u64_id_column(u64)), (U32s{1, 2, 0}));
}

// Text IDs that agree in their first bytes, differ only past byte 8, hold NUL
// and high bytes or are prefixes of each other sort as their bytes do.
TEST(IdOrder, TextSortMatchesByteOrderForAnyThreadCount) {
  // IDs with an inner NUL at the end or in the middle are given with their length, because a plain
  // literal would stop at the NUL. Pairs such as "a" and "a\0" look the same once padded with
  // zeros to eight bytes, so only a comparison that also counts length separates them.
  std::vector<std::string> ids = {"",
                                  std::string(1, '\0'),
                                  std::string("a\0", 2),
                                  "a",
                                  std::string("a\0b", 3),
                                  "abcdefgh",
                                  std::string("abcdefgh\0", 9),
                                  "abcdefghi",
                                  "abcdefgg\xff",
                                  "\xff\xff\xff\xff\xff\xff\xff\xff\x01",
                                  "\xff\xff\xff\xff\xff\xff\xff\xff"};
  // Distinct because 1000003 is prime. The product is computed in int, which holds up to about i =
  // 271000; a larger loop needs a wider type.
  for (int i = 0; i < 120000; ++i) ids.push_back(fmt::format("user{}", (i * 7919) % 1000003));
  // These share their first 14 bytes, so the leading eight say nothing about their order.
  for (int i = 0; i < 3000; ++i) ids.push_back(fmt::format("shared-prefix-{:x}", i * 31));
  TextIds t(ids);
  std::vector<std::uint32_t> want(ids.size());
  for (std::uint32_t i = 0; i < want.size(); ++i) want[i] = i;
  std::sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) {
    // string_view compares char data as unsigned bytes and counts NULs and length, which is the
    // order wanted from the column sort.
    return std::string_view(ids[a]) < std::string_view(ids[b]);
  });
  for (std::size_t threads : {1u, 4u}) {
    core::PrivatePool pool(threads);
    EXPECT_EQ(pool.run([&] { return sorted_or_fail(t.column()); }), want) << threads << " threads";
  }
}

TEST(IdText, DisplayForms) {
  // A byte that is not valid UTF-8 is shown as U+FFFD (ef bf bd). Different IDs can therefore
  // share one display text, so it cannot serve as a key.
  EXPECT_EQ(id_text(IdRef{std::string_view("a\xffz")}), "a\xef\xbf\xbdz");
  EXPECT_EQ(id_text(IdRef{std::int64_t{-42}}), "-42");
  EXPECT_EQ(id_text(IdRef{std::uint64_t{18446744073709551615ull}}), "18446744073709551615");
}

TEST(IdKeys, ParsingPerType) {
  struct Case {
    IdType type;
    const char* key;
    std::optional<IdRef> want;
  };
  // An integer key must be used up whole: a plus sign and leading zeros pass, while spaces, a
  // fraction or a lone sign do not. One past the type's limit gives no key instead of wrapping
  // around. "-0" is zero for the signed type but refused for the unsigned one. Text keys are taken
  // as they stand, spaces and emptiness included.
  const Case cases[] = {
      {IdType::I64, "+5", IdRef{std::int64_t{5}}},
      {IdType::I64, "05", IdRef{std::int64_t{5}}},
      {IdType::I64, "-0", IdRef{std::int64_t{0}}},
      {IdType::I64, "-9223372036854775808", IdRef{std::int64_t{INT64_MIN}}},
      {IdType::I64, "9223372036854775808", std::nullopt},
      {IdType::I64, " 5", std::nullopt},
      {IdType::I64, "5 ", std::nullopt},
      {IdType::I64, "5.0", std::nullopt},
      {IdType::I64, "-", std::nullopt},
      {IdType::I64, "", std::nullopt},
      {IdType::U64, "18446744073709551615", IdRef{std::uint64_t{18446744073709551615ull}}},
      {IdType::U64, "18446744073709551616", std::nullopt},
      {IdType::U64, "+7", IdRef{std::uint64_t{7}}},
      {IdType::U64, "-0", std::nullopt},
      {IdType::Utf8, "", IdRef{std::string_view("")}},
      {IdType::Utf8, " x ", IdRef{std::string_view(" x ")}},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(parse_id_key(c.type, c.key), c.want) << c.key;
  }
}

TEST(IdLookup, FindsExactKeys) {
  TextIds text({"b", "", "ab", "a"});
  auto col = text.column();
  // The lookup relies on this order: here the index is 1, 3, 2, 0, for "", "a", "ab", "b". The
  // results below are row numbers, not places in the index.
  auto idx = sorted_or_fail(col);
  EXPECT_EQ(find_id_row(col, idx, IdRef{std::string_view("ab")}), 2u);
  EXPECT_EQ(find_id_row(col, idx, IdRef{std::string_view("")}), 1u);
  EXPECT_EQ(find_id_row(col, idx, IdRef{std::string_view("b")}), 0u);
  EXPECT_EQ(find_id_row(col, idx, IdRef{std::string_view("abc")}), std::nullopt);
  EXPECT_EQ(find_id_row(col, U32s{}, IdRef{std::string_view("b")}), std::nullopt);

  // An index entry beyond the column is never used to read.
  EXPECT_EQ(find_id_row(col, U32s{1, 99, 3}, IdRef{std::string_view("a")}), std::nullopt);

  const std::vector<std::int64_t> ints{5, -3, 0};
  auto icol = i64_id_column(ints);
  auto iidx = sorted_or_fail(icol);
  // Integers are found by value, not by spelling, so the three keys parse to 5 and reach row 0.
  for (const char* key : {"+5", "05", "5"}) EXPECT_EQ(find_id_row(icol, iidx, *parse_id_key(IdType::I64, key)), 0u);
  EXPECT_EQ(find_id_row(icol, iidx, *parse_id_key(IdType::I64, "-0")), 2u);
}

TEST(IdLookup, PrefixSearch) {
  TextIds text({"b", "abd", "a", "abc", "ab"});
  auto col = text.column();
  // The index is 2, 4, 3, 1, 0, for "a", "ab", "abc", "abd", "b".
  auto idx = sorted_or_fail(col);
  // The lower bound is a place in the index, not a row: "ab" stands at place 1 though its row is
  // 4. A key past the end gives the index length, 5.
  EXPECT_EQ(text_id_lower_bound(idx, col, "ab"), 1u);
  EXPECT_EQ(text_id_lower_bound(idx, col, "zz"), 5u);
  EXPECT_EQ(text_id_lower_bound(idx, col, ""), 0u);
  // Returns rows in ID order, beginning with the ID equal to the prefix; the limit of 2 cuts off
  // "abd" in row 1.
  EXPECT_EQ(search_id_prefix(col, idx, "ab", 2), (U32s{4, 3}));
  EXPECT_EQ(search_id_prefix(col, idx, "ab", 10), (U32s{4, 3, 1}));
  EXPECT_EQ(search_id_prefix(col, idx, "c", 10), U32s{});
  EXPECT_EQ(search_id_prefix(col, idx, "a", 0), U32s{});

  const std::vector<std::uint64_t> ints{10, 100, 1};
  auto icol = u64_id_column(ints);
  auto iidx = sorted_or_fail(icol);
  // Digits are not treated as a text prefix: "10" finds 10 but not 100.
  EXPECT_EQ(search_id_prefix(icol, iidx, "10", 0), (U32s{0}));  // exact match, limit ignored
  // The key does not parse as an integer, and nothing falls back to the leading 1.
  EXPECT_EQ(search_id_prefix(icol, iidx, "1x", 5), U32s{});
}

// Row 1 runs from 3 back to 1, and row 2 from 1 to 50 with only three bytes present. Both read as
// empty text, while the intact row 0 is unaffected.
TEST(IdColumnRead, CorruptOffsetsReadAsEmptyNeverOutside) {
  const std::vector<std::uint64_t> offsets{0, 3, 1, 50};
  const std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
  auto col = text_id_column(offsets, bytes);
  EXPECT_EQ(std::get<0>(external_id_at(col, 0)), "abc");
  EXPECT_EQ(std::get<0>(external_id_at(col, 1)), "");  // decreasing
  EXPECT_EQ(std::get<0>(external_id_at(col, 2)), "");  // beyond the data
}

TEST(IdOrderDeathTest, MixedTypesAbort) {
  // Equal numbers of different types still abort, so callers must bring both IDs to the column's
  // type first. The death test runs the call in a child process, which lets the other tests go on.
  EXPECT_DEATH(compare_ids(IdRef{std::int64_t{1}}, IdRef{std::uint64_t{1}}),
               "comparing IDs of different declared types");
}

}  // namespace
}  // namespace orbel::store

// ---- Column files ---------------------------------------------------------------

#include "bundle_fixture.hpp"
#include "store/staging.hpp"

namespace orbel::store {
namespace {

using testing::read_values;
using testing::ScratchDir;

TEST(IdColumnFiles, RoundTripOfEachType) {
  ScratchDir tmp;
  auto staging = create_staging_dir(tmp / "b");
  ASSERT_TRUE(staging.has_value());
  struct Case {
    const char* base;
    IdType type;
    std::vector<IdRef> ids;
    std::vector<std::string> files;
  };
  // A text column becomes two files, bytes and offsets; an integer column is one file whose suffix
  // names its type.
  const Case cases[] = {
      {"ids/node", IdType::Utf8,
       {std::string_view("b"), std::string_view("a"), std::string_view(""), std::string_view("ab")},
       {"ids/node.dat.u8", "ids/node.off.u64"}},
      {"ids/edge", IdType::I64, {std::int64_t{5}, std::int64_t{-3}}, {"ids/edge.i64"}},
      {"ids/other", IdType::U64, {std::uint64_t{7}}, {"ids/other.u64"}},
  };
  for (auto const& c : cases) {
    auto writer = create_id_column_writer(*staging, c.base, c.type);
    ASSERT_TRUE(writer.has_value());
    for (auto const& id : c.ids) ASSERT_TRUE(push_id(*writer, id).has_value());
    // Finishing takes the writer over, and it must come before the file table is checked and the
    // column is opened.
    ASSERT_TRUE(finish_id_column_writer(std::move(*writer), *staging).has_value());
    for (auto const& f : c.files) EXPECT_TRUE(staging->file_table.contains(f)) << f;

    // The caller supplies the row count, and opening holds the files to it.
    auto column = open_id_column(staging->root, c.base, c.type, c.ids.size());
    ASSERT_TRUE(column.has_value()) << column.error().display();
    ASSERT_EQ(column->rows(), c.ids.size());
    for (std::size_t r = 0; r < c.ids.size(); ++r) EXPECT_EQ(external_id_at(*column, r), c.ids[r]);
  }
  // Five offsets for four rows; the empty third ID shows as the repeated 2.
  EXPECT_EQ(read_values<std::uint64_t>(staging->root / "ids/node.off.u64"), (std::vector<std::uint64_t>{0, 1, 2, 2, 4}));
}

TEST(IdColumnFiles, Refusals) {
  ScratchDir tmp;
  auto staging = create_staging_dir(tmp / "b");
  ASSERT_TRUE(staging.has_value());
  auto text = create_id_column_writer(*staging, "ids/node", IdType::Utf8);
  ASSERT_TRUE(text.has_value());
  // A refused push does not spoil the writer: the text ID after it is accepted and the column
  // finishes with that one row.
  auto wrong = push_id(*text, IdRef{std::int64_t{1}});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().display(), "validation error: ID type does not match declared ID type");
  ASSERT_TRUE(push_id(*text, IdRef{std::string_view("x")}).has_value());
  ASSERT_TRUE(finish_id_column_writer(std::move(*text), *staging).has_value());

  auto ints = create_id_column_writer(*staging, "ids/edge", IdType::I64);
  ASSERT_TRUE(ints.has_value());
  for (std::int64_t i = 0; i < 9; ++i) ASSERT_TRUE(push_id(*ints, IdRef{i}).has_value());
  ASSERT_TRUE(finish_id_column_writer(std::move(*ints), *staging).has_value());

  struct Case {
    const char* base;
    IdType type;
    std::uint64_t rows;
    const char* message;
  };
  // The integer column holds nine IDs and the text column one. A text count is refused when too
  // high and when too low, so 0 does not mean that the count is unknown.
  const Case cases[] = {
      {"ids/edge", IdType::I64, 10, "format error: ids/edge: 9 IDs, expected 10"},
      {"ids/node", IdType::Utf8, 2, "format error: ids/node: ID offsets inconsistent with data"},
      {"ids/node", IdType::Utf8, 0, "format error: ids/node: ID offsets inconsistent with data"},
  };
  for (auto const& c : cases) {
    auto col = open_id_column(staging->root, c.base, c.type, c.rows);
    ASSERT_FALSE(col.has_value());
    EXPECT_EQ(col.error().display(), c.message);
  }
}

}  // namespace
}  // namespace orbel::store
