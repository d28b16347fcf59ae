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

// The graph6 size prefix: n for one byte below 126, else "~" and 3 bytes or
// "~~" and 6 bytes, each 6 bits (byte − 63), most significant first.
std::optional<std::pair<std::uint64_t, std::size_t>> graph6_size(std::string_view s) {
  auto six = [&](std::size_t from, std::size_t count) -> std::optional<std::uint64_t> {
    if (from + count > s.size()) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) v = (v << 6) | static_cast<std::uint64_t>(s[from + i] - 63);
    return v;
  };
  if (s.empty()) return std::nullopt;
  if (s[0] != '~') return std::pair<std::uint64_t, std::size_t>{static_cast<std::uint64_t>(s[0] - 63), 1};
  if (s.size() > 1 && s[1] == '~') {
    auto v = six(2, 6);
    if (!v) return std::nullopt;
    return std::pair<std::uint64_t, std::size_t>{*v, 8};
  }
  auto v = six(1, 3);
  if (!v) return std::nullopt;
  return std::pair<std::uint64_t, std::size_t>{*v, 4};
}

// A graph6, digraph6 ("&") or sparse6 (":") line: printable bytes 63-126
// only; graph6 and digraph6 lines have exactly the length their size gives.
bool is_graph6_line(std::string_view line) {
  if (line.empty()) return false;
  std::string_view body = line;
  char const kind = body[0] == ':' || body[0] == '&' ? body[0] : '\0';
  if (kind) body.remove_prefix(1);
  if (body.empty()) return false;
  for (char c : body)
    if (c < 63 || c > 126) return false;
  if (kind == ':') return true;
  auto const size = graph6_size(body);
  if (!size || size->first > (1u << 20)) return false;
  std::uint64_t const n = size->first;
  std::uint64_t const bits = kind == '&' ? n * n : n * (n - (n > 0 ? 1 : 0)) / 2;
  return body.size() == size->second + (bits + 5) / 6;
}

// igraph's LGL: a "# name" line before each node's neighbour lines.
bool is_lgl_heading(std::string_view line) {
  std::size_t i = first_non_blank(line);
  if (i >= line.size() || line[i] != '#') return false;
  std::string_view rest = detail::trim_blank(line.substr(i + 1));
  return !rest.empty() && rest.find_first_of(" \t") == kNpos;
}

// networkx's write_adjlist and write_multiline_adjlist begin with the
// program, "# GMT <date>" and the graph's name as comment lines.
bool is_networkx_adjlist_heading(std::string_view line) {
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  if (!line.starts_with("# GMT ")) return false;
  std::string_view const day = line.substr(6, 3);
  return std::find(std::begin(kDays), std::end(kDays), day) != std::end(kDays);
}

// networkx's write_multiline_adjlist: a line of a node and its neighbour
// count, then one line per neighbour (alone, or with its edge's attribute
// dict). The sample may end inside a node's neighbours.
bool is_multiline_adjlist(std::span<const std::string_view> data) {
  std::size_t heads = 0, neighbours = 0, i = 0;
  while (i < data.size()) {
    auto const head = dict_line_parts(data[i]);
    auto const count = canonical_int(head.b);
    if (head.a.empty() || !count || *count < 0 || !head.rest.empty()) return false;
    ++heads;
    ++i;
    for (std::int64_t j = 0; j < *count && i < data.size(); ++j, ++i) {
      auto const next = dict_line_parts(data[i]);
      if (next.a.empty() || !(next.b.empty() || next.b.starts_with('{'))) return false;
      ++neighbours;
    }
  }
  return heads >= 2 && neighbours >= 1;
}

}  // namespace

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
