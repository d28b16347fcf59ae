// Column types: each extra column's type and number form, with the
// missing-value words read as missing where the other values are numbers,
// its stored name, and what the values say of it in the ledger.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "import/column_words.hpp"
#include "import/numbers.hpp"
#include "import/sniff/state.hpp"
#include "import/text.hpp"
#include "import/timestamp.hpp"

namespace orbel::import::sniff {

namespace {

// Integers that no 64-bit integer type holds all of: one past both ranges,
// or a negative one beside one past the int64 range. As floats such values
// would equal their neighbours.
struct WideIntegers {
  std::string_view past;      // a value past both ranges, if any
  std::string_view negative;  // else a negative value ...
  std::string_view above;     // ... and one past the int64 range
};

// When every value is an integer text and no 64-bit integer type holds them
// all, what shows it.
std::optional<WideIntegers> integer_past_64_bits(std::span<const std::string_view> values) {
  WideIntegers wide;
  for (auto v : values) {
    if (v.empty()) continue;
    if (!is_integer_text(v)) return std::nullopt;
    bool const i64 = canonical_int(v) || parse_i64_text(v);
    bool const u64 = canonical_u64(v) || parse_u64_text(v);
    if (!i64 && !u64 && wide.past.empty()) wide.past = v;
    if (i64 && !u64 && wide.negative.empty()) wide.negative = v;
    if (!i64 && u64 && wide.above.empty()) wide.above = v;
  }
  if (wide.past.empty() && (wide.negative.empty() || wide.above.empty())) return std::nullopt;
  return wide;
}

}  // namespace

std::expected<void, std::string> type_columns(SniffState& s) {
  Dialect& d = s.d;
  auto const& body = s.body;
  auto const& order = s.order;
  auto const& chosen = s.chosen;
  bool const has_header = s.has_header;
  std::string_view const sample = s.sample;
  std::vector<std::string_view> values;

  // In the plain layout the third column is the weight guess; with
  // moved endpoints (pandas' index may come first) only a weight word names
  // it.
  bool const moved = d.endpoints_moved();
  // The decimal mark the file's numbers show: a column read under one mark
  // only, with a fraction or digit groups in it. Columns that show both
  // leave it open.
  if (!d.dict_form) {
    std::optional<DecimalMark> shown;
    bool both = false;
    for (std::size_t const k : order) {
      column_values(body, k, values);
      auto const mark = evident_mark(column_numbers(values, d.number_forms));
      if (!mark) continue;
      if (shown && *shown != *mark) both = true;
      shown = mark;
    }
    if (!both) d.evident_mark = shown;
  }
  auto line_of = [&](std::size_t row) -> std::uint64_t {
    std::size_t const r = row + (has_header ? 1 : 0);
    if (r >= chosen.size()) return 0;
    auto const at = static_cast<std::size_t>(chosen[r].data() - sample.data());
    return 1 + static_cast<std::uint64_t>(std::count(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  // The column the weight guess falls on: the third in the plain layout,
  // and without a header the one after endpoints that an ID or a time
  // before them moved (`1704067200,a,b,1.5`).
  std::optional<std::size_t> weight_slot;
  if (!order.empty() && !moved) weight_slot = order.front();
  else if (!d.header && d.target_field == d.source_field + 1 &&
           std::find(order.begin(), order.end(), d.target_field + 1) != order.end())
    weight_slot = d.target_field + 1;
  for (std::size_t const k : order) {
    bool const first_extra = weight_slot && k == *weight_slot;
    column_values(body, k, values);
    // The missing-value words go as empty cells do where the other values
    // are numbers (or everywhere, for the user's words); a column of text
    // keeps them.
    std::vector<std::string_view> const raw = values;
    std::size_t const words = blank_missing_words(values, d);
    store::PropType ty = infer_column_type(values);
    if (words > 0 && !d.null_words_everywhere && !is_numeric(ty) &&
        (ty.kind == store::PropKind::Bool || column_numbers(values, d.number_forms).forms == 0)) {
      values = raw;
      ty = infer_column_type(values);
    }
    NumberForm form{};
    FormSet forms = kAllForms;
    std::optional<std::string> form_note;
    bool form_two_readings = false;
    auto const past_64 = integer_past_64_bits(values);
    auto const code = std::find_if(values.begin(), values.end(), is_leading_zero_integer);
    if (code != values.end() && !past_64) {
      ty = store::PropType::of(store::PropKind::Utf8);
      form_note = leading_zero_note(*code);
    } else if (past_64) {
      ty = store::PropType::of(store::PropKind::Utf8);
      form_note =
          !past_64->past.empty()
              ? fmt::format("holds integers past the 64-bit range (`{}`), so it is text, which keeps every value exact",
                            core::lossy_utf8(past_64->past))
              : fmt::format("holds negative integers (`{}`) and integers past the int64 range (`{}`), which no one "
                            "64-bit integer type holds, so it is text, which keeps every value exact",
                            core::lossy_utf8(past_64->negative), core::lossy_utf8(past_64->above));
    } else if (ty.kind != store::PropKind::Bool && !d.dict_form) {
      ColumnNumbers const nums = column_numbers(values, d.number_forms);
      forms = nums.forms ? nums.forms : kAllForms;
      if (nums.forms) {
        form_two_readings = nums.two_readings;
        std::optional<DecimalMark> mark;
        if (!nums.two_readings) {
          mark = best_form(nums.forms, DecimalMark::Point) ? DecimalMark::Point : DecimalMark::Comma;
        } else if (d.evident_mark) {
          mark = d.evident_mark;
        } else if (d.delimiter == Delimiter::Comma) {
          // A comma-separated file writes a decimal comma only in quotes.
          mark = DecimalMark::Point;
        } else {
          std::size_t row = 0;
          while (row < values.size() && values[row] != nums.example) ++row;
          std::string const shown_name = header_name(d, k).value_or(fmt::format("col{}", k + 1));
          return std::unexpected(two_readings_refusal(line_of(row), nums.example, shown_name, nums.forms));
        }
        form = *best_form(nums.forms, *mark);
        if (!form.plain() || !is_numeric(ty)) {
          bool fits = nums.all_whole;
          for (auto v : values)
            if (fits && !v.empty()) fits = read_number(v, form).value_or(ReadNumber{}).integer.has_value();
          ty = store::PropType::of(fits ? store::PropKind::I64 : store::PropKind::F64);
          if (!form.plain() && nums.marks)
            form_note = fmt::format("writes numbers with {}{}{}", form_words(form),
                                    form.decimal == DecimalMark::Comma ? ", so they are read as decimal points" : "",
                                    nums.two_readings ? fmt::format(" (as the file's other numbers do; pass --decimal {} "
                                                                    "to read them otherwise)",
                                                                    *mark == DecimalMark::Point ? "comma" : "point")
                                                      : std::string());
          if (form.plain() && !nums.marks) form_note.reset();
        } else if (nums.two_readings) {
          form_note = fmt::format("writes numbers such as `{}`, read with a decimal point; pass --decimal comma to "
                                  "read `.` as between digit groups",
                                  nums.example);
        }
      }
    }
    bool numeric = is_numeric(ty);
    auto given = d.dict_form ? (d.dict_keys[k - 2].empty() ? std::nullopt : std::optional<std::string>(core::lossy_utf8(d.dict_keys[k - 2])))
                             : header_name(d, k);
    std::string name;
    bool unix_times_checked = false, unix_times = false;
    auto looks_unix = [&] {
      if (!unix_times_checked) {
        unix_times = looks_like_unix_times(values);
        unix_times_checked = true;
      }
      return unix_times;
    };
    if (given) {
      name = *given;
    } else if (first_extra && numeric && !looks_unix()) {
      name = "weight";
    } else {
      name = fmt::format("col{}", k + 1);
    }
    bool taken = name == "id" || std::any_of(d.extra.begin(), d.extra.end(),
                                             [&](ExtraColumn const& e) { return e.name == name; });
    if (taken) {
      std::string const wanted = name;
      name = fmt::format("{}_{}", name, k + 1);
      decide(d, "column_name",
             fmt::format("column {} is named `{}`, a name {}, so it is stored as `{}`", k + 1, core::lossy_utf8(wanted),
                         wanted == "id" ? "the import keeps for IDs" : "an earlier column has", core::lossy_utf8(name)),
             "");
    }

    weight_role(s, k, name, given, first_extra, numeric, looks_unix);
    // A column of numbers but for some values is text: said with the first
    // such value, why it is none, and how to read them as missing.
    // Numbers every one, but in forms the user's --decimal or --thousands
    // rule out: text, and said so.
    std::optional<std::size_t> ruled_out;
    if (!past_64 && !d.dict_form && d.number_forms != kAllForms &&
        (ty.kind == store::PropKind::Utf8 || ty.kind == store::PropKind::Categorical) &&
        column_numbers(values, kAllForms).forms != 0) {
      for (std::size_t row = 0; row < values.size() && !ruled_out; ++row)
        if (!values[row].empty() && (forms_reading(values[row]) & d.number_forms) == 0) ruled_out = row;
    }
    if (ruled_out) {
      auto const forms_of = column_numbers(values, kAllForms).forms;
      auto const comma = best_form(forms_of, DecimalMark::Comma);
      NumberForm const read_as = comma ? *comma : best_form(forms_of, DecimalMark::Point).value_or(NumberForm{});
      decide(d, "text_column",
             fmt::format("column `{}` is text: its numbers read only with {} (`{}` on line {}), which the --decimal "
                         "or --thousands given rules out; pass the ones that read them to use it as numbers",
                         name, form_words(read_as), core::lossy_utf8(values[*ruled_out]), line_of(*ruled_out)),
             "--decimal");
    } else if (!past_64 && !d.dict_form && (ty.kind == store::PropKind::Utf8 || ty.kind == store::PropKind::Categorical)) {
      std::size_t present = 0, numbers = 0;
      std::optional<std::size_t> odd;
      std::vector<std::string_view> seen_words;  // the missing-value words the column holds, in order
      for (std::size_t row = 0; row < values.size(); ++row) {
        auto const v = values[row];
        if (v.empty()) continue;
        if (std::find(d.null_words.begin(), d.null_words.end(), v) != d.null_words.end()) {
          if (std::find(seen_words.begin(), seen_words.end(), v) == seen_words.end()) seen_words.push_back(v);
          continue;
        }
        ++present;
        if (is_float_like(v) || (forms_reading(v) & d.number_forms) != 0) ++numbers;
        else if (!odd) odd = row;
      }
      // Numbers written with a sign of what they are (a percentage, an
      // amount, an accounting negative, `_` or Indian digit groups) are not
      // read as numbers: a column of them is said with the reason.
      std::size_t decorated = 0;
      for (auto const v : values)
        if (!v.empty() && std::find(d.null_words.begin(), d.null_words.end(), v) == d.null_words.end() &&
            !is_float_like(v) && (forms_reading(v) & d.number_forms) == 0 && decorated_number(v, d.number_forms))
          ++decorated;
      if (odd && (2 * numbers > present || (decorated > 0 && numbers + decorated == present))) {
        std::string_view const v = values[*odd];
        std::string why;
        if (auto reason = decorated_number(v, d.number_forms)) why = fmt::format(", {}", *reason);
        // --null replaces the common words, so the advice names those the
        // column holds too; joined by `=`, it works as typed for a word that
        // begins with `-`.
        std::string words_given;
        for (auto w : seen_words) words_given += core::lossy_utf8(w) + ",";
        decide(d, "text_column",
               2 * numbers > present
                   ? fmt::format("column `{}` is text, though {} of its {} values in the first lines are numbers: `{}` "
                                 "on line {}{} is none; pass --null={}{} to read such values as missing",
                                 name, numbers, present, core::lossy_utf8(v), line_of(*odd), why, words_given,
                                 core::lossy_utf8(v))
                   : fmt::format("column `{}` is text: its values are numbers written as `{}` on line {}{}, which the "
                                 "import does not read as numbers; save the column as plain numbers to use it as one",
                                 name, core::lossy_utf8(v), line_of(*odd), why),
               "--null");
      }
    }
    if (form_note && form_two_readings)
      decide(d, "decimal", fmt::format("column `{}` {}", name, *form_note), "--decimal");
    else if (form_note)
      d.notes.push_back(fmt::format("column `{}` {}", name, *form_note));
    d.extra.push_back(ExtraColumn{std::move(name), std::move(ty), form, forms});
  }
  return {};
}

}  // namespace orbel::import::sniff
