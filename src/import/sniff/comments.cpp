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

namespace {

// The first word after a leading "%", words split at Unicode white space.
std::string_view first_word_after_percent(std::string_view lowered) {
  std::string_view rest = lowered.substr(1);
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t len;
    if (!detail::is_unicode_space(detail::decode_utf8(rest, i, len))) break;
    i += len;
  }
  std::size_t b = i;
  while (i < rest.size()) {
    std::size_t len;
    if (detail::is_unicode_space(detail::decode_utf8(rest, i, len))) break;
    i += len;
  }
  return rest.substr(b, i - b);
}

// KONECT's banner word on the first header comment (`sym`, `asym`, `bip`),
// or empty.
std::string konect_banner_word(std::vector<std::string> const& header_comments) {
  if (header_comments.empty()) return {};
  std::string const first = detail::ascii_lower(header_comments.front());
  if (!first.starts_with('%') || first.starts_with("%%")) return {};
  return std::string(first_word_after_percent(first));
}

std::optional<DirectedHint> directed_hint(std::vector<std::string> const& header_comments, std::string_view file_name,
                                          std::uint64_t& skip_lines) {
  if (!header_comments.empty()) {
    std::string first = detail::ascii_lower(header_comments.front());
    if (first.starts_with("%%matrixmarket")) {
      skip_lines = 1;
      if (contains(first, "symmetric")) return DirectedHint{false, "Matrix Market header says `symmetric`"};
      return DirectedHint{true, "Matrix Market header says `general`"};
    }
    if (first.starts_with('%')) {
      std::string_view word = first_word_after_percent(first);
      if (word == "asym") return DirectedHint{true, "KONECT header `% asym`"};
      if (word == "sym") return DirectedHint{false, "KONECT header `% sym`"};
      // KONECT's format has bipartite networks undirected.
      if (word == "bip") return DirectedHint{false, "KONECT header `% bip`, a bipartite graph"};
    }
  }
  // The direction a comment's words give: a first word (SNAP's heading,
  // `# Directed graph (each unordered pair of nodes is saved once)`), else,
  // where no comment begins so, the first `directed` or `undirected` in
  // any (`# An undirected graph`, `# Network (undirected)`). A word one or
  // two after `not` (`not a directed graph`) names no direction; letters
  // and `-` make a word, so `non-directed` is none either.
  auto words_of = [](std::string const& lower) {
    std::vector<std::string_view> words;
    std::string_view rest = lower;
    while (!rest.empty()) {
      auto const b = rest.find_first_of("abcdefghijklmnopqrstuvwxyz-");
      if (b == std::string_view::npos) break;
      rest.remove_prefix(b);
      auto const e = rest.find_first_not_of("abcdefghijklmnopqrstuvwxyz-");
      words.push_back(rest.substr(0, e));
      rest.remove_prefix(e == std::string_view::npos ? rest.size() : e);
    }
    return words;
  };
  auto hint_of = [](std::string const& comment, bool directed) {
    std::string_view shown = comment;
    while (!shown.empty() && (shown[0] == ' ' || shown[0] == '#' || shown[0] == '%')) shown.remove_prefix(1);
    return DirectedHint{directed, fmt::format("header comment `{}`", detail::trim_unicode(shown))};
  };
  for (bool const first_word_only : {true, false}) {
    for (auto const& comment : header_comments) {
      std::string const lower = detail::ascii_lower(comment);
      auto const words = words_of(lower);
      for (std::size_t w = 0; w < words.size() && (w == 0 || !first_word_only); ++w) {
        bool const denied = (w >= 1 && words[w - 1] == "not") || (w >= 2 && words[w - 2] == "not");
        if (denied) continue;
        if (words[w] == "undirected") return hint_of(comment, false);
        if (words[w] == "directed") return hint_of(comment, true);
      }
    }
  }
  if (contains(detail::ascii_lower(file_name), "ungraph"))
    return DirectedHint{false, fmt::format("the file name `{}`", file_name)};
  return std::nullopt;
}

}  // namespace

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
