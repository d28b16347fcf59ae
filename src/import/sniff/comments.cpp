// The comment stages: which lines are comments, what the comments above
// the data say of the direction, and the data lines left.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "import/column_words.hpp"
#include "import/sniff/state.hpp"
#include "import/text.hpp"

namespace orbel::import::sniff {

std::expected<void, std::string> read_lines(SniffState& s) {
  std::string_view const sample = s.sample;
  auto& lines = s.lines;
  std::size_t delimiters_only = 0;
  {
    SampleLines reader(sample);
    while (auto line = reader.next()) lines.push_back(*line);
    delimiters_only = reader.delimiters_only();
  }
  if (lines.empty())
    return std::unexpected(delimiters_only > 0 ? "no line of the file holds a value, only delimiters"
                                               : "the file is empty");
  if (auto dot = dot_opening(lines))
    return std::unexpected(fmt::format(
        "the file begins `{}` on line {}, a graph in the DOT language (as Graphviz, graph-tool and igraph write it); "
        "DOT is not supported",
        core::lossy_utf8(dot->substr(0, 60)), line_in(sample, dot->data())));
  return {};
}

// A character that starts most lines is data, not a comment. Only a line
// where it begins a word (`#ai #ml`) counts: `# ` begins a comment's text,
// which a head of comments longer than the data (SNAP's, a tool's notes)
// has on every line.
std::expected<void, std::string> find_comment_bytes(SniffState& s) {
  Dialect& d = s.d;
  auto const& lines = s.lines;
  auto const* const shape = s.shape;
  std::size_t const n = lines.size();
  for (char c : {'#', '%'}) {
    std::size_t count = 0, words = 0;
    for (auto line : lines) {
      std::size_t i = first_non_blank(line);
      if (i >= line.size() || line[i] != c) continue;
      ++count;
      if (i + 1 < line.size() && !detail::is_blank_byte(line[i + 1])) ++words;
    }
    if (count == 0) continue;
    if (2 * words > n && n >= 5 && !(shape && shape->byte == c)) {
      decide(d, "comments", fmt::format("most lines start with `{}`, so it is read as data, not as a comment", c), "");
    } else {
      d.comments.push_back(c);
    }
  }
  return {};
}

std::expected<void, std::string> read_header_comments(SniffState& s) {
  auto& header_comments = s.header_comments;
  for (auto line : s.lines) {
    if (header_comments.size() == kMaxHeaderComments) break;
    if (is_comment_line(line, s.d.comments)) header_comments.push_back(core::lossy_utf8(line));
  }
  return {};
}

std::expected<void, std::string> read_direction(SniffState& s) {
  Dialect& d = s.d;
  auto const& header_comments = s.header_comments;
  d.directed_hint = directed_hint(header_comments, s.file_name, d.skip_lines);
  if (konect_banner_word(header_comments) == "bip") {
    d.bipartite = true;
    d.notes.push_back(fmt::format(
        "the KONECT header `{}` makes it a bipartite graph whose two columns number the two sides' vertices apart: "
        "vertex 1 of the first column is node `{}1`, vertex 1 of the second `{}1`, and the node field `{}` says `left` "
        "or `right`",
        core::lossy_utf8(detail::trim_blank(header_comments.front()).substr(0, 60)), kLeftSidePrefix,
        kRightSidePrefix, kSideField));
    decide(d, "direction",
           "the KONECT header `% bip` makes the graph undirected, as KONECT's format has its bipartite networks; "
           "pass --directed to keep each edge from its left node to its right one",
           "--directed");
  }
  return {};
}

std::expected<void, std::string> gather_data(SniffState& s) {
  Dialect& d = s.d;
  auto const* const shape = s.shape;
  auto& data = s.data;
  {
    std::uint64_t skipped = 0;
    for (auto line : s.lines) {
      if (is_comment_line(line, d.comments) && !(shape && shape->fits(line))) continue;
      if (skipped < d.skip_lines) {
        ++skipped;
        continue;
      }
      data.push_back(line);
    }
  }
  if (data.empty()) return std::unexpected("the file has only comment lines");
  return {};
}

}  // namespace orbel::import::sniff
