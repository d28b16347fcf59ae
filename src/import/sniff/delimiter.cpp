// The delimiter: Excel's `sep=` line, the delimiter the sample's records
// support best (or the one given), and the width it gives.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "import/numbers.hpp"
#include "import/sniff/state.hpp"
#include "import/text.hpp"

namespace orbel::import::sniff {

namespace {

// The modal field count when most lines split into the modal number (>= 2)
// of fields.
std::optional<std::size_t> width_test(std::span<const std::string_view> lines, Delimiter d) {
  std::map<std::size_t, std::size_t> tally;
  std::vector<std::string_view> fields;
  std::optional<std::size_t> first_count;
  for (auto line : lines) {
    split_fields(line, d, fields);
    ++tally[fields.size()];
    if (!first_count) first_count = fields.size();
  }
  std::size_t m = lines.size();
  std::size_t ones = 0;
  if (auto it = tally.find(1); it != tally.end()) {
    ones = it->second;
    tally.erase(it);
  }
  if (tally.empty()) return std::nullopt;
  std::size_t mode = 0, f = 0;
  for (auto [count, n] : tally) {
    if (n >= f) {  // ascending keys: a tie goes to the larger count
      mode = count;
      f = n;
    }
  }
  std::size_t r = m - ones;
  // R's write.table names every column but its row names: a first line one
  // field short is a header, not a line of another width.
  if (mode >= 3 && first_count && *first_count + 1 == mode && r > 1) {
    --r;
    --m;
  }
  if (mode >= 2 && 4 * r >= 3 * m && 10 * f >= 9 * r) return mode;
  return std::nullopt;
}

// Whether single spaces read some record otherwise than runs of white
// space do: an empty field after the first (a missing value between two
// spaces; an empty first one is pandas' index header, which runs read
// too), a tab inside a field, or a quoted line break.
bool space_reads_apart(std::span<const std::string_view> records) {
  std::vector<std::string_view> fields;
  for (auto record : records) {
    if (record.find('\n') != std::string_view::npos) return true;
    split_fields(record, Delimiter::Space, fields);
    for (std::size_t k = 0; k < fields.size(); ++k)
      if ((k > 0 && fields[k].empty()) || fields[k].find('\t') != std::string_view::npos) return true;
  }
  return false;
}

// Why splitting `lines` on `d` fails the width test, naming the line that
// shows it: where most lines split into one count of two or more fields, the
// first of another count (a first line one short that begins with the
// separator is pandas' index header, not the fault); else the first line of
// one field; else the first of another count than the first line's.
struct SplitFault {
  std::string clause;
  bool one_field = false;  // the line named holds one field
};

SplitFault split_fault(std::span<const std::string_view> lines, Delimiter d, std::string_view sample) {
  std::vector<std::string_view> fields;
  std::vector<std::size_t> counts;
  std::map<std::size_t, std::size_t> tally;
  for (auto line : lines) {
    split_fields(line, d, fields);
    counts.push_back(fields.size());
    ++tally[fields.size()];
  }
  bool const white = d == Delimiter::Whitespace || d == Delimiter::Space;
  std::string const on = d == Delimiter::Space        ? std::string("single spaces")
                         : d == Delimiter::Whitespace ? std::string("white space")
                                                      : std::string(delimiter_name(d));
  auto fields_of = [](std::size_t k) { return fmt::format("{} field{}", k, k == 1 ? "" : "s"); };
  auto const mode = std::max_element(tally.begin(), tally.end(),
                                     [](auto const& a, auto const& b) { return a.second < b.second; });
  if (mode != tally.end() && mode->first >= 2 && 2 * mode->second >= lines.size()) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bool const unnamed_first = i == 0 && white && lines[i].starts_with(' ') && counts[i] + 1 == mode->first;
      if (counts[i] == mode->first || unnamed_first) continue;
      return {fmt::format("line {}: {} on {} where most lines have {}", line_in(sample, lines[i].data()),
                          fields_of(counts[i]), on, mode->first)};
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (counts[i] < 2)
      return {fmt::format("line {} (`{}`) holds one field", line_in(sample, lines[i].data()),
                          core::lossy_utf8(detail::trim_blank(lines[i]).substr(0, 60))),
              true};
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (counts[i] != counts[0])
      return {fmt::format("line {}: {} on {} where line {} has {}", line_in(sample, lines[i].data()),
                          fields_of(counts[i]), on, line_in(sample, lines[0].data()), counts[0])};
  // Not reached for lines the width test refused: they hold one field, or
  // counts that differ.
  return {fmt::format("line {}: {} on {}", lines.empty() ? 1 : line_in(sample, lines[0].data()),
                      fields_of(counts.empty() ? 0 : counts[0]), on)};
}

// The refusal of a sample no delimiter splits, from its fault.
std::string no_delimiter_refusal(SplitFault const& fault) {
  constexpr std::string_view kTried = "no delimiter (tab, comma, semicolon, pipe or spaces)";
  if (fault.one_field) return fmt::format("{} splits the lines into at least two columns: {}", kTried, fault.clause);
  return fmt::format("{}; {} splits every line alike", fault.clause, kTried);
}

// Whether every comma outside quotes stands between two digits, and there
// is one.
bool commas_between_digits(std::span<const std::string_view> lines) {
  bool any = false;
  for (auto line : lines) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (quoted || line[i] != ',') continue;
      auto digit = [&](std::size_t k) { return k < line.size() && line[k] >= '0' && line[k] <= '9'; };
      if (i == 0 || !digit(i - 1) || !digit(i + 1)) return false;
      any = true;
    }
  }
  return any;
}

}  // namespace

// Excel's first line `sep=;` names the delimiter.
std::expected<void, std::string> read_excel_sep(SniffState& s) {
  Dialect& d = s.d;
  auto& data = s.data;
  auto& forced = s.forced;
  forced = s.options.delimiter;
  // Only the line end is cut from it: `sep=` and a tab is the tab.
  auto sep_line = [](std::string_view l) {
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n' || l.back() == ' ')) l.remove_suffix(1);
    while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
    return l.size() == 5 && l[4] == '\t' ? l : detail::trim_blank(l);
  };
  if (auto first = sep_line(data.front()); first.size() == 5 && first.starts_with("sep=") && data.size() > 1) {
    static constexpr std::pair<char, Delimiter> kNamed[] = {
        {',', Delimiter::Comma}, {';', Delimiter::Semicolon}, {'\t', Delimiter::Tab}, {'|', Delimiter::Pipe}};
    for (auto [c, named] : kNamed) {
      if (first[4] != c) continue;
      if (!forced) forced = named;
      data.erase(data.begin());
      d.skip_lines += 1;
      d.notes.push_back(fmt::format("the first line `{}` names the delimiter, as Excel writes it",
                                    c == '\t' ? std::string("sep=<tab>") : std::string(first)));
      break;
    }
  }
  return {};
}

std::span<const std::string_view> records_of(SniffState& s, Delimiter cand) {
  if (!s.any_quote || cand == Delimiter::Whitespace) return s.data;
  s.records = csv_records(s.data, s.sample, delimiter_byte(cand));
  return s.records;
}

namespace {

// What a delimiter makes of the sample's records: the width, how many
// records have it, how many it splits inside a quote, and whether every
// field with a comma is a number with a decimal comma.
struct Candidate {
  Delimiter delimiter;
  std::size_t width, exact, broken, lines;
  bool numbers_keep_commas;
};

std::optional<Candidate> score(SniffState const& s, Delimiter cand, std::span<const std::string_view> tested) {
  std::vector<std::string_view> fields;
  bool const any_quote = s.any_quote;
  auto const w = width_test(tested, cand);
  if (!w) return std::nullopt;
  Candidate c{cand, *w, 0, 0, tested.size(), true};
  bool any_comma = false;
  for (auto line : tested) {
    split_fields(line, cand, fields);
    if (fields.size() == *w) ++c.exact;
    if (any_quote && quotes_split(line, cand)) ++c.broken;
    if (cand == Delimiter::Comma) continue;
    for (auto f : fields) {
      if (f.find(',') == std::string_view::npos) continue;
      any_comma = true;
      FormSet const forms = forms_reading(f);
      if (!best_form(forms, DecimalMark::Comma) || best_form(forms, DecimalMark::Point)) c.numbers_keep_commas = false;
    }
  }
  c.numbers_keep_commas = c.numbers_keep_commas && any_comma;
  return c;
}

// Single spaces read a file of white space that runs of it do not (or read
// worse): pandas' `sep=' '` writes a missing value as nothing between two
// spaces (`12 13 ` at the end of a row), leaves a tab in a text unquoted and
// quotes a line break. Only where some record shows one of these, and the
// single spaces split more records to one width or break fewer quotes: a
// file aligned in columns splits no better by them.
std::optional<Candidate> single_spaces(SniffState& s, std::optional<Candidate> const& white) {
  auto const tested = test_part(records_of(s, Delimiter::Space));
  if (!space_reads_apart(tested)) return std::nullopt;
  auto const space = score(s, Delimiter::Space, tested);
  if (!space || (white && !(space->broken < white->broken ||
                            (space->broken == white->broken && space->exact > white->exact))))
    return std::nullopt;
  return space;
}

// What the file's own shape reads it as; its guesses go to `ledger`.
std::expected<Candidate, std::string> detect(SniffState& s, Dialect& ledger) {
  auto const& data = s.data;
  auto const& options = s.options;
  bool const any_quote = s.any_quote;
  std::string_view const sample = s.sample;
  std::vector<std::string_view> fields;
  // Of the delimiters that pass the width test, the one the whole sample
  // supports: first the one that splits no quoted field apart (R's
  // space-separated `"a" "b" 1,5` passes under comma too, every quote then
  // inside a field), then the one under which the most lines (the header
  // and one-field lines included) have the modal width: a European
  // spreadsheet's `source;target;weight` over rows `a;b;4,85` passes under
  // comma too (two fields a row, the header one field), and only the
  // semicolon gives header and rows one width. A tie keeps the order
  // below. A comma that stands between digits wherever it stands is a
  // decimal comma when another delimiter leaves every such comma inside a
  // number (`a;b;1,5`, `a b 1,5`).
  std::vector<Candidate> passing;
  for (Delimiter cand : {Delimiter::Tab, Delimiter::Comma, Delimiter::Semicolon, Delimiter::Pipe,
                         Delimiter::Whitespace}) {
    char byte = delimiter_byte(cand);
    auto const candidate = any_quote ? records_of(s, cand) : std::span<const std::string_view>(data);
    auto const tested = test_part(candidate);
    std::size_t with = 0;
    for (auto line : tested)
      if (line.find(byte) != std::string_view::npos ||
          (cand == Delimiter::Whitespace && line.find('\t') != std::string_view::npos))
        ++with;
    if (2 * with < tested.size()) continue;
    if (auto c = score(s, cand, tested)) passing.push_back(*c);
  }
  std::optional<Candidate> pick;
  for (auto const& c : passing) {
    if (c.delimiter == Delimiter::Whitespace && !any_quote && pick) continue;  // spaces only as the last resort
    bool const wins = !pick || c.broken < pick->broken ||
                      (c.broken == pick->broken && (c.exact > pick->exact ||
                                                    (c.exact == pick->exact && pick->delimiter == Delimiter::Comma &&
                                                     c.numbers_keep_commas)));
    if (wins) pick = c;
  }
  // Semicolon and comma may split every line alike, headerless rows with
  // a comma inside a text or number field (`a;b;1,5;Müller, Hans`,
  // `a;b;€ 5,00`): the semicolon that gives the more columns leaves each
  // comma inside a value, where the comma would leave semicolons inside
  // fields. Said, as the file does not force it.
  if (pick && pick->delimiter == Delimiter::Comma) {
    for (auto const& c : passing) {
      if (c.delimiter != Delimiter::Semicolon || c.broken > pick->broken || c.exact < pick->exact ||
          c.width < pick->width || 10 * c.exact < 9 * c.lines)
        continue;
      // As many columns either way (`a;b;1,23,456.78`): the semicolon
      // only where each comma stands inside a number or after a word.
      std::string_view inside;
      bool values_keep_commas = true;
      for (auto line : test_part(any_quote ? records_of(s, c.delimiter) : std::span<const std::string_view>(data))) {
        split_fields(line, c.delimiter, fields);
        for (auto f : fields) {
          if (f.find(',') == std::string_view::npos) continue;
          if (inside.empty()) inside = f;
          bool const number = (forms_reading(detail::trim_unicode(f)) & options.number_forms) != 0 ||
                              decorated_number(f, options.number_forms).has_value();
          if (!number && f.find(", ") == std::string_view::npos) values_keep_commas = false;
        }
      }
      if (c.width == pick->width && !values_keep_commas) continue;
      decide(ledger, "delimiter",
             fmt::format("semicolon and comma both split the lines alike; semicolon is taken, as it {} and "
                         "leaves each comma inside a value (`{}`); pass --delimiter comma to split on commas",
                         c.width > pick->width ? fmt::format("gives {} columns to comma's {}", c.width, pick->width)
                                               : fmt::format("gives as many columns ({})", c.width),
                         core::lossy_utf8(inside)),
             "--delimiter");
      pick = c;
      break;
    }
  }
  if (pick && pick->delimiter == Delimiter::Comma && commas_between_digits(test_part(data))) {
    for (auto const& c : passing)
      if (c.delimiter != Delimiter::Comma && c.broken == 0 && c.numbers_keep_commas && 10 * c.exact >= 9 * c.lines) {
        pick = c;
        break;
      }
  }
  if (!pick || pick->delimiter == Delimiter::Whitespace)
    if (auto space = single_spaces(s, pick)) pick = space;
  if (pick) return *pick;
  // White space as the last resort, whatever share of lines holds it.
  if (auto white = score(s, Delimiter::Whitespace, test_part(data))) return *white;
  return std::unexpected(no_delimiter_refusal(split_fault(test_part(data), Delimiter::Whitespace, sample)));
}

}  // namespace

std::expected<std::pair<Delimiter, std::size_t>, std::string> detect_delimiter(SniffState& s, Dialect& ledger) {
  auto const c = detect(s, ledger);
  if (!c) return std::unexpected(c.error());
  return std::pair{c->delimiter, c->width};
}

std::expected<void, std::string> choose_delimiter(SniffState& s) {
  Dialect& d = s.d;
  auto const& data = s.data;
  auto const& forced = s.forced;
  std::string_view const sample = s.sample;
  // Quoted fields may span lines, so with a quote in the data the lines are
  // taken as the records of each delimiter tried; without one (the usual
  // case) records are lines.
  s.any_quote = std::any_of(data.begin(), data.end(),
                            [](std::string_view l) { return l.find('"') != std::string_view::npos; });
  auto& chosen = s.chosen;
  if (d.dict_form) {
    chosen = data;
  } else {
    std::optional<Candidate> pick;
    if (forced) {
      pick = score(s, *forced, test_part(records_of(s, *forced)));
      if (!pick) {
        auto const fault = split_fault(test_part(records_of(s, *forced)), *forced, sample);
        return std::unexpected(fmt::format("splitting on {} does not give {}: {}", delimiter_name(*forced),
                                           fault.one_field ? "at least two columns on most lines"
                                                           : "most lines one width",
                                           fault.clause));
      }
    } else {
      auto detected = detect(s, d);
      if (!detected) return std::unexpected(std::move(detected).error());
      pick = *detected;
    }
    if (s.options.delimiter) match_delimiter_option(s, pick->width);
    d.delimiter = pick->delimiter;
    d.width = pick->width;
    chosen = s.any_quote ? records_of(s, pick->delimiter) : std::span<const std::string_view>(data);
  }
  return {};
}

// White space whose every record the single spaces read alike: the rows past
// the sample decide between the two readings (see `single_spaced`). A first
// record that begins with a space is pandas' index header, which both read
// as the same names.
std::expected<void, std::string> compare_space_readings(SniffState& s) {
  Dialect& d = s.d;
  auto const& options = s.options;
  auto const& chosen = s.chosen;
  if (d.delimiter == Delimiter::Space && !options.delimiter)
    d.notes.push_back("single spaces separate the fields, as pandas' to_csv(sep=' ') writes them: two in a row hold an "
                      "empty field, a missing value, and a tab is part of a field");
  if (d.delimiter == Delimiter::Whitespace && !options.delimiter && !d.dict_form && !chosen.empty()) {
    std::vector<std::string_view> runs, singles;
    // Judged over the lines the delimiter was chosen from: a row past them
    // that the two readings split apart is the reader's to decide, row by
    // row, wherever it lies.
    auto const tested = test_part(chosen);
    d.single_spaced = true;
    for (std::size_t i = 0; i < tested.size() && d.single_spaced; ++i) {
      split_fields(tested[i], Delimiter::Whitespace, runs);
      split_fields(tested[i], Delimiter::Space, singles);
      std::span<const std::string_view> read(singles);
      if (i == 0 && !read.empty() && read.front().empty()) read = read.subspan(1);
      d.single_spaced = std::ranges::equal(read, runs);
    }
  }
  return {};
}

std::expected<void, std::string> check_width(SniffState& s) {
  Dialect& d = s.d;
  auto const test_lines = test_part(s.chosen);
  // Whitespace-separated lines may quote text too (R's write.table); such a
  // field must close on its line.
  d.quoted = std::any_of(test_lines.begin(), test_lines.end(),
                         [](std::string_view l) { return l.find('"') != std::string_view::npos; });

  if (d.width > kMaxEdgeListColumns)
    return std::unexpected(fmt::format(
        "splitting on {} gives {} columns (from line {}), which makes it a matrix or a wide table, not an edge list",
        delimiter_name(d.delimiter), d.width, line_in(s.sample, test_lines.front().data())));
  return {};
}

}  // namespace orbel::import::sniff
