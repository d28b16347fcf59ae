/*
 * Tries a text against number forms by rewriting it into one plain literal (sign, ungrouped
 * digits, `.`, `e`) that parse_decimal_f64 can value. read_number does this for one form, and
 * forms_reading collects the forms that succeed as bits. column_numbers intersects those bits over
 * a column, then values the texts under the preferred point form and the preferred comma form to
 * see whether the two disagree. evident_mark draws its answer from that result, so column_numbers
 * has to run first.
 */
#include "import/number_forms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "import/numbers.hpp"
#include "import/text.hpp"

namespace orbel::import {

namespace {

// The order is the order of preference: best_form returns the first entry that matches, so
// ungrouped stands ahead of grouped under each mark.
constexpr std::array<NumberForm, 8> kForms = {{
    {DecimalMark::Point, DigitGroups::None},
    {DecimalMark::Point, DigitGroups::OtherMark},
    {DecimalMark::Point, DigitGroups::Apostrophe},
    {DecimalMark::Point, DigitGroups::Space},
    {DecimalMark::Comma, DigitGroups::None},
    {DecimalMark::Comma, DigitGroups::OtherMark},
    {DecimalMark::Comma, DigitGroups::Apostrophe},
    {DecimalMark::Comma, DigitGroups::Space},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_float_word(std::string_view t) {
  static constexpr std::string_view kWords[] = {"NaN", "nan", "NAN", "inf", "Inf", "INF", "+inf", "-inf",
                                                "-Inf", "-INF", "Infinity", "-Infinity"};
  for (auto w : kWords)
    if (t == w) return true;
  return false;
}

// The length of a group separator of `groups` at s[i], 0 when none stands there.
std::size_t separator_at(std::string_view s, std::size_t i, NumberForm f) {
  if (i >= s.size()) return 0;
  // substr clamps at the end of the text, so a multi-byte separator cut short there compares
  // unequal instead of reading past it.
  auto at = [&](std::string_view what) { return s.substr(i, what.size()) == what ? what.size() : 0; };
  switch (f.groups) {
    case DigitGroups::None: return 0;
    case DigitGroups::OtherMark: return at(f.decimal == DecimalMark::Point ? "," : ".");
    case DigitGroups::Apostrophe:
      if (auto n = at("'")) return n;
      return at("\xE2\x80\x99");  // a right single quotation mark, as some locales write it
    case DigitGroups::Space:
      if (auto n = at(" ")) return n;
      if (auto n = at("\xC2\xA0")) return n;
      return at("\xE2\x80\xAF");
  }
  return 0;
}

}  // namespace

// Under a decimal comma with `.` groups, `5.780,31` builds up as `5`, `5780`, `5780.31`, and the
// last is what gets valued. Empty or blank text is no number.
std::optional<ReadNumber> read_number(std::string_view text, NumberForm form) {
  text = detail::trim_unicode(text);
  if (text.empty()) return std::nullopt;
  std::string canonical;
  canonical.reserve(text.size());
  std::size_t i = 0;
  if (text[0] == '-' || text[0] == '+') {
    if (text[0] == '-') canonical.push_back('-');
    ++i;
  }
  std::size_t const int_begin = canonical.size();
  std::size_t run = 0;
  while (i < text.size() && is_digit(text[i])) {
    canonical.push_back(text[i++]);
    ++run;
  }
  // Groups of three after a first one of one to three digits, not led by 0.
  if (std::size_t sep = separator_at(text, i, form); sep > 0 && run > 0) {
    // A leading 0 refuses grouping, so `0,123` cannot be 123 under a decimal point and is left to
    // the comma forms as 0.123.
    if (run > 3 || canonical[int_begin] == '0') return std::nullopt;
    while ((sep = separator_at(text, i, form)) > 0) {
      i += sep;
      std::size_t k = 0;
      while (k < 3 && i < text.size() && is_digit(text[i])) canonical.push_back(text[i++]), ++k;
      if (k != 3) return std::nullopt;
      if (i < text.size() && is_digit(text[i])) return std::nullopt;
    }
  }
  std::size_t digits = canonical.size() - int_begin;
  bool whole = true;
  char const mark = form.decimal == DecimalMark::Point ? '.' : ',';
  if (i < text.size() && text[i] == mark) {
    ++i;
    canonical.push_back('.');
    std::size_t frac = 0;
    while (i < text.size() && is_digit(text[i])) canonical.push_back(text[i++]), ++frac;
    // A decimal comma stands between digits (`,5` and `5,` are no numbers).
    if (frac == 0 && (digits == 0 || form.decimal == DecimalMark::Comma)) return std::nullopt;
    if (form.decimal == DecimalMark::Comma && digits == 0) return std::nullopt;
    // Only the point forms get here without fraction digits: `5.` becomes `5.0`.
    if (frac == 0) canonical.push_back('0');
    digits += frac;
    whole = false;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    canonical.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) canonical.push_back(text[i++]);
    std::size_t exp = 0;
    while (i < text.size() && is_digit(text[i])) canonical.push_back(text[i++]), ++exp;
    if (exp == 0) return std::nullopt;
    whole = false;
  }
  // A character the form does not know stops the scan early and is refused here, such as the space
  // in `1 234` when groups are None.
  if (i != text.size()) return std::nullopt;
  auto v = parse_decimal_f64(canonical);
  if (!v) return std::nullopt;
  ReadNumber out{*v, whole, std::nullopt};
  // A whole number past 64 signed bits keeps its double and leaves integer empty, as
  // `9223372036854775808` does.
  if (whole) out.integer = parse_i64_text(canonical);
  return out;
}

bool is_integer_text(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// `1.000` gives 0x2F: the four point forms read it as 1, and a decimal comma with `.` groups (bit
// 5) reads it as 1000. The words for NaN and infinity do not depend on the form, so they rule none
// out.
FormSet forms_reading(std::string_view text) {
  if (is_float_word(detail::trim_unicode(text))) return kAllForms;
  FormSet set = 0;
  for (auto f : kForms)
    if (read_number(text, f)) set |= form_bit(f);
  return set;
}

bool has_number_marks(std::string_view text) {
  for (char c : text)
    if (!is_digit(c) && c != '-' && c != '+') return true;
  return false;
}

// From 0x2F the point gives the ungrouped form and the comma gives the one with `.` groups.
std::optional<NumberForm> best_form(FormSet set, DecimalMark mark) {
  for (auto f : kForms)
    if (f.decimal == mark && (set & form_bit(f))) return f;
  return std::nullopt;
}

ColumnNumbers column_numbers(std::span<const std::string_view> values, FormSet allowed) {
  ColumnNumbers out;
  out.forms = allowed;
  bool any = false;
  for (auto v : values) {
    // Only a zero-length value is skipped; one of blanks alone is read by no form and makes the
    // column not numeric.
    if (v.empty()) continue;
    any = true;
    out.forms &= forms_reading(v);
    // The fresh result drops what was gathered so far. Its all_whole is still true, so forms must
    // be tested first.
    if (!out.forms) return ColumnNumbers{};
    out.marks = out.marks || has_number_marks(v);
  }
  if (!any) return ColumnNumbers{};
  // One form per mark is enough: forms that share a mark and both read a text give it the same
  // value, since they differ only in the separators they drop.
  auto const point = best_form(out.forms, DecimalMark::Point);
  auto const comma = best_form(out.forms, DecimalMark::Comma);
  for (auto v : values) {
    if (v.empty() || is_float_word(detail::trim_unicode(v))) {
      if (!v.empty()) out.all_whole = false;
      continue;
    }
    std::optional<ReadNumber> p = point ? read_number(v, *point) : std::nullopt;
    std::optional<ReadNumber> c = comma ? read_number(v, *comma) : std::nullopt;
    if ((p && !p->whole) || (c && !c->whole)) out.all_whole = false;
    // `1.000` is 1 against 1000 and becomes the example; later differing values do not replace it.
    // No NaN reaches this comparison, since the words were skipped above.
    if (p && c && !out.two_readings && std::memcmp(&p->value, &c->value, sizeof(double)) != 0) {
      out.two_readings = true;
      out.example = std::string(v);
    }
  }
  return out;
}

// `5.780,31` leaves only 0x20, so the comma is evident. `7 500` reads under either mark and `12`
// has no marks, so neither settles it.
std::optional<DecimalMark> evident_mark(ColumnNumbers const& c) {
  if (!c.forms || !c.marks) return std::nullopt;
  bool const point = best_form(c.forms, DecimalMark::Point).has_value();
  bool const comma = best_form(c.forms, DecimalMark::Comma).has_value();
  if (point && !comma) return DecimalMark::Point;
  if (comma && !point) return DecimalMark::Comma;
  return std::nullopt;
}

std::string_view mark_word(DecimalMark m) { return m == DecimalMark::Point ? "point" : "comma"; }

std::string form_words(NumberForm f) {
  std::string out = fmt::format("a decimal {}", mark_word(f.decimal));
  switch (f.groups) {
    case DigitGroups::None: break;
    case DigitGroups::OtherMark:
      out += fmt::format(" and `{}` between digit groups", f.decimal == DecimalMark::Point ? ',' : '.');
      break;
    case DigitGroups::Apostrophe: out += " and `'` between digit groups"; break;
    case DigitGroups::Space: out += " and spaces between digit groups"; break;
  }
  return out;
}

// fmt would write a NaN in lower case, with a minus when its sign bit is set; one spelling is used
// instead.
std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  return fmt::format("{}", v);
}

}  // namespace orbel::import
