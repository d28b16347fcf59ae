// The header: whether the first row (or the comment right above it) names
// the columns, by named rules over the names and the writers' exact shapes.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"
#include "import/column_words.hpp"
#include "import/numbers.hpp"
#include "import/sniff/state.hpp"
#include "import/text.hpp"

namespace orbel::import::sniff {

namespace {

// Whether a column's values (missing-value words aside) are numbers in a
// form the options allow.
bool numeric_column(std::span<const std::string_view> column, Dialect const& d) {
  std::vector<std::string_view> present(column.begin(), column.end());
  blank_missing_words(present, d);
  return is_numeric(infer_column_type(present)) || column_numbers(present, d.number_forms).forms != 0;
}

// Whether a cell is a word: no number in a form the options allow, no date
// or time, no missing-value word.
bool is_word_cell(std::string_view c, Dialect const& d) {
  return !c.empty() && !is_missing_value(c, d) && !is_float_like(c) && (forms_reading(c) & d.number_forms) == 0 &&
         !is_date_or_time_text(c);
}

// pandas names the columns of a frame built without names by position,
// 0, 1, ..., and to_csv writes them, after the index's empty cell where it
// writes the index: `,0,1` or `0,1`. How many cells lead the names (1 for
// the index's), or none when the row is not of that shape.
std::optional<std::size_t> pandas_position_names(std::span<const std::string_view> first) {
  std::size_t const lead = !first.empty() && detail::trim_blank(first[0]).empty() ? 1 : 0;
  if (first.size() < lead + 2) return std::nullopt;
  for (std::size_t k = lead; k < first.size(); ++k)
    if (detail::trim_blank(first[k]) != std::to_string(k - lead)) return std::nullopt;
  return lead;
}

// The comment right above the first row as numpy's savetxt writes a
// header (`# ` and the names), split into as many fields as the rows hold,
// each a word and none twice; whether it names the columns the header
// rules judge. A direction heading (`# Directed graph`) is none.
std::optional<std::vector<std::string_view>> header_comment_above(std::string_view sample, std::string_view first_row,
                                                                  Dialect const& d) {
  if (std::less<char const*>{}(first_row.data(), sample.data()) ||
      std::less<char const*>{}(sample.data() + sample.size(), first_row.data()))
    return std::nullopt;
  auto const at = static_cast<std::size_t>(first_row.data() - sample.data());
  if (at == 0 || sample[at - 1] != '\n') return std::nullopt;
  std::size_t const begin = at == 1 ? 0 : sample.rfind('\n', at - 2) + 1;  // npos + 1 is 0
  std::string_view line = sample.substr(begin, at - 1 - begin);
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = detail::trim_blank(line);
  if (!line.starts_with("# ")) return std::nullopt;
  std::string_view const text = detail::trim_blank(line.substr(1));
  std::string const lowered = detail::ascii_lower(text);
  if (lowered.starts_with("directed") || lowered.starts_with("undirected")) return std::nullopt;
  std::vector<std::string_view> fields;
  split_fields(text, d.delimiter, fields);
  if (fields.size() != d.width) return std::nullopt;
  std::unordered_set<std::string_view> seen;
  for (auto f : fields)
    if (!is_word_cell(f, d) || !seen.insert(f).second) return std::nullopt;
  return fields;
}

}  // namespace

// alone (an empty query's export) is still a header.
HeaderFinding find_header(std::span<const std::vector<std::string_view>> rows, Dialect const& d) {
  HeaderFinding out;
  if (rows.empty()) return out;
  std::vector<std::string_view> values;
  auto const& first = rows.front();
  std::span<const std::vector<std::string_view>> rest = rows.subspan(1);
  std::size_t cols = rest.empty() ? 0 : std::min(d.width, first.size());
  // A missing-value word (`"a","b",NA` as R writes a headerless table) is
  // a value of its column, never a name: no evidence of a header.
  for (std::size_t k = 0; k < cols; ++k) {
    if (is_missing_value(first[k], d)) continue;
    column_values(rest, k, values);
    if (numeric_column(values, d) && !is_float_like(first[k]) && (forms_reading(first[k]) & d.number_forms) == 0)
      return HeaderFinding{HeaderRule::WordOverNumbers};
  }
  for (std::size_t k = 0; k < cols; ++k) {
    if (is_missing_value(first[k], d) || is_date_or_time_text(first[k])) continue;
    column_values(rest, k, values);
    if (std::any_of(values.begin(), values.end(), [](std::string_view v) { return !v.empty(); }) &&
        std::all_of(values.begin(), values.end(), [](std::string_view v) { return v.empty() || is_date_or_time_text(v); }))
      return HeaderFinding{HeaderRule::WordOverDates};
  }
  bool names = first.size() >= 2 && is_endpoint_name(first[0]) && is_endpoint_name(first[1]);
  // A source and a target name wherever they stand (`label,source,target`).
  if (!names) {
    bool source = false, target = false, head = false, tail = false;
    for (auto cell : first) {
      EndpointEnd const e = endpoint_end(cell);
      source = source || e == EndpointEnd::Source;
      target = target || e == EndpointEnd::Target;
      std::string const word = detail::ascii_lower(column_name(cell));
      head = head || word == "head";
      tail = tail || word == "tail";
    }
    names = (source && target) || (head && tail);
  }
  // pandas' to_csv leaves its index column unnamed.
  if (!names && first.size() >= 3 && detail::trim_unicode(first[0]).empty())
    names = is_endpoint_name(first[1]) && is_endpoint_name(first[2]);
  if (names) return HeaderFinding{HeaderRule::EndpointNames};
  if (auto const lead = pandas_position_names(first); lead && d.delimiter != Delimiter::Whitespace) {
    // After the index's empty cell no edge list has that row. Without it,
    // `0,1` is as well the edge from node 0 to node 1 of an integer edge
    // list: a header only where the endpoints below are not integers.
    bool text_ids = false;
    for (auto const& row : rest)
      for (std::size_t k = *lead; k < *lead + 2 && k < row.size(); ++k)
        text_ids = text_ids || (!is_missing_value(row[k], d) && !canonical_int(row[k]));
    if (*lead == 1 || text_ids) return HeaderFinding{HeaderRule::PandasPositions};
    out.positions_kept = !rest.empty();
    return out;
  }
  return out;
}

std::expected<void, std::string> find_header_row(SniffState& s) {
  Dialect& d = s.d;
  auto const& options = s.options;
  auto const& rows = s.rows;
  auto const& chosen = s.chosen;
  std::string_view const sample = s.sample;
  bool& has_header = s.has_header;
  HeaderFinding found;
  if (options.header == HeaderOption::Yes) {
    has_header = true;
  } else if (options.header == HeaderOption::Detect && !d.dict_form) {
    found = find_header(rows, d);
    has_header = found.header();
  }
  // numpy's savetxt writes its header as a comment (`# a b c`) right above
  // the rows: a comment line there whose words split into the rows' fields
  // is the header, no line of the data.
  std::optional<std::vector<std::string>> comment_header;
  if (options.header == HeaderOption::Detect && !has_header && !d.dict_form && !rows.empty() &&
      d.comments.find('#') != std::string::npos) {
    if (auto fields = header_comment_above(sample, chosen.front(), d)) {
      std::vector<std::vector<std::string_view>> above{std::move(*fields)};
      above.insert(above.end(), rows.begin(), rows.end());
      if (find_header(above, d).header()) {
        comment_header.emplace();
        for (auto f : above.front()) comment_header->emplace_back(detail::trim_unicode(core::lossy_utf8(f)));
      }
    }
  }
  if (options.header == HeaderOption::Detect && rows.size() >= 2 && !d.dict_form) {
    auto const& first = rows.front();
    auto shown_line = [&] { return core::lossy_utf8(detail::trim_blank(chosen.front()).substr(0, 80)); };
    char const* why = nullptr;
    switch (found.rule) {
      case HeaderRule::EndpointNames: why = "its words name the endpoint columns"; break;
      case HeaderRule::PandasPositions:
        why = "it is 0, 1, ..., the names pandas gives the columns of a frame built without names";
        break;
      default: break;
    }
    if (why) {
      decide(d, "header",
             fmt::format("the first line `{}` is taken as the header, as {} (no column of numbers below it shows "
                         "it); pass --no-header to read it as an edge",
                         shown_line(), why),
             "--no-header");
    } else if (found.positions_kept) {
      decide(d, "header",
             fmt::format("the first line `{}` is read as an edge, though it is 0, 1, ..., the names pandas gives the "
                         "columns of a frame built without names: the IDs below are integers too; pass --header if "
                         "it names the columns",
                         shown_line()),
             "--header");
    } else if (!has_header && !comment_header && first.size() >= 2 && first.size() == d.width) {
      // A first line of words only may be a header of names the rules do
      // not know (`child,parent`); it is read as the edge it equally is, and
      // said whatever the rows below hold, so that the list of decisions
      // does not depend on which edge the file lists first.
      bool const words = std::all_of(first.begin(), first.end(), [&](std::string_view c) { return is_word_cell(c, d); });
      if (words)
        decide(d, "header",
               fmt::format("line {} `{}` is read as an edge, as its words name no column this reader knows; pass "
                           "--header if it names the columns",
                           line_in(sample, chosen.front().data()), shown_line()),
               "--header");
    }
  }
  if (comment_header)
    decide(d, "header",
           fmt::format("the comment right above the first line names its {} columns (`{}`), as numpy's savetxt "
                       "writes a header, so it is the header; pass --no-header to leave it a comment",
                       comment_header->size(), fmt::join(*comment_header, "`, `")),
           "--no-header");
  // The comment above the first row, or the first row.
  s.header_line = line_in(sample, chosen.front().data()) - (comment_header ? 1 : 0);
  auto& body = s.body;
  body = rows;
  if (comment_header) {
    d.header = std::move(comment_header);
    d.header_in_comment = true;
  } else if (has_header) {
    std::vector<std::string> cells;
    for (auto cell : rows.front()) cells.emplace_back(detail::trim_unicode(core::lossy_utf8(cell)));
    d.header = std::move(cells);
    body = body.subspan(1);
    // Lines that only repeat the header (`cat` of two empty exports) are no
    // data rows either.
    bool const only_repeats = std::all_of(body.begin(), body.end(), [&](std::vector<std::string_view> const& row) {
      return detail::same_fields_but_bom(row, rows.front());
    });
    if (body.empty() || only_repeats) {
      // Refused as a file read, not as one of no known shape: the header
      // stands, only no edge follows it (an empty query's export).
      char const* const at = chosen.front().data();
      bool const within = std::less_equal<char const*>{}(sample.data(), at) &&
                          std::less_equal<char const*>{}(at, sample.data() + sample.size());
      std::uint64_t const line =
          1 + (within ? static_cast<std::uint64_t>(std::count(sample.data(), at, '\n')) : d.skip_lines);
      return std::unexpected(fmt::format("line {}: the file has a header row (`{}`) but no data rows, so no edge to "
                                         "import; pass --no-header if that line is an edge",
                                         line, core::lossy_utf8(detail::trim_blank(chosen.front()).substr(0, 80))));
    }
  }
  return {};
}

}  // namespace orbel::import::sniff
