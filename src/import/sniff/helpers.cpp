/*
 * Cuts sampled text into records, recognises line shapes such as dictionary edges and DOT
 * openings, and tells missing words, decorated numbers and dates apart in single cells. No state
 * is kept between calls: results come back as return values, in vectors the caller passes in, or
 * as entries in the Dialect's list of decisions. Records, keys and cell values are views into the
 * caller's text, which must outlive them. The dictionary path runs from `is_dict_line` through
 * `dict_line_parts` to `parse_dict`, which finds the ends of literals and nested values with
 * `quoted_end` and `bracket_end`.
 */
#include "import/sniff/helpers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <unordered_set>

#include "core/error.hpp"
#include "import/column_words.hpp"
#include "import/numbers.hpp"
#include "import/quoted_field.hpp"
#include "import/text.hpp"
#include "import/timestamp.hpp"

namespace orbel::import::sniff {

std::size_t first_non_blank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && detail::is_blank_byte(line[i])) ++i;
  return i;
}

bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

// Counts the line feeds before `at`, so the first line is 1. A pointer outside the sample also
// gives 1; `std::less_equal` is used because the built-in comparison gives no dependable order for
// pointers into different buffers.
std::uint64_t line_in(std::string_view sample, char const* at) {
  bool const within = std::less_equal<char const*>{}(sample.data(), at) &&
                      std::less_equal<char const*>{}(at, sample.data() + sample.size());
  return 1 + (within ? static_cast<std::uint64_t>(std::count(sample.data(), at, '\n')) : 0);
}

namespace {

// End of the CSV record that starts at `begin`: the first line feed outside a
// quoted field (a quote opens a field only at its start, after spaces, as in
// `split_fields`), or the end of the text; one pass over the record.
std::size_t record_end(std::string_view text, std::size_t begin, char d) {
  std::size_t const n = text.size();
  std::size_t pos = begin;
  for (;;) {
    pos = field_start(text, pos, d);
    if (pos < n && text[pos] == '"') {
      ++pos;
      for (;;) {
        auto q = text.find('"', pos);
        // An unclosed quote makes the record run to the end of the text.
        if (q == std::string_view::npos) return n;
        // A doubled quote is a literal quote, so the scan stays inside the field and line feeds
        // after it still belong to the record.
        if (q + 1 < n && text[q + 1] == '"') {
          pos = q + 2;
          continue;
        }
        pos = q + 1;
        break;
      }
    }
    while (pos < n && text[pos] != d && text[pos] != '\n') ++pos;
    // The result is the position of the line feed itself, not the one after it; `csv_records`
    // relies on that to look for a carriage return just before it.
    if (pos >= n || text[pos] == '\n') return pos;
    ++pos;
  }
}

}  // namespace

// Each line must be a view into `sample`, in ascending order, as its offset is found by pointer
// subtraction. Only where a line starts matters; its length is ignored, since a quoted field may
// carry the record over several lines.
std::vector<std::string_view> csv_records(std::span<const std::string_view> lines, std::string_view sample, char d) {
  std::vector<std::string_view> records;
  records.reserve(lines.size());
  std::size_t covered = 0;  // lines starting before this lie inside a record
  for (auto line : lines) {
    auto const begin = static_cast<std::size_t>(line.data() - sample.data());
    // In `a,"x\ny"\nb` the lines start at 0, 5 and 8. The first record ends at 7, so the line at 5
    // is skipped as its continuation and the one at 8 starts a new record.
    if (begin < covered) continue;
    std::size_t stop = record_end(sample, begin, d);
    covered = stop;
    if (stop > begin && sample[stop - 1] == '\r') --stop;
    records.push_back(sample.substr(begin, stop - begin));
  }
  return records;
}

namespace {

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

}  // namespace

namespace {

// Never goes below `b`, so an all-blank range comes back empty, which `parse_dict` refuses as a
// missing key or value.
std::size_t trim_end(std::string_view s, std::size_t b, std::size_t e) {
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return e;
}

}  // namespace

namespace {

// Past the closing quote of the string literal opening at s[i]; kNpos when
// it does not close.
std::size_t quoted_end(std::string_view s, std::size_t i) {
  char const q = s[i];
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    // A backslash hides the next byte, so an escaped quote does not close the literal. The other
    // kind of quote inside it is ordinary text.
    if (s[j] == '\\') {
      ++j;
      continue;
    }
    if (s[j] == q) return j + 1;
  }
  return kNpos;
}

}  // namespace

namespace {

// Past the bracket closing the one that opens at s[i] (nesting and string
// literals inside skipped); kNpos when it does not close.
std::size_t bracket_end(std::string_view s, std::size_t i) {
  // One counter serves all three kinds of bracket: over `[(1, 2), 3]` it goes 1, 2, 1, 0, and the
  // result is the position after the last bracket.
  int depth = 0;
  for (std::size_t j = i; j < s.size();) {
    char const c = s[j];
    if (c == '\'' || c == '"') {
      j = quoted_end(s, j);
      if (j == kNpos) return kNpos;
      continue;
    }
    if (c == '[' || c == '(' || c == '{') ++depth;
    if ((c == ']' || c == ')' || c == '}') && --depth == 0) return j + 1;
    ++j;
  }
  return kNpos;
}

}  // namespace

// Reads `{key: value, ...}` in one pass; `text` must start and end with the braces, without blanks
// around them. `{}` and a comma before the closing brace are accepted. On failure `items` may
// still hold the pairs read so far, so use it only when the result is true.
bool parse_dict(std::string_view text, std::vector<DictItem>& items) {
  items.clear();
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
  std::size_t const end = text.size() - 1;
  std::size_t i = skip_blanks(text, 1);
  while (i < end) {
    std::size_t kb = i, ke;
    bool const quoted_key = text[i] == '\'' || text[i] == '"';
    if (quoted_key) {
      ke = quoted_end(text, i);
    } else {
      ke = text.find(':', i);
      if (ke != kNpos) ke = trim_end(text, kb, ke);
    }
    if (ke == kNpos || ke > end || ke == kb) return false;
    // Cuts the quotes off but leaves escapes as written. For `{'w': 1.5}`, `kb` is 1 and `ke` is
    // 4, so the key is the one byte at 2.
    std::string_view const key = quoted_key ? text.substr(kb + 1, ke - kb - 2) : text.substr(kb, ke - kb);
    i = skip_blanks(text, ke);
    if (i >= end || text[i] != ':') return false;
    i = skip_blanks(text, i + 1);
    if (i >= end) return false;
    std::size_t const vb = i;
    char const c = text[i];
    bool const quoted_value = c == '\'' || c == '"';
    std::size_t ve;
    if (quoted_value) ve = quoted_end(text, i);
    else if (c == '[' || c == '(' || c == '{') ve = bracket_end(text, i);
    else ve = trim_end(text, vb, std::min(text.find(',', i), end));
    // `ve > end` catches a nested value that used up the outer brace: in `{'a': {1}` the last
    // brace closes the inner one.
    if (ve == kNpos || ve > end || ve == vb) return false;
    std::string_view value = quoted_value ? text.substr(vb + 1, ve - vb - 2) : text.substr(vb, ve - vb);
    // Only a bare None becomes an empty value; a quoted 'None' stays a string.
    if (!quoted_value && value == "None") value = {};
    items.push_back(DictItem{key, value});
    i = skip_blanks(text, ve);
    if (i == end) break;
    if (text[i] != ',') return false;
    i = skip_blanks(text, i + 1);
  }
  return true;
}

// Splits off two fields at runs of spaces or tabs: `1 2 {'w': 3}` gives `1`, `2` and the
// dictionary. Parts a short line lacks stay empty.
DictLine dict_line_parts(std::string_view line) {
  DictLine out;
  std::size_t i = skip_blanks(line, 0);
  std::size_t b = i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  out.a = line.substr(b, i - b);
  i = skip_blanks(line, i);
  b = i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  out.b = line.substr(b, i - b);
  out.rest = detail::trim_blank(line.substr(i));
  return out;
}

bool is_dict_line(std::string_view line, std::vector<DictItem>& items) {
  auto const parts = dict_line_parts(line);
  // A second field starting with a brace means the dictionary follows a single ID, so the line is
  // no edge. `items` is left untouched unless the checks before `parse_dict` pass.
  return !parts.b.empty() && !parts.b.starts_with('{') && parse_dict(parts.rest, items);
}

bool is_numeric(store::PropType const& t) {
  return t.kind == store::PropKind::I64 || t.kind == store::PropKind::U64 || t.kind == store::PropKind::F64;
}

// A row too short for column `k` gives an empty value, so `out[i]` still belongs to `rows[i]`.
// Clearing first lets callers reuse one buffer for column after column.
void column_values(std::span<const std::vector<std::string_view>> rows, std::size_t k,
                   std::vector<std::string_view>& out) {
  out.clear();
  out.reserve(rows.size());
  for (auto const& row : rows) out.push_back(k < row.size() ? row[k] : std::string_view{});
}

// The first line that is no comment decides, even a blank one. The keyword is matched on a lowered
// copy, but the view returned is of the original line.
std::optional<std::string_view> dot_opening(std::span<const std::string_view> lines) {
  for (auto line : lines) {
    std::string_view t = detail::trim_blank(line);
    if (t.starts_with("//") || t.starts_with("/*") || t.starts_with("*") || t.starts_with('#')) continue;
    std::string lower = detail::ascii_lower(t);
    std::string_view rest = lower;
    if (rest.starts_with("strict ")) rest = detail::trim_blank(rest.substr(7));
    if (rest.starts_with("digraph")) rest.remove_prefix(7);
    else if (rest.starts_with("graph")) rest.remove_prefix(5);
    else return std::nullopt;
    // The keyword must end here, so a column name such as `graph_id` is not taken for an opening.
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t' && rest[0] != '{') return std::nullopt;
    if (rest.find('{') == std::string_view::npos) return std::nullopt;
    return t;
  }
  return std::nullopt;
}

// Both `\"` and `""` count as a quote inside the field. In `"a""b",c` the pair at 2 and 3 is
// skipped and the quote at 5 closes, giving 6.
std::size_t closing_quote_end(std::string_view s, std::size_t i) {
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\' && j + 1 < s.size() && s[j + 1] == '"') {
      ++j;
      continue;
    }
    if (s[j] != '"') continue;
    if (j + 1 < s.size() && s[j + 1] == '"') {
      ++j;
      continue;
    }
    return j + 1;
  }
  return std::string_view::npos;
}

// True when a quote stands where the delimiter `d` does not allow one: unclosed, followed by more
// text as in `"a"b,c`, or inside an unquoted field as in `a"b,c`. `"a,b",c` gives false.
bool quotes_split(std::string_view record, Delimiter d) {
  auto is_sep = [&](char c) { return d == Delimiter::Whitespace ? (c == ' ' || c == '\t') : c == delimiter_byte(d); };
  std::size_t i = 0;
  std::size_t const n = record.size();
  while (i < n) {
    while (i < n && (record[i] == ' ' || (record[i] == '\t' && d != Delimiter::Tab && d != Delimiter::Space))) ++i;
    if (i < n && record[i] == '"') {
      std::size_t const e = closing_quote_end(record, i);
      if (e == std::string_view::npos) return true;
      i = e;
      // Blanks after a closing quote are passed over only where they do not separate fields;
      // otherwise the separator itself would be eaten and the next field's text would look glued
      // to the quote.
      while (i < n && (record[i] == ' ' || (record[i] == '\t' && d != Delimiter::Tab)) && d != Delimiter::Whitespace &&
             d != Delimiter::Space)
        ++i;
      if (i < n && !is_sep(record[i]) && record[i] != '\r') return true;
    } else {
      while (i < n && !is_sep(record[i])) {
        if (record[i] == '"') return true;
        ++i;
      }
    }
    if (i < n) ++i;
  }
  return false;
}

// Matches whole cells exactly and empties the views, not the text behind them. Cells already empty
// are not counted: with `NA` as a null word, `3`, `NA` and an empty cell give 1.
std::size_t blank_missing_words(std::vector<std::string_view>& values, Dialect const& d) {
  std::size_t n = 0;
  for (auto& v : values) {
    if (v.empty() || std::find(d.null_words.begin(), d.null_words.end(), v) == d.null_words.end()) continue;
    v = {};
    ++n;
  }
  return n;
}

std::optional<std::string> decorated_number(std::string_view v, FormSet forms) {
  auto reads = [&](std::string_view t) {
    // Trimming again lets `5 EUR` read as 5, and the check for empty text keeps a lone sign from
    // counting as a number.
    t = detail::trim_unicode(t);
    return !t.empty() && (is_float_like(t) || (forms_reading(t) & forms) != 0);
  };
  std::string_view t = detail::trim_unicode(v);
  if (t.ends_with('%') && reads(t.substr(0, t.size() - 1))) return "a percentage";
  for (std::string_view sign : {"\u20ac", "$", "\u00a3", "\u00a5", "\u20b9", "EUR", "USD", "CHF"}) {
    if (t.starts_with(sign) && reads(t.substr(sign.size()))) return "an amount with its currency sign";
    if (t.ends_with(sign) && reads(t.substr(0, t.size() - sign.size()))) return "an amount with its currency sign";
  }
  if (t.size() > 2 && t.front() == '(' && t.back() == ')' && reads(t.substr(1, t.size() - 2)))
    return "an accounting negative in parentheses";
  if (t.find('_') != std::string_view::npos) {
    std::string joined;
    for (char c : t)
      if (c != '_') joined += c;
    if (reads(joined)) return "digits grouped with `_`";
  }
  // Indian grouping: the last three digits, then groups of two.
  std::string_view digits = t;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (auto dot = digits.find('.'); dot != std::string_view::npos) digits = digits.substr(0, dot);
  // At least two commas are needed, as `1,234` is grouped alike in both styles. `12,34,567` gives
  // groups 2, 2, 3 and matches; `1,234,567` gives 1, 3, 3 and does not.
  if (std::count(digits.begin(), digits.end(), ',') >= 2) {
    std::vector<std::size_t> groups;
    std::size_t from = 0;
    for (std::size_t at; (at = digits.find(',', from)) != std::string_view::npos; from = at + 1)
      groups.push_back(at - from);
    groups.push_back(digits.size() - from);
    bool indian = groups.back() == 3 && groups.front() >= 1 && groups.front() <= 2;
    for (std::size_t i = 1; indian && i + 1 < groups.size(); ++i) indian = groups[i] == 2;
    if (indian && std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || c == ','; }))
      return "digits grouped in the Indian way (a group of three, then groups of two)";
  }
  return std::nullopt;
}

void decide(Dialect& d, std::string kind, std::string text, std::string option) {
  d.decisions.push_back(Decision{std::move(kind), std::move(text), std::move(option)});
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_date_or_time_text(std::string_view v) {
  v = detail::trim_unicode(v);
  // Bare integers go first, so a column of years or IDs is never taken for dates, whatever
  // `parse_timestamp` would make of them.
  if (v.empty() || all_digits(v) || (v.front() == '-' && all_digits(v.substr(1)))) return false;
  if (parse_timestamp(v, "s")) return true;
  // A spreadsheet's date and time of day (`2024-01-05 10:00`, `1/5/2024
  // 10:00`, `05.01.2024 10:00:30`).
  if (auto space = v.find(' '); space != std::string_view::npos && v.find(' ', space + 1) == std::string_view::npos &&
                                space > 0 && space + 1 < v.size()) {
    // Neither half holds a space, so the recursion goes only one level deep. The colon must be in
    // the second half alone, which keeps two dates or two times from passing as one.
    std::string_view const day = v.substr(0, space), time = v.substr(space + 1);
    if (!all_digits(day) && !all_digits(time) && time.find(':') != std::string_view::npos &&
        day.find(':') == std::string_view::npos && is_date_or_time_text(day) && is_date_or_time_text(time))
      return true;
  }
  auto parts = [&](char sep, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t b = 0;
    for (;;) {
      auto e = v.find(sep, b);
      out.push_back(v.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
      if (e == std::string_view::npos) return;
      b = e + 1;
    }
  };
  std::vector<std::string_view> p;
  parts(':', p);
  if ((p.size() == 2 || p.size() == 3) && all_digits(p[0]) && p[0].size() <= 2 && p[1].size() == 2 &&
      all_digits(p[1])) {
    if (p.size() == 2) return true;
    // A fraction is dropped before the check: `10:00:30.5` is judged by `30`.
    std::string_view sec = p[2].substr(0, p[2].find('.'));
    return sec.size() == 2 && all_digits(sec);
  }
  for (char sep : {'.', '/', '-'}) {
    parts(sep, p);
    if (p.size() != 3 || !std::all_of(p.begin(), p.end(), all_digits)) continue;
    // Only a four-digit year at either end makes a date, so `05.01.2024` passes and a version such
    // as `1.2.3` does not. Each separator is tried alone, so mixed ones fail.
    bool const year_last = p[2].size() == 4 && p[0].size() <= 2 && p[1].size() <= 2;
    bool const year_first = p[0].size() == 4 && p[1].size() <= 2 && p[2].size() <= 2;
    if (year_last || year_first) return true;
  }
  return false;
}

// Gives nothing alike for no header, a column past its end and an empty name, so callers need only
// one check.
std::optional<std::string> header_name(Dialect const& d, std::size_t k) {
  if (!d.header || k >= d.header->size()) return std::nullopt;
  std::string name = column_name((*d.header)[k]);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace orbel::import::sniff
