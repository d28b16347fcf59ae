// Orders, paging arithmetic, cursors and the response budget of queries.

#include "control/query_order.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "control_api/row_order.hpp"
#include "core/base64.hpp"
#include "peer_script.hpp"

namespace orbel::control {
namespace {

namespace ca = orbel::control_api;

// Joins with single spaces, and gives an empty string for no values. Both the script's input and
// the answers compared with its output use this form.
std::string join(auto const& values) {
  std::string s;
  for (auto const& v : values) s += (s.empty() ? "" : " ") + fmt::format("{}", v);
  return s;
}

// Random values drawn from a small pool so that duplicates, both zeros, both
// NaN signs (one with a payload) and the infinities meet often.
std::vector<double> random_values(std::mt19937_64& rng, std::size_t n) {
  double const inf = std::numeric_limits<double>::infinity();
  std::vector<double> const pool = {0.0,  -0.0, 1.0, -1.0, 2.5, inf, -inf, std::nan(""), -std::nan(""),
                                    std::bit_cast<double>(0x7FF0000000000123ull), 1e300, -3.25};
  std::vector<double> out(n);
  // About a third of the values are sevenths from 0 to 999/7; the rest come from the pool.
  for (auto& v : out) v = rng() % 3 == 0 ? static_cast<double>(rng() % 1000) / 7 : pool[rng() % pool.size()];
  return out;
}

// All cases are generated first and sent to one Python run, which answers with one line per block
// in the same order. The fixed seed makes a failure repeatable.
TEST(QueryOrders, AgreeWithPythonReference) {
  std::mt19937_64 rng(7);
  // `k` and `flag` do not apply to every kind: neighbors uses neither, table uses only the flag,
  // and for top_k a true flag asks for the lowest values.
  struct Block {
    std::string kind;
    bool flag;
    std::uint32_t k;
    std::vector<double> values;
    std::vector<std::uint32_t> keys;
  };
  std::vector<Block> blocks;
  for (int round = 0; round < 40; ++round) {
    std::size_t const n = 1 + rng() % 60;
    auto values = random_values(rng, n);
    // Edge rows may repeat (a self-loop is listed once per direction).
    std::vector<std::uint32_t> edges(n);
    for (auto& e : edges) e = static_cast<std::uint32_t>(rng() % (n + 3));
    // Node rows are distinct and ascending, as the scope lists them.
    std::vector<std::uint32_t> nodes;
    // Each number is kept with a chance of one half, so the rows have gaps, such as 0, 2, 3, and a
    // row number seldom equals its position.
    for (std::uint32_t r = 0; nodes.size() < n; ++r)
      if (rng() % 2) nodes.push_back(r);
    blocks.push_back({"neighbors", false, 0, values, edges});
    blocks.push_back({"table", false, 0, values, nodes});
    blocks.push_back({"table", true, 0, values, nodes});
    // The last k is larger than the number of rows, so the whole ranking is compared too.
    for (std::uint32_t k : {1u, 3u, static_cast<std::uint32_t>(n + 5)}) {
      blocks.push_back({"top_k", false, k, values, nodes});
      blocks.push_back({"top_k", true, k, values, nodes});
    }
  }
  std::string input;
  for (auto const& b : blocks) {
    std::vector<std::string> bits;
    // The bit pattern in hex keeps what decimal text could lose: the sign of a zero, the sign and
    // payload of a NaN and the last digits of a fraction. 1.0 becomes 3ff0000000000000.
    for (double v : b.values) bits.push_back(fmt::format("{:016x}", std::bit_cast<std::uint64_t>(v)));
    // Three lines per block: kind, flag and k, then the values, then the row numbers. The script
    // has to read them in this order.
    input += fmt::format("{} {} {}\n{}\n{}\n", b.kind, b.flag ? 1 : 0, b.k, join(bits), join(b.keys));
  }
  auto out = test::run_peer(test::kPython, "control", "query_order.py", input);
  if (!out) GTEST_SKIP() << "/usr/bin/python3 is not available";
  std::istringstream lines(*out);
  for (auto const& b : blocks) {
    std::string want;
    std::getline(lines, want);
    std::string got;
    if (b.kind == "neighbors") got = join(neighbour_order(b.values, b.keys));
    else if (b.kind == "table") got = join(table_order(b.values, b.keys, b.flag));
    else got = join(rank_top(b.values, b.keys, b.k, b.flag).rows);
    EXPECT_EQ(got, want) << b.kind << " flag " << b.flag << " k " << b.k;
  }
}

// `total` counts the four numbers and `nulls` the two NaNs, whatever k is. The equal values 1.0 in
// rows 10 and 14 come in row order.
TEST(QueryOrders, RankTopCountsAndZeros) {
  std::vector<double> const values = {1.0, -0.0, std::nan(""), 0.0, 1.0, -std::nan("")};
  std::vector<std::uint32_t> const rows = {10, 11, 12, 13, 14, 15};
  auto best = rank_top(values, rows, 3, false);
  EXPECT_EQ(best.rows, (std::vector<std::uint32_t>{10, 14, 13}));  // +0.0 above -0.0
  EXPECT_EQ(best.total, 4u);
  EXPECT_EQ(best.nulls, 2u);
  auto lowest = rank_top(values, rows, 1, true);
  EXPECT_EQ(lowest.rows, std::vector<std::uint32_t>{11});
  auto all = rank_top(values, rows, 1000, false);
  EXPECT_EQ(all.rows.size(), 4u);
}

// The expected answer comes from the shared row comparison, so this checks the selection and not
// the order itself, which the Python reference covers.
TEST(QueryOrders, RankTopOverManyPiecesEqualsOneFullSort) {
  // Large enough to be selected piece by piece; few distinct values, so
  // ties across pieces decide the answer.
  std::mt19937_64 rng(5);
  std::size_t const n = 600'000;
  auto values = random_values(rng, n);
  // Roughly half the values become 0, 1, 2 or 3, about 75,000 of each, so even k = 1000 ends
  // inside a long run of ties.
  for (auto& v : values)
    if (rng() % 2) v = static_cast<double>(rng() % 4);
  std::vector<std::uint32_t> rows(n);
  // Rows 1, 4, 7 and so on never equal their own position, so an answer that mixes up the two
  // fails.
  for (std::uint32_t i = 0; i < n; ++i) rows[i] = 3 * i + 1;
  for (bool ascending : {false, true}) {
    // Holds positions, not row numbers, because the comparison looks up both `values` and `rows`
    // by position.
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < n; ++i)
      if (!std::isnan(values[i])) all.push_back(i);
    std::stable_sort(all.begin(), all.end(), [&](std::uint32_t a, std::uint32_t b) {
      return ca::order_rows_by_direction(a, b, values, rows, !ascending);
    });
    for (std::uint32_t k : {1u, 10u, 1000u}) {
      SCOPED_TRACE(fmt::format("ascending {} k {}", ascending, k));
      auto got = rank_top(values, rows, k, ascending);
      std::vector<std::uint32_t> want;
      // Needs k to be no larger than `all`; about one value in twelve is NaN, which leaves some
      // 550,000.
      for (std::size_t i = 0; i < k; ++i) want.push_back(rows[all[i]]);
      EXPECT_EQ(got.rows, want);
      EXPECT_EQ(got.total, all.size());
      EXPECT_EQ(got.nulls, n - all.size());
      // Without listed rows, positions are the rows.
      auto bare = rank_top(values, {}, k, ascending);
      for (std::size_t i = 0; i < k; ++i) EXPECT_EQ(bare.rows[i], all[i]);
    }
  }
}

TEST(PageBounds, SaturatesAndEndsEmptyBeyondTheRows) {
  struct Case {
    std::uint64_t total, offset;
    std::uint32_t limit;
    PageBounds page;
  };
  std::uint64_t const huge = std::numeric_limits<std::uint64_t>::max();
  // The end is cut at the total: offset 200 with limit 100 gives 200 to 250. An offset past the
  // end gives an empty page at 250. For huge - 5 a plain sum with 1000 would wrap round to 994,
  // hence the saturation.
  std::vector<Case> cases = {
      {250, 0, 100, {0, 100, true}},      {250, 200, 100, {200, 250, false}}, {250, 150, 100, {150, 250, false}},
      {250, 250, 100, {250, 250, false}}, {250, huge, 1000, {250, 250, false}}, {0, 0, 100, {0, 0, false}},
      {250, huge - 5, 1000, {250, 250, false}},
  };
  for (auto const& c : cases) {
    auto p = page_bounds(c.total, c.offset, c.limit);
    EXPECT_EQ(p.begin, c.page.begin);
    EXPECT_EQ(p.end, c.page.end);
    EXPECT_EQ(p.more, c.page.more) << c.offset;
  }
}

// The cursor tests change copies of this query, and the exact key text expected below spells out
// its values.
ca::Query sample_table() {
  return ca::query::Table{{ca::column_ref::Degree{ca::DegreeDirection::Total}}, std::nullopt, 100u, std::nullopt};
}

TEST(Cursors, RefusalsAndAcceptance) {
  std::string const key = query_key("scp_1", "fp_1", sample_table());
  auto b64 = [](std::string const& json) { return core::encode_base64url(json); };
  struct Case {
    std::string name;
    std::string cursor;
    std::optional<std::uint64_t> offset;  // none: refused with `code`
    ca::ErrorCode code = ca::ErrorCode::InvalidArgument;
  };
  std::string const body = fmt::format(R"({{"o":100,"h":"{}"}})", key);
  // With its 16-character key `body` is 32 bytes, which encode to 43 characters, the last with two
  // unused zero bits. One "=" would be correct padding but is refused, and the final "B" sets an
  // unused bit. The bytes fb ff encode to "+/", which the URL alphabet lacks.
  std::vector<Case> cases = {
      {"issued cursor", encode_cursor(100, key), 100},
      {"extra key accepted", b64(fmt::format(R"({{"o":7,"x":[1],"h":"{}"}})", key)), 7},
      {"white space after the object", b64(body + " \n"), 100},
      {"padding", b64(body) + "=", std::nullopt},
      {"standard alphabet", core::encode_base64("\xfb\xff" + body), std::nullopt},
      {"missing h", b64(R"({"o":1})"), std::nullopt},
      {"repeated o", b64(fmt::format(R"({{"o":1,"o":2,"h":"{}"}})", key)), std::nullopt},
      {"trailing text", b64(body + "x"), std::nullopt},
      {"not base64", "%%%", std::nullopt},
      {"non-zero trailing bits", b64(body).substr(0, b64(body).size() - 1) + "B", std::nullopt},
      {"another key", encode_cursor(100, std::string(16, '0')), std::nullopt, ca::ErrorCode::HandleExpired},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_cursor(c.cursor, key);
    if (c.offset) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, *c.offset);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().field_path, "query.cursor");
    // A well-formed cursor with a foreign key tells the client how to recover; a malformed one
    // gets no such advice.
    if (c.code == ca::ErrorCode::HandleExpired) {
      EXPECT_EQ(r.error().message, "the cursor belongs to a different query, scope or data version");
      EXPECT_EQ(r.error().recovery, "Repeat the query without a cursor.");
    } else {
      EXPECT_EQ(r.error().message, "not a cursor of this API");
      EXPECT_FALSE(r.error().recovery);
    }
  }
}

TEST(Cursors, KeyBindsEveryFieldButTheCursor) {
  auto base = std::get<ca::query::Table>(sample_table());
  std::string const key = query_key("scp_1", "fp_1", base);
  EXPECT_EQ(key.size(), 16u);
  // Each page is requested with a different cursor, so a key that included it would refuse the
  // cursor it was issued for.
  auto with_cursor = base;
  with_cursor.cursor = "abc";
  EXPECT_EQ(query_key("scp_1", "fp_1", with_cursor), key);
  auto other_limit = base;
  other_limit.limit = 50u;
  auto ordered = base;
  ca::ColumnRef const in_degree = ca::column_ref::Degree{ca::DegreeDirection::In};
  ordered.order_by = ca::OrderBy{in_degree, true};
  auto more_columns = base;
  more_columns.columns.emplace_back(std::in_place_type<ca::column_ref::Property>, "x");
  for (auto const& other : {query_key("scp_1", "fp_1", other_limit), query_key("scp_1", "fp_1", ordered),
                            query_key("scp_1", "fp_1", more_columns), query_key("scp_2", "fp_1", base),
                            query_key("scp_1", "fp_2", base)}) {
    EXPECT_NE(other, key);
  }
  // Pins the hashed text byte by byte: sorted keys, no cursor member, and an unset order written
  // as null. Any change to it changes the keys, and cursors already issued stop matching.
  EXPECT_EQ(query_key_text("scp_1", "fp_1", base),
            R"(["scp_1",["fp_1",{"columns":[{"direction":"total","kind":"degree"}],"kind":"table","limit":100,)"
            R"("order_by":null}]])");
}

// Checks the cursor and the hash with independent tools, so an error shared by our own encoder and
// decoder would show.
TEST(Cursors, DecodeWithPythonAndHashWithXxhsum) {
  auto const query = sample_table();
  std::string const text = query_key_text("scp_1", "fp_1", query);
  std::string const key = query_key("scp_1", "fp_1", query);
  std::string const cursor = encode_cursor(250, key);
  if (!std::filesystem::exists(test::kPython)) GTEST_SKIP() << "/usr/bin/python3 is not available";
  // Python's decoder insists on padding, which the cursor leaves out: for 43 characters, -43 % 4
  // adds one "=".
  std::string const cmd = std::string(test::kPython) +
                          " -c 'import base64,sys; s=sys.argv[1]; "
                          "sys.stdout.write(base64.urlsafe_b64decode(s + \"=\" * (-len(s) % 4)).decode())' '" +
                          cursor + "'";
  std::string body;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) body.append(buf, n);
    ::pclose(p);
  }
  EXPECT_EQ(body, fmt::format(R"({{"o":250,"h":"{}"}})", key));
  if (std::system("command -v xxhsum > /dev/null 2>&1") != 0) GTEST_SKIP() << "xxhsum is not installed";
  // The process ID keeps parallel runs apart. The stream lives in its own block so that the file
  // is flushed and closed before xxhsum reads it.
  auto const path = std::filesystem::temp_directory_path() / fmt::format("orbel-key-{}.txt", ::getpid());
  { std::ofstream(path, std::ios::binary) << text; }
  std::string sum;
  if (FILE* p = ::popen(("xxhsum -H3 '" + path.string() + "'").c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) sum.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove(path);
  // The tool prints more than the hash, so the key is searched for within its output.
  EXPECT_NE(sum.find(key), std::string::npos) << sum;
}

TEST(ResponseBudget, CutsAtTheBudgetAndKeepsTheFirstRow) {
  auto row_of = [](std::size_t bytes) { return std::vector<ca::Cell>{ca::Cell{std::string(bytes, 'x')}}; };
  // A row of n text bytes is n + 4 bytes of JSON: ["…"].
  struct Case {
    std::string name;
    std::vector<std::size_t> rows;
    std::size_t kept;
  };
  // Two rows of 32764 + 4 bytes make exactly 65536, the 64 KiB budget, so commas between rows are
  // not counted. A first row over the budget is still kept, so a page with rows never becomes
  // empty.
  std::vector<Case> cases = {
      {"exactly the budget", {32764, 32764}, 2},
      {"one byte over", {32764, 32765}, 1},
      {"first row alone too large", {70000, 10}, 1},
      {"small rows", {10, 10, 10}, 3},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ca::QueryData data;
    for (auto n : c.rows) data.rows.push_back(row_of(n));
    data.next_cursor = "cursor";
    // Deliberately different from the number of rows, to show that a cut leaves the total as it
    // was.
    data.total = 99;
    apply_response_budget(data);
    EXPECT_EQ(data.rows.size(), c.kept);
    EXPECT_EQ(data.total, 99u);
    bool const cut = c.kept < c.rows.size();
    EXPECT_EQ(data.truncated, cut);
    // The cursor continues after the full page, so keeping it after a cut would skip the dropped
    // rows.
    EXPECT_EQ(data.next_cursor.has_value(), !cut);
    if (cut) {
      EXPECT_EQ(data.column_notes,
                std::vector<std::string>{"rows truncated at the 64 KiB response budget; page with a smaller limit"});
    }
  }
}

}  // namespace
}  // namespace orbel::control
