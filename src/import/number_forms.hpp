#pragma once
// The forms in which tables write numbers: a decimal point or a decimal
// comma, digits grouped in threes or not (`5.780,31` in German, `5'780.31`
// in Swiss, `5 780,31` in French with a no-break space, `"5,780.31"` in
// English), and an exponent in either (`7,7e-05` as pandas writes it with
// `decimal=','`). A column's reading is the one form that reads every value;
// where a point and a comma reading both do and give different numbers
// (`1.000` and `250.000` only), the choice is the user's or the file's.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbel::import {

enum class DecimalMark : std::uint8_t { Point, Comma };

// What separates digit groups: nothing, the other mark (`,` beside a point,
// `.` beside a comma), an apostrophe, or a space (a plain, a no-break or a
// narrow no-break one).
enum class DigitGroups : std::uint8_t { None, OtherMark, Apostrophe, Space };

struct NumberForm {
  DecimalMark decimal = DecimalMark::Point;
  DigitGroups groups = DigitGroups::None;
  bool plain() const { return decimal == DecimalMark::Point && groups == DigitGroups::None; }
  bool operator==(NumberForm const&) const = default;
};

// Every form as a bit: decimal * 4 + groups.
using FormSet = std::uint8_t;
inline constexpr FormSet kAllForms = 0xFF;
inline constexpr FormSet form_bit(NumberForm f) {
  return static_cast<FormSet>(1u << (static_cast<unsigned>(f.decimal) * 4 + static_cast<unsigned>(f.groups)));
}

// The forms with decimal mark `m`, whatever groups them.
inline constexpr FormSet forms_of_mark(DecimalMark m) { return m == DecimalMark::Point ? 0x0F : 0xF0; }

struct ReadNumber {
  double value = 0;
  bool whole = false;  // written without a fraction or an exponent
  std::optional<std::int64_t> integer;  // a whole value that fits 64 signed bits
};

// `text` (trimmed) as a number in `form`: an optional sign, digits (in
// groups of three after the first one to three when the form groups them),
// an optional mark and fraction, an optional exponent. Grouping is optional
// per value, but a separator that is there must stand between threes.
std::optional<ReadNumber> read_number(std::string_view text, NumberForm form);

// An optional "+" or "-" and one or more ASCII digits, of any length.
bool is_integer_text(std::string_view text);

// The forms that read `text`.
FormSet forms_reading(std::string_view text);

// Whether the text uses a decimal mark, a digit group or an exponent, so
// that its value may depend on the form.
bool has_number_marks(std::string_view text);

// The preferred form of each mark in `set`: groups none, then the other
// mark, an apostrophe, a space.
std::optional<NumberForm> best_form(FormSet set, DecimalMark mark);

// How a column of texts reads as numbers, given the forms every value
// allows.
struct ColumnNumbers {
  FormSet forms = 0;      // the forms that read every value (0: not numbers)
  bool marks = false;     // some value uses a mark, a group or an exponent
  bool all_whole = true;  // every value whole in every form of `forms`
  // Both a point and a comma form read every value and some value reads
  // differently under them.
  bool two_readings = false;
  std::string example;  // a value that reads differently, when two_readings
};
ColumnNumbers column_numbers(std::span<const std::string_view> values, FormSet allowed = kAllForms);

// The mark a column shows beyond doubt: every value read under one mark
// only, and some value with a mark or group.
std::optional<DecimalMark> evident_mark(ColumnNumbers const& c);

// "a decimal comma and `.` between digit groups", as notes say it.
std::string form_words(NumberForm f);
std::string_view mark_word(DecimalMark m);  // "point", "comma"
// The number as the note shows it (shortest round trip).
std::string number_text(double v);

}  // namespace orbel::import
