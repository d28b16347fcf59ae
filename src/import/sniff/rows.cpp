// The rows: the records split into fields, with the rows that are no data
// left out (empty ones, a title above the header, the header repeated) and
// a count before the edges refused.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "import/sniff/state.hpp"
#include "import/text.hpp"

namespace orbel::import::sniff {

std::expected<void, std::string> split_rows(SniffState& s) {
  Dialect& d = s.d;
  auto& rows = s.rows;
  auto& chosen = s.chosen;
  if (!d.dict_form) {
    rows.resize(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) split_fields(chosen[i], d.delimiter, rows[i]);
  }
  // A row with no value in any field (the `,,` a spreadsheet leaves under
  // its table) is a blank line, as the readers take it.
  if (!d.dict_form) {
    std::vector<std::string_view> kept_lines;
    std::vector<std::vector<std::string_view>> kept;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (is_empty_record(rows[r])) continue;
      kept.push_back(std::move(rows[r]));
      kept_lines.push_back(chosen[r]);
    }
    if (kept.empty()) return std::unexpected("no line of the file holds a value, only delimiters");
    rows = std::move(kept);
    s.chosen_lines = std::move(kept_lines);
    chosen = s.chosen_lines;
  }
  return {};
}

// A first line of one field above a header row (`Table 1: edges`,
// `Exported from Tool on ...`) is a title, no node.
std::expected<void, std::string> skip_title(SniffState& s) {
  Dialect& d = s.d;
  auto& rows = s.rows;
  auto& chosen = s.chosen;
  if (s.options.header != HeaderOption::No && !d.dict_form && rows.size() >= 2 && rows.front().size() == 1 &&
      d.width >= 2 && rows[1].size() >= 2 && find_header(std::span(rows).subspan(1), d).header()) {
    decide(d, "title",
           fmt::format("the first line `{}` holds one field above the header row, a title, so it was skipped",
                       core::lossy_utf8(detail::trim_blank(chosen.front()).substr(0, 80))),
           "");
    ++d.skip_lines;
    rows.erase(rows.begin());
    std::vector<std::string_view> below(chosen.begin() + 1, chosen.end());
    s.chosen_lines = std::move(below);
    chosen = s.chosen_lines;
  }
  return {};
}

// The first line again further down (two exports joined end to end) is a
// header's words, no row: left out of the evidence, whatever the first line
// turns out to be (where most rows are that line, it is the data, repeated).
// A byte order mark does not make it another line: files that each begin
// with one (Excel's "CSV UTF-8", pandas' utf-8-sig) keep it when joined.
std::expected<void, std::string> skip_repeated_header(SniffState& s) {
  Dialect const& d = s.d;
  auto& rows = s.rows;
  auto& chosen = s.chosen;
  std::vector<std::string_view> unrepeated;
  auto const repeats_first = [&](std::vector<std::string_view> const& row) {
    return detail::same_fields_but_bom(row, rows.front());
  };
  std::size_t const repeats =
      rows.size() > 2 && !d.dict_form
          ? static_cast<std::size_t>(std::count_if(rows.begin() + 1, rows.end(), repeats_first))
          : 0;
  if (repeats > 0 && 2 * (repeats + 1) < rows.size()) {
    std::vector<std::vector<std::string_view>> kept;
    std::vector<std::string_view> const first = rows.front();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r > 0 && detail::same_fields_but_bom(rows[r], first)) continue;
      kept.push_back(std::move(rows[r]));
      unrepeated.push_back(chosen[r]);
    }
    rows = std::move(kept);
    s.chosen_lines = std::move(unrepeated);
    chosen = s.chosen_lines;
  }
  return {};
}

// A count on a line of its own before the edges (as LEDA and some adjacency
// formats begin) would become a node.
std::expected<void, std::string> refuse_count_line(SniffState& s) {
  auto const& rows = s.rows;
  if (!rows.empty() && rows.front().size() == 1 && canonical_int(rows.front().front()) && rows.size() > 1 &&
      s.options.header != HeaderOption::Yes)
    return std::unexpected(fmt::format(
        "the first line (line {}) holds only the number {}, a count, before the edges; this is not a plain edge list",
        line_in(s.sample, s.chosen.front().data()), core::lossy_utf8(rows.front().front())));
  return {};
}

}  // namespace orbel::import::sniff
