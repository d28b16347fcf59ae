// Other formats' shapes: files that split into fields but are another
// graph format, which would import as a wrong graph, are refused by one
// table of detectors; networkx's edge list with attribute dicts is read.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"
#include "import/sniff/state.hpp"
#include "import/text.hpp"

namespace orbel::import::sniff {

namespace {

// The refusal naming the format whose shape the state's lines have, or none.
using ShapeDetector = std::optional<std::string> (*)(SniffState const&);

std::span<const std::string_view> data_head(SniffState const& s) {
  return std::span<const std::string_view>(s.data).first(std::min(s.data.size(), kMaxTestLines));
}

// LGL headings name nodes that other nodes' lines list as neighbours; a
// one-word comment (a note, a title) names nothing the data holds.
std::optional<std::string> lgl_adjacency(SniffState const& s) {
  std::vector<std::string_view> headings;
  std::size_t comment_lines = 0;
  for (auto line : s.lines) {
    if (!is_comment_line(line, s.d.comments)) continue;
    ++comment_lines;
    if (is_lgl_heading(line)) headings.push_back(detail::trim_blank(line.substr(first_non_blank(line) + 1)));
  }
  std::size_t referenced = 0;
  if (headings.size() >= 3 && 10 * headings.size() >= 9 * comment_lines) {
    std::unordered_set<std::string_view> firsts;
    for (auto line : s.data) firsts.insert(dict_line_parts(line).a);
    for (auto name : headings) referenced += firsts.contains(name) ? 1 : 0;
  }
  if (headings.size() >= 3 && 2 * referenced >= headings.size())
    return fmt::format("the `# name` lines (the first on line {}), each before a node's neighbours, "
                       "make it an LGL adjacency list, not an edge list",
                       line_in(s.sample, headings.front().data()));
  return std::nullopt;
}

std::optional<std::string> graph6_strings(SniffState const& s) {
  auto const head = data_head(s);
  if (head.front().starts_with(">>graph6<<") || head.front().starts_with(">>sparse6<<") ||
      head.front().starts_with(">>digraph6<<") || std::all_of(head.begin(), head.end(), is_graph6_line))
    return fmt::format("the lines from line {} are graph6 or sparse6 strings, not an edge list",
                       line_in(s.sample, head.front().data()));
  return std::nullopt;
}

// XML (GraphML or GEXF behind a prolog too long to tell, or another kind):
// its tags would become node IDs.
std::optional<std::string> xml_text(SniffState const& s) {
  auto const head = data_head(s);
  std::string_view first = detail::trim_blank(head.front());
  while (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
  if (first.starts_with("<?xml") || first.starts_with("<!--") || first.starts_with("<!DOCTYPE"))
    return fmt::format("the file begins as XML on line {} (`{}`), not an edge list",
                       line_in(s.sample, head.front().data()), core::lossy_utf8(first.substr(0, 40)));
  return std::nullopt;
}

std::optional<std::string> leda_graph(SniffState const& s) {
  auto const head = data_head(s);
  if (detail::trim_blank(head.front()) == "LEDA.GRAPH")
    return fmt::format("the file begins with LEDA.GRAPH on line {}, a LEDA graph, not an edge list",
                       line_in(s.sample, head.front().data()));
  return std::nullopt;
}

std::optional<std::string> multiline_adjacency(SniffState const& s) {
  auto const head = data_head(s);
  if (is_multiline_adjlist(head))
    return fmt::format(
        "each node's line gives its neighbour count and one line follows per neighbour, as networkx's "
        "write_multiline_adjlist writes them (from line {}): an adjacency list, not an edge list",
        line_in(s.sample, head.front().data()));
  return std::nullopt;
}

std::optional<std::string> networkx_adjacency(SniffState const& s) {
  auto const& comments = s.header_comments;
  bool const networkx_heading = std::any_of(
      comments.begin(), comments.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, comments.size())),
      [](std::string const& c) { return is_networkx_adjlist_heading(c); });
  if (!networkx_heading) return std::nullopt;
  auto const at = std::find_if(s.lines.begin(), s.lines.end(), is_networkx_adjlist_heading);
  return fmt::format(
      "the `# GMT` heading (line {}) and the lines of a node and all its neighbours are networkx's "
      "write_adjlist: an adjacency list, not an edge list",
      line_in(s.sample, at == s.lines.end() ? s.sample.data() : at->data()));
}

// In the order they are tried: the first that matches refuses the file.
constexpr ShapeDetector kOtherFormats[] = {lgl_adjacency,   graph6_strings,      xml_text,
                                           leda_graph,      multiline_adjacency, networkx_adjacency};

}  // namespace

std::expected<void, std::string> refuse_other_formats(SniffState& s) {
  for (ShapeDetector detector : kOtherFormats)
    if (auto refusal = detector(s)) return std::unexpected(std::move(*refusal));
  return {};
}

// networkx's write_edgelist with its data: two IDs and a dict per line.
std::expected<void, std::string> read_dict_form(SniffState& s) {
  Dialect& d = s.d;
  auto const& data = s.data;
  auto& rows = s.rows;
  std::string_view const sample = s.sample;
  if ((!s.forced || *s.forced == Delimiter::Whitespace) && s.options.header != HeaderOption::Yes) {
    std::vector<DictItem> items;
    auto const head = std::span<const std::string_view>(data).first(std::min(data.size(), kMaxTestLines));
    std::size_t dicts = 0;
    for (auto line : head)
      if (is_dict_line(line, items)) ++dicts;
    if (10 * dicts >= 9 * head.size()) {
      d.dict_form = true;
      // Keys are gathered through a set and the gathering stops at the first
      // key past the column limit: a dict of a million keys on one line costs
      // one pass over it, not a search of the keys so far for each key.
      std::unordered_set<std::string_view> seen_keys;
      constexpr std::size_t kMaxDictKeys = kMaxEdgeListColumns - 2;
      for (auto line : data) {
        if (!is_dict_line(line, items)) continue;
        for (auto const& item : items) {
          if (!seen_keys.insert(item.key).second) continue;
          if (seen_keys.size() > kMaxDictKeys)
            return std::unexpected(
                fmt::format("the attribute dicts hold more than {} keys (past them on line {}), too many for edge "
                            "properties",
                            kMaxDictKeys, line_in(sample, line.data())));
          d.dict_keys.emplace_back(item.key);
        }
      }
      d.delimiter = Delimiter::Whitespace;
      d.width = 2 + d.dict_keys.size();
      rows.resize(data.size());
      for (std::size_t i = 0; i < data.size(); ++i) (void)split_dict_fields(data[i], d.dict_keys, rows[i]);
      std::string keys;
      for (auto const& k : d.dict_keys) keys += (keys.empty() ? "" : ", ") + core::lossy_utf8(k);
      d.notes.push_back(
          keys.empty() ? std::string("each line ends in a Python dict of edge attributes (networkx's write_edgelist); "
                                     "the dicts are empty")
                       : fmt::format("each line ends in a Python dict of edge attributes (networkx's write_edgelist), "
                                     "so its keys are edge properties: {}",
                                     keys));
    }
  }
  return {};
}

}  // namespace orbel::import::sniff
