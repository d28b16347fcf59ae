// The columnar value display against the importers' cell conversion: every
// text it shows reads back to the same value.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/half_float.hpp"
#include "import/convert.hpp"
#include "store/arrow/value_display.hpp"

namespace orbel::import {
namespace {

namespace arrow = store::arrow;
using arrow::Column;
using arrow::DataType;
using arrow::TypeId;
using store::PropKind;
using store::PropType;
using store::PropValue;

// What a cell must read back as.
struct Case {
  Column column;
  // The property type the text is converted to, set by hand for each case: a Float16 column, for
  // example, reads back as F64.
  PropKind kind;
  // The exact text the display must give for row 0, checked before the text is converted back.
  std::string text;
  PropValue value;
};

// Builds a column with a single value at row 0. T has to be the type in which the column stores
// id, so a Float16 is passed as its 16 raw bits in a std::uint16_t.
template <class T>
Column one(TypeId id, T v) {
  Column c(DataType::of(id));
  c.append(v);
  return c;
}

// The counterpart of one() for the string types, whose values go in through append_text.
Column text_column(TypeId id, std::string_view v) {
  Column c(DataType::of(id));
  c.append_text(v);
  return c;
}

// Each case goes from column to text to property value. The text is compared as well as the value,
// so a form that reads back correctly but is spelled differently still fails.
TEST(ValueDisplay, EveryFormReadsBackThroughTheCellConversion) {
  // Widening 0.1f to double gives 0.10000000149011612, not 0.1. The display shows the digits of
  // the widened value, and they have to read back to exactly that double.
  double const f32_tenth = static_cast<double>(0.1f);
  // 2^-24, about 5.96e-8, is the smallest positive half float, with the bits 0x0001.
  double const smallest_half = std::ldexp(1.0, -24);
  std::vector<Case> cases;
  cases.push_back({one(TypeId::Float32, 0.1f), PropKind::F64, "0.10000000149011612", PropValue::F64{f32_tenth}});
  cases.push_back({one(TypeId::Float64, 1e20), PropKind::F64, "100000000000000000000", PropValue::F64{1e20}});
  cases.push_back({one(TypeId::Float64, -0.0), PropKind::F64, "-0", PropValue::F64{-0.0}});
  cases.push_back({one(TypeId::Float64, 2.0), PropKind::F64, "2", PropValue::F64{2.0}});
  // The smallest positive double, written without an exponent: the 5 stands in decimal place 324,
  // after 323 zeros.
  cases.push_back({one(TypeId::Float64, 5e-324), PropKind::F64, std::string("0.") + std::string(323, '0') + "5", PropValue::F64{5e-324}});
  cases.push_back({one(TypeId::Float32, std::numeric_limits<float>::infinity()), PropKind::F64, "inf",
                   PropValue::F64{std::numeric_limits<double>::infinity()}});
  cases.push_back({one(TypeId::Float64, -std::numeric_limits<double>::infinity()), PropKind::F64, "-inf",
                   PropValue::F64{-std::numeric_limits<double>::infinity()}});
  cases.push_back({one(TypeId::Float16, std::uint16_t{0x0001}), PropKind::F64, "0.00000005960464477539063", PropValue::F64{smallest_half}});
  // The largest subnormal half: 1023 · 2^-24, about 0.000060976.
  cases.push_back({one(TypeId::Float16, std::uint16_t{0x03ff}), PropKind::F64, "0.00006097555160522461",
                   PropValue::F64{static_cast<double>(core::f16_to_f32(0x03ff))}});
  // Exponent bits 13 and fraction bits 341 give 2^(13-15) · (1 + 341/1024) = 0.333251953125, which
  // the text shows exactly.
  cases.push_back({one(TypeId::Float16, std::uint16_t{0x3555}), PropKind::F64, "0.333251953125", PropValue::F64{0.333251953125}});
  cases.push_back({one(TypeId::Int8, std::int8_t{-128}), PropKind::I64, "-128", PropValue::I64{-128}});
  cases.push_back({one(TypeId::Int16, std::int16_t{32767}), PropKind::I64, "32767", PropValue::I64{32767}});
  // 2147483648 does not fit a 32-bit int, so the lowest value is spelled as a subtraction.
  cases.push_back({one(TypeId::Int32, std::int32_t{-2147483647 - 1}), PropKind::I64, "-2147483648", PropValue::I64{-2147483648LL}});
  cases.push_back({one(TypeId::Int64, std::numeric_limits<std::int64_t>::min()), PropKind::I64, "-9223372036854775808",
                   PropValue::I64{std::numeric_limits<std::int64_t>::min()}});
  cases.push_back({one(TypeId::UInt8, std::uint8_t{255}), PropKind::U64, "255", PropValue::U64{255}});
  cases.push_back({one(TypeId::UInt16, std::uint16_t{65535}), PropKind::U64, "65535", PropValue::U64{65535}});
  cases.push_back({one(TypeId::UInt32, std::uint32_t{4294967295u}), PropKind::U64, "4294967295", PropValue::U64{4294967295u}});
  cases.push_back({one(TypeId::UInt64, std::numeric_limits<std::uint64_t>::max()), PropKind::U64, "18446744073709551615",
                   PropValue::U64{std::numeric_limits<std::uint64_t>::max()}});
  {
    Column b(DataType::boolean());
    b.append_bool(true);
    cases.push_back({b, PropKind::Bool, "true", PropValue::Bool{true}});
    Column f(DataType::boolean());
    f.append_bool(false);
    cases.push_back({f, PropKind::Bool, "false", PropValue::Bool{false}});
  }
  cases.push_back({text_column(TypeId::Utf8, "δέλτα, \"quoted\""), PropKind::Utf8, "δέλτα, \"quoted\"", PropValue::Str{"δέλτα, \"quoted\""}});
  cases.push_back({text_column(TypeId::LargeUtf8, "large"), PropKind::Utf8, "large", PropValue::Str{"large"}});
  // At 25 bytes the text is over the 12 that an Arrow string view can hold inline, so this case
  // covers a view that refers to a separate buffer.
  cases.push_back({text_column(TypeId::Utf8View, "a view longer than twelve"), PropKind::Utf8, "a view longer than twelve",
                   PropValue::Str{"a view longer than twelve"}});
  {
    // A dictionary cell shows its value.
    auto dict = std::make_shared<Column>(DataType::utf8());
    dict->append_text("red");
    dict->append_text("green");
    Column d(DataType::dictionary(DataType::of(TypeId::UInt8), DataType::utf8()));
    // The cell stores only the key; key 1 picks the second dictionary entry, "green".
    d.append(std::uint8_t{1});
    d.set_dictionary(dict);
    cases.push_back({d, PropKind::Utf8, "green", PropValue::Str{"green"}});
  }

  // The display is made from the column's type alone and is then given the column and a row. No
  // case holds a null, so "<null>" must not turn up in a text.
  for (auto const& c : cases) {
    auto display = arrow::ValueDisplay::make(c.column.type(), "<null>");
    ASSERT_TRUE(display) << c.column.type().name();
    auto text = display->text(c.column, 0);
    EXPECT_EQ(text, c.text) << c.column.type().name();
    auto back = convert_cell(RawCell::text(text), PropType::of(c.kind), false, {});
    ASSERT_TRUE(back) << c.column.type().name() << " " << text << ": " << back.error();
    // Floats are compared by their bits because == would take -0 and 0 as equal. Other kinds use
    // the equality of PropValue.
    if (auto const* f = c.value.get_if<PropValue::F64>()) {
      auto const* g = back->get_if<PropValue::F64>();
      ASSERT_NE(g, nullptr) << text;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(g->value), std::bit_cast<std::uint64_t>(f->value)) << text;  // -0 and 0 differ
    } else {
      EXPECT_EQ(*back, c.value) << text;
    }
  }

  // NaN reads back as NaN.
  auto nan = one(TypeId::Float32, std::numeric_limits<float>::quiet_NaN());
  // NaN stays out of the table because the loop compares bits, and the text "NaN" does not say
  // which of the many NaN bit patterns it came from.
  auto text = arrow::ValueDisplay::make(nan.type(), "")->text(nan, 0);
  EXPECT_EQ(text, "NaN");
  auto back = convert_cell(RawCell::text(text), PropType::of(PropKind::F64), false, {});
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(std::isnan(back->get_if<PropValue::F64>()->value));
}

// The text for nulls is given once, when the display is made, and then stands for a null cell. A
// type without a text form is refused at that same point, before a cell is read.
TEST(ValueDisplay, NullsShowTheCallersTextAndTypesWithoutTextFormsAreRefused) {
  Column c(DataType::of(TypeId::Int16));
  c.append(std::int16_t{4});
  c.append_null();
  auto display = arrow::ValueDisplay::make(c.type(), "NA");
  ASSERT_TRUE(display);
  EXPECT_EQ(display->text(c, 0), "4");
  EXPECT_EQ(display->text(c, 1), "NA");

  // Both list forms, a type known only by its name and a timestamp without a time zone are
  // refused. The error has to name the type, so the message is rebuilt from t.name().
  for (auto const& t : {DataType::list(DataType::float32()), DataType::fixed_size_list(DataType::float32(), 3),
                        DataType::other("Date32"), DataType::timestamp(arrow::TimeUnit::Second, std::nullopt)}) {
    auto refused = arrow::ValueDisplay::make(t, "");
    ASSERT_FALSE(refused) << t.name();
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Format);
    EXPECT_EQ(refused.error().text(), "no text form for values of type " + t.name());
  }
}

}  // namespace
}  // namespace orbel::import
