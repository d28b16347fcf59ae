// Every numeric column type against bounds of every shape, each comparison
// checked against the rows' values compared directly in wide arithmetic.
#include "render/numeric_bound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "render/filter.hpp"
#include "property_bundle.hpp"

namespace orbel::render {
namespace {

using namespace testing;
using Op = PredicateOp;

// The oracle compares in long double, which holds every 64-bit integer.
static_assert(std::numeric_limits<long double>::digits >= 64);

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kUMax = std::numeric_limits<std::uint64_t>::max();
// Shared row count: the literal rows, each cell list in columns() and the stored result all hold
// twelve entries in the same order, so a new row has to be added to each of them.
constexpr std::uint32_t kRows = 12;

using Cell = std::optional<long double>;  // none: null

// One column of the fixture: its values as the oracle reads them.
struct Column {
  char const* name;
  Field field;
  // Indexed by row number, which is also the bit tested in the filter's mask. A NaN is kept here
  // as a value, distinct from none.
  std::vector<Cell> cells;
};

// Builds one dataset for the whole suite and keeps a second, independent account of its contents.
// SetUpTestSuite writes the rows, edges and an analysis result to disk; columns() restates the
// same data as wide cells for the oracle. Each test opens the bundle again from root_. The two
// accounts are typed out separately, so a change to a value in one must be repeated in the other.
class NumericBoundFilter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the first assertion, since a failed ASSERT returns early and TearDownTestSuite
    // dereferences dir_. The other pointers are just deleted there, which is harmless while they
    // are null.
    dir_ = new std::filesystem::path(fresh_temp_dir("orbel-bounds"));
    using store::testing::field;
    using store::testing::schema;
    auto i_ = [](std::int64_t v) { return PropValue(PropValue::I64{v}); };
    auto u_ = [](std::uint64_t v) { return PropValue(PropValue::U64{v}); };
    auto f_ = [](double v) { return PropValue(PropValue::F64{v}); };
    PropValue const null{PropValue::Null{}};
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    // Rows sit on both sides of the bounds below: 18, 19, 20 around 19.5,
    // the negatives, each type's limits and a date in microseconds.
    std::vector<std::vector<PropValue>> const rows = {
        {i_(kMin), u_(0), f_(-inf), f_(-19.5), i_(kMin)},
        {i_(-20), u_(18), f_(-19.5), f_(19.5), i_(-20)},
        {i_(-19), u_(19), f_(19.5), f_(18.5), i_(0)},
        {i_(0), u_(20), f_(18.49999976158142), f_(20), i_(1600000000000000)},
        {i_(18), u_(kUMax), f_(20), f_(0), i_(1600000000000001)},
        {i_(19), u_(9223372036854775807ull), f_(nan), null, null},
        {i_(20), u_(9223372036854775808ull), f_(1e30), f_(1e30), i_(1599999999999999)},
        {i_(kMax), null, null, f_(-1e30), i_(kMax)},
        {null, u_(1600000000000000), f_(0), f_(2), i_(19)},
        {i_(1600000000000000), u_(1), f_(9223372036854775808.0), f_(1), i_(20)},
        {i_(2), u_(2), f_(18.5), f_(-2), i_(-19)},
        {i_(1), u_(3), f_(-0.5), f_(-0.5), i_(18)},
    };
    // The field order must match the order of the values in each row: i, u, f, g, t.
    auto nodes = schema(store::IdType::Utf8, {field("i", PropType::of(PropKind::I64)),
                                              field("u", PropType::of(PropKind::U64)),
                                              field("f", PropType::of(PropKind::F64)),
                                              field("g", PropType::of(PropKind::F32)),
                                              field("t", PropType::timestamp("us"))});
    auto b = store::new_dataset_builder(*dir_ / "bounds", "bounds", true, nodes,
                                        schema(store::IdType::Utf8), true);
    ASSERT_TRUE(b) << b.error().display();
    // Rows are pushed in index order because the tests take node v of the mask to be row v.
    for (std::uint32_t r = 0; r < kRows; ++r) {
      std::string const id = "n" + std::to_string(r);
      auto pushed = store::push_node_row(*b, store::IdRef{std::string_view(id)}, rows[r]);
      ASSERT_TRUE(pushed) << pushed.error().display();
    }
    // Out-degrees 0..3 and in-degrees up to 5 across the rows.
    src_ = new std::vector<std::uint32_t>{1, 2, 2, 3, 3, 3, 4, 4, 5, 0, 0};
    // Parallel to src_: edge e runs from row src_[e] to row dst_[e], so edge 9 goes from row 0 to
    // row 6. Both lists need the same length, as columns() walks them with one index.
    dst_ = new std::vector<std::uint32_t>{0, 0, 1, 0, 1, 2, 0, 5, 0, 6, 7};
    // One push per edge, with no id and no property values; the endpoints are handed over as whole
    // lists when the build is finished.
    for (std::size_t e = 0; e < src_->size(); ++e) ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
    auto root = store::finish_dataset_build(std::move(*b), *src_, *dst_, store::Provenance{},
                                            store::testing::roomy_budget());
    ASSERT_TRUE(root) << root.error().display();
    root_ = new std::filesystem::path(*root);
    auto ds = open_bundle(*root_);
    ASSERT_TRUE(ds);
    // One value per row, with a NaN at row 3 and an infinity at row 10, so that a computed column
    // meets the same special values as a stored one. The name score below is what the Analysis
    // field in columns() refers to.
    result_ = new std::vector<double>{18.49999976158142, 19, 20, nan, -19.5, 1e30, -20, 0, 19.5, 2, -inf, 1};
    store_result(*ds, "score", "test-score", "value", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                 *result_);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete root_;
    delete src_;
    delete dst_;
    delete result_;
  }

  // The oracle's columns, read from the rows above as they were written.
  static std::vector<Column> columns() {
    // Widens each value to long double, which keeps 64-bit integers exact, and turns an empty
    // optional into a null cell.
    auto const cells_of = [](auto const& values) {
      std::vector<Cell> cells;
      for (auto const& v : values) cells.push_back(v ? Cell(static_cast<long double>(*v)) : Cell());
      return cells;
    };
    using I = std::optional<std::int64_t>;
    using U = std::optional<std::uint64_t>;
    using D = std::optional<double>;
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    std::vector<I> const i = {kMin, -20, -19, 0, 18, 19, 20, kMax, {}, 1600000000000000, 2, 1};
    // The neighbours 9223372036854775807 and 9223372036854775808 are both present because they
    // become the same double. A filter comparing through double would confuse them, while the
    // oracle tells them apart.
    std::vector<U> const u = {0u,      18u, 19u, 20u, kUMax, 9223372036854775807ull, 9223372036854775808ull,
                              {},      1600000000000000ull, 1u, 2u, 3u};
    std::vector<D> const f = {-inf, -19.5, 19.5, 18.49999976158142, 20, nan, 1e30, {}, 0, 9223372036854775808.0,
                              18.5, -0.5};
    // Stored as 32-bit floats.
    std::vector<D> g;
    // Narrowing to float and back gives the value the column really holds. 19.5 survives
    // unchanged, but 1e30 does not, so the bound 1e30 is expected to equal the float64 cell and
    // not the float32 one.
    for (D v : std::vector<D>{-19.5, 19.5, 18.5, 20, 0, {}, 1e30, -1e30, 2, 1, -2, -0.5})
      g.push_back(v ? D(static_cast<double>(static_cast<float>(*v))) : D());
    // Raw microsecond counts: the oracle compares dates as plain integers, so a bound such as
    // 1600000000000000 is a count too.
    std::vector<I> const t = {kMin, -20, 0, 1600000000000000, 1600000000000001, {}, 1599999999999999, kMax, 19, 20,
                              -19, 18};
    std::vector<D> r(result_->begin(), result_->end());
    // Degrees start at zero and not at null, so a row without edges still takes part in
    // comparisons. The loop below gives row 3 an out-degree of 3 and row 0 an in-degree of 5.
    std::vector<D> out(kRows, 0.0), in(kRows, 0.0);
    for (std::size_t e = 0; e < src_->size(); ++e) {
      *out[(*src_)[e]] += 1;
      *in[(*dst_)[e]] += 1;
    }
    return {
        {"int", {Field::Kind::Prop, "i"}, cells_of(i)},
        {"uint", {Field::Kind::Prop, "u"}, cells_of(u)},
        {"float64", {Field::Kind::Prop, "f"}, cells_of(f)},
        {"float32", {Field::Kind::Prop, "g"}, cells_of(g)},
        {"date", {Field::Kind::Prop, "t"}, cells_of(t)},
        {"result", {Field::Kind::Analysis, "score"}, cells_of(r)},
        {"out-degree", {Field::Kind::OutDegree, {}}, cells_of(out)},
        {"in-degree", {Field::Kind::InDegree, {}}, cells_of(in)},
    };
  }

  // Static because the suite's set-up and tear-down run without a fixture object. The fixture owns
  // what these point to, from SetUpTestSuite to TearDownTestSuite.
  static std::filesystem::path* dir_;
  static std::filesystem::path* root_;
  static std::vector<std::uint32_t>* src_;
  static std::vector<std::uint32_t>* dst_;
  static std::vector<double>* result_;
};
std::filesystem::path* NumericBoundFilter::dir_ = nullptr;
std::filesystem::path* NumericBoundFilter::root_ = nullptr;
std::vector<std::uint32_t>* NumericBoundFilter::src_ = nullptr;
std::vector<std::uint32_t>* NumericBoundFilter::dst_ = nullptr;
std::vector<double>* NumericBoundFilter::result_ = nullptr;

// The bound as the filter means it: an integer text within the 64-bit
// range (signed or not) exactly, any other number as the nearest double.
long double oracle_bound(std::string const& text) {
  // Text made of digits and signs alone is tried as an exact integer. Forms such as 2e1 or a
  // padded +20 contain other characters and go straight to strtod, which skips the leading space
  // and stops at the trailing one.
  if (text.find_first_not_of("+-0123456789") == std::string::npos) {
    long double const exact = std::strtold(text.c_str(), nullptr);
    // Outside this range the text falls through to the nearest double. For example,
    // -9223372036854775809 rounds to -9223372036854775808 and so is expected to equal the smallest
    // signed value.
    if (exact >= -9223372036854775808.0L && exact <= 18446744073709551615.0L) return exact;
  }
  return static_cast<long double>(std::strtod(text.c_str(), nullptr));
}

bool oracle(Op op, Cell const& cell, long double x) {
  // Null and NaN cells match no operator, not even Ne, where a bare v != x would be true for NaN.
  // A NaN bound is left to the comparisons below: Ne then holds for each remaining cell and the
  // other operators fail.
  if (!cell || std::isnan(*cell)) return false;
  long double const v = *cell;
  switch (op) {
    case Op::Eq: return v == x;
    case Op::Ne: return v != x;
    case Op::Lt: return v < x;
    case Op::Le: return v <= x;
    case Op::Gt: return v > x;
    case Op::Ge: return v >= x;
    default: return false;
  }
}

// Runs the full product of 8 columns, 30 bounds and 6 operators, giving 1440 masks of 12 rows
// each. Both sides start from the same bound text but parse it separately, so an error in parsing
// shows up as well as one in comparing.
TEST_F(NumericBoundFilter, EveryColumnTypeAgainstEveryBoundAgreesWithADirectComparison) {
  // Integer, fractional (a brush's float edge among them), negative and huge
  // bounds, the type limits and one beyond each, the infinities and NaN.
  std::vector<std::string> const bounds = {
      "19",    "20",     "-20",   "0",     "2",  "19.5", "-19.5", "18.49999976158142", "18.5", "-0.5", "0.5",
      "1.5",   "2.5",    "1e30",  "-1e30", "1e300", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
      "-9223372036854775809", "18446744073709551615", "18446744073709551616", "9.3e18", "1600000000000000.5",
      "1600000000000000", " +20 ", "2e1", "inf", "-inf", "nan"};
  auto ds = open_bundle(*root_);
  ASSERT_TRUE(ds);
  for (Column const& column : columns()) {
    for (std::string const& bound : bounds) {
      for (Op op : {Op::Eq, Op::Ne, Op::Lt, Op::Le, Op::Gt, Op::Ge}) {
        SCOPED_TRACE(std::string(column.name) + " op " + std::to_string(int(op)) + " bound '" + bound + "'");
        Predicate const p{column.field, op, bound};
        auto mask = evaluate_predicate_bitset(*ds, std::span(&p, 1));
        ASSERT_TRUE(mask) << mask.error().display();
        long double const x = oracle_bound(bound);
        for (std::uint32_t v = 0; v < kRows; ++v)
          EXPECT_EQ(analysis::bitset_contains(*mask, v), oracle(op, column.cells[v], x)) << "row " << v;
      }
    }
  }
}

// Several of these texts would pass a plain strtod call, which reads 1 from 1,5 and 19.5 from
// 19.5.1 and accepts 0x10 as hexadecimal. The filter must take the whole text or refuse it, with
// the same message whatever the column type.
TEST_F(NumericBoundFilter, TextThatIsNoNumberIsRefusedOnEveryNumericColumn) {
  auto ds = open_bundle(*root_);
  ASSERT_TRUE(ds);
  for (Column const& column : columns()) {
    for (std::string const text : {"noon", "", "1,5", "+-1", "19.5.1", "0x10"}) {
      SCOPED_TRACE(std::string(column.name) + " '" + text + "'");
      Predicate const p{column.field, Op::Ge, text};
      auto mask = evaluate_predicate_bitset(*ds, std::span(&p, 1));
      ASSERT_FALSE(mask);
      EXPECT_EQ(mask.error().display(),
                "validation error: `" + text + "` is not a valid number for this comparison");
    }
  }
}

// Checks the rewriting step by itself: a bound becomes a comparison against a value of the
// column's own type, or None or Any when no such comparison is needed. The operator is kept, so
// the rounding direction has to follow from it.
TEST(NumericBound, RoundsTheBoundIntoEachTypeFromBothSides) {
  using I = RowTest<std::int64_t>;
  using U = RowTest<std::uint64_t>;
  using D = RowTest<double>;
  auto bound = [](char const* text) { return *parse_numeric_bound(text); };
  // A fractional bound on integers moves to the integer on its side.
  EXPECT_EQ(int64_row_test(Op::Ge, bound("19.5")), (I{I::Kind::Compare, Op::Ge, 20}));
  // Gt rounds down where Ge rounds up: above 19 and at least 20 select the same integers.
  EXPECT_EQ(int64_row_test(Op::Gt, bound("19.5")), (I{I::Kind::Compare, Op::Gt, 19}));
  // Rounding goes towards minus infinity here. Truncating to -19 would let in -19, which is
  // greater than -19.5.
  EXPECT_EQ(int64_row_test(Op::Le, bound("-19.5")), (I{I::Kind::Compare, Op::Le, -20}));
  EXPECT_EQ(int64_row_test(Op::Eq, bound("19.5")).kind, I::Kind::None);
  EXPECT_EQ(int64_row_test(Op::Ne, bound("19.5")).kind, I::Kind::Any);
  // Beyond the type's range: all or none.
  EXPECT_EQ(int64_row_test(Op::Le, bound("1e30")), (I{I::Kind::Compare, Op::Le, kMax}));
  // The bound is one above the largest signed value. Compared as doubles the two would be equal
  // and the row holding that maximum would match.
  EXPECT_EQ(int64_row_test(Op::Ge, bound("9223372036854775808")).kind, I::Kind::None);
  EXPECT_EQ(uint64_row_test(Op::Gt, bound("-1")).kind, U::Kind::Any);
  // Rounding -0.5 up gives 0, and no unsigned value is below 0, so an ordinary comparison already
  // selects nothing.
  EXPECT_EQ(uint64_row_test(Op::Lt, bound("-0.5")), (U{U::Kind::Compare, Op::Lt, 0}));
  // An integer a double does not hold: the neighbouring doubles.
  EXPECT_EQ(double_row_test(Op::Ge, bound("9007199254740993")), (D{D::Kind::Compare, Op::Ge, 9007199254740994.0}));
  // The bound is 2^53 + 1, halfway between two doubles. Le must take the lower one, since the
  // upper one, 9007199254740994, exceeds the bound.
  EXPECT_EQ(double_row_test(Op::Le, bound("9007199254740993")), (D{D::Kind::Compare, Op::Le, 9007199254740992.0}));
  // Converting the bound to double would round it to 9007199254740992 and wrongly match a row with
  // that value.
  EXPECT_EQ(double_row_test(Op::Eq, bound("9007199254740993")).kind, D::Kind::None);
  // NaN equals nothing and orders nothing.
  EXPECT_EQ(double_row_test(Op::Ne, bound("nan")).kind, D::Kind::Any);
  // The mixed-case spelling must parse as well. Both directions are checked because an integer
  // column has no NaN of its own to compare against.
  EXPECT_EQ(int64_row_test(Op::Lt, bound("NaN")).kind, I::Kind::None);
  EXPECT_EQ(int64_row_test(Op::Gt, bound("nan")).kind, I::Kind::None);
}

}  // namespace
}  // namespace orbel::render
