#pragma once
// Text tests and column readings the sniffer's stages share. Private to the
// import module.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/dialect.hpp"
#include "import/quoted_field.hpp"
#include "import/text.hpp"

namespace orbel::import::sniff {

inline constexpr std::size_t kMaxSampleForCut = 67'108'863;

inline constexpr std::size_t kMaxLines = 20'000;

// Lines that begin with a comment byte read beside them: far more than any
// heading, and a bound on a file of nothing else.
inline constexpr std::size_t kMaxRemarkLines = 1'000'000;

inline constexpr std::size_t kMaxTestLines = 2'000;

inline constexpr std::size_t kMaxHeaderComments = 200;

// The words before kNumberOnlyWords stand for a missing value in any
// column; Stata's `.`, a questionnaire's `?` and the spreadsheet error
// words only among numbers, as they are tokens a text ID may be (a word
// graph's `.`).
inline constexpr std::string_view kMissingWords[] = {
    "NA",   "N/A", "n/a",  "#N/A", "#N/A N/A", "#NA", "#NV",  "<NA>",    "NaN",    "nan",   "-NaN",   "-nan",
    "NULL", "null", "Null", "None", "nil",      "-",   "\\N", ".",       "?",      "#VALUE!", "#DIV/0!", "#REF!",
    "#NAME?", "#NUM!", "#NULL!", "#SPILL!", "#CALC!", "#FIELD!", "#GETTING_DATA", "#BLOCKED!", "#CONNECT!",
    "#BUSY!", "#UNKNOWN!", "#PYTHON!"};

inline constexpr std::size_t kNumberOnlyWords = 19;

static_assert(kMissingWords[kNumberOnlyWords] == ".", "the words missing among numbers only begin at `.`");

std::size_t first_non_blank(std::string_view line);

bool contains(std::string_view s, std::string_view needle);

// The 1-based number of the line at `at` in `sample`; 1 where `at` lies
// outside it.
std::uint64_t line_in(std::string_view sample, char const* at);

// The CSV records of the data lines under delimiter `d`: a quoted field may
// hold line breaks, so a record runs on through the next lines of the sample
// (blank and comment-like lines included) until its quote closes or the
// sample ends. The lines are slices of `sample` in order.
std::vector<std::string_view> csv_records(std::span<const std::string_view> lines, std::string_view sample, char d);

inline constexpr std::size_t kNpos = std::string_view::npos;

struct DictItem {
  std::string_view key;
  std::string_view value;  // empty for None
};

struct DictLine {
  std::string_view a, b, rest;  // the two IDs and what follows them, trimmed
};

DictLine dict_line_parts(std::string_view line);

bool is_dict_line(std::string_view line, std::vector<DictItem>& items);

inline constexpr std::size_t kMaxEdgeListColumns = 256;

bool is_numeric(store::PropType const& t);

void column_values(std::span<const std::vector<std::string_view>> rows, std::size_t k,
                   std::vector<std::string_view>& out);

// The first line of a file in the DOT language: `[strict] (graph|digraph)
// [ID] {`, after blank and comment lines.
std::optional<std::string_view> dot_opening(std::span<const std::string_view> lines);

// Whether splitting the record on `d` leaves a quote inside a field: one
// that does not open it, or text after the quote that closes it.
bool quotes_split(std::string_view record, Delimiter d);

// Empties the values that are missing-value words; how many were.
std::size_t blank_missing_words(std::vector<std::string_view>& values, Dialect const& d);

// Why a value that reads as no number is one in a written form the import
// does not read: a percentage (`12,5 %`), an amount with its currency sign
// (`€ 5,00`, `$1,234.50`), an accounting negative (`(1,234.56)`), digits
// grouped with `_` (`1_000`) or in the Indian way (`1,23,456.78`).
std::optional<std::string> decorated_number(std::string_view v, FormSet forms);

void decide(Dialect& d, std::string kind, std::string text, std::string option);

bool all_digits(std::string_view s);

// A date or a time as tables write them: what the timestamp parser takes
// (ISO dates and date-times) other than a bare integer, a time of day
// `H:MM[:SS[.f]]`, or a day `D.M.YYYY`, `M/D/YYYY`, `YYYY/M/D` (any of . / -).
bool is_date_or_time_text(std::string_view v);

// The bytes of `s` from `q` on, as quote_after_blanks_opens reads them.
inline auto text_after(std::string_view s, std::size_t q) {
  return [s, q](std::size_t k) { return q + k < s.size() ? static_cast<int>(static_cast<unsigned char>(s[q + k])) : -1; };
}

// Where the field that begins at `pos` starts: past its leading blanks (a
// space, or a tab where tabs do not delimit) when a quote there opens a
// quoted field, else `pos`. Under a single space a space before a quote ends
// an empty field, so nothing is skipped.
inline std::size_t field_start(std::string_view s, std::size_t pos, char d) {
  if (d == ' ') return pos;
  std::size_t q = pos;
  while (q < s.size() && (s[q] == ' ' || (s[q] == '\t' && d != '\t'))) ++q;
  if (q > pos && q < s.size() && s[q] == '"' && quote_after_blanks_opens(text_after(s, q), d)) return q;
  return pos;
}

// The items of a dict literal "{...}" of keys and scalar (or bracketed)
// values; false when the text is not one.
bool parse_dict(std::string_view text, std::vector<DictItem>& items);

// Past the closing quote of the quoted field opening at s[i] (a doubled
// quote, or a backslash before one as R escapes it, stays inside); npos
// when it does not close.
std::size_t closing_quote_end(std::string_view s, std::size_t i);

// The first kMaxTestLines of `all`, on which the width tests run.
inline std::span<const std::string_view> test_part(std::span<const std::string_view> all) {
  return all.first(std::min(all.size(), kMaxTestLines));
}

// A column's name as the header gives it, or none.
std::optional<std::string> header_name(Dialect const& d, std::size_t k);

// The sample's first kMaxLines lines that hold a value. Blank lines and
// lines of nothing but delimiters (the `,,` rows a spreadsheet leaves under
// its table, which the readers take as blank) are passed over, so that a
// run of them neither fills the sample before the rows below nor counts as
// lines of some width.
class SampleLines {
 public:
  explicit SampleLines(std::string_view sample) : reader_(sample) {}
  std::optional<std::string_view> next() {
    while (given_ < kMaxLines && remarks_ < kMaxRemarkLines) {
      auto line = reader_.next();
      if (!line) return std::nullopt;
      if (line->find_first_not_of(" \t\r,;|") == std::string_view::npos) {
        delimiters_only_ += is_blank_line(*line) ? 0 : 1;
        continue;
      }
      // A line that may be a comment does not fill the sample: a head of
      // more comment lines than the sample holds still leaves the data
      // lines below it in.
      std::size_t const at = line->find_first_not_of(" \t");
      if ((*line)[at] == '#' || (*line)[at] == '%') ++remarks_;
      else ++given_;
      return line;
    }
    return std::nullopt;
  }
  // Lines passed over that held delimiters.
  std::size_t delimiters_only() const { return delimiters_only_; }

 private:
  LineReader reader_;
  std::size_t given_ = 0, remarks_ = 0, delimiters_only_ = 0;
};

// The split that makes a comment-byte line data: the delimiter and field
// count of the data lines, with the comment byte joined to the text after it
// (`#python`, where a comment reads `# python`).
struct CommentShape {
  Delimiter delimiter;
  std::size_t width;
  char byte = '#';  // a comment byte even where most lines start with it
  bool fits(std::string_view line) const {
    std::size_t const at = first_non_blank(line);
    if (at + 1 >= line.size() || detail::is_blank_byte(line[at + 1])) return false;
    thread_local std::vector<std::string_view> fields;
    split_fields(line, delimiter, fields);
    return fields.size() == width;
  }
};


// The comment-byte lines of the sample's first lines that have the data's

}  // namespace orbel::import::sniff
