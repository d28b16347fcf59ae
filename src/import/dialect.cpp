#include "import/dialect.hpp"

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
#include "core/json/writer.hpp"
#include "import/column_words.hpp"
#include "import/numbers.hpp"
#include "import/quoted_field.hpp"
#include "import/text.hpp"
#include "import/timestamp.hpp"
#include "import/type_names.hpp"

namespace orbel::import {

namespace {

constexpr std::size_t kMaxSampleForCut = 67'108'863;
constexpr std::size_t kMaxLines = 20'000;
// Lines that begin with a comment byte read beside them: far more than any
// heading, and a bound on a file of nothing else.
constexpr std::size_t kMaxRemarkLines = 1'000'000;
constexpr std::size_t kMaxTestLines = 2'000;
constexpr std::size_t kMaxHeaderComments = 200;


// The words before kNumberOnlyWords stand for a missing value in any
// column; Stata's `.`, a questionnaire's `?` and the spreadsheet error
// words only among numbers, as they are tokens a text ID may be (a word
// graph's `.`).
constexpr std::string_view kMissingWords[] = {
    "NA",   "N/A", "n/a",  "#N/A", "#N/A N/A", "#NA", "#NV",  "<NA>",    "NaN",    "nan",   "-NaN",   "-nan",
    "NULL", "null", "Null", "None", "nil",      "-",   "\\N", ".",       "?",      "#VALUE!", "#DIV/0!", "#REF!",
    "#NAME?", "#NUM!", "#NULL!", "#SPILL!", "#CALC!", "#FIELD!", "#GETTING_DATA", "#BLOCKED!", "#CONNECT!",
    "#BUSY!", "#UNKNOWN!", "#PYTHON!"};
constexpr std::size_t kNumberOnlyWords = 19;
static_assert(kMissingWords[kNumberOnlyWords] == ".", "the words missing among numbers only begin at `.`");


std::size_t first_non_blank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && detail::is_blank_byte(line[i])) ++i;
  return i;
}

bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

// The 1-based number of the line at `at` in `sample`; 1 where `at` lies
// outside it.
std::uint64_t line_in(std::string_view sample, char const* at) {
  bool const within = std::less_equal<char const*>{}(sample.data(), at) &&
                      std::less_equal<char const*>{}(at, sample.data() + sample.size());
  return 1 + (within ? static_cast<std::uint64_t>(std::count(sample.data(), at, '\n')) : 0);
}


// The names pandas gives an index column it writes without a name of its
// own: none (to_csv), or "Unnamed: N" (read_csv of such a file).
bool is_pandas_unnamed(std::string_view cell) {
  std::string_view name = detail::trim_unicode(cell);
  if (name.empty()) return true;
  if (!name.starts_with("Unnamed: ")) return false;
  name.remove_prefix(9);
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The field a --source or --target names: a header name, else a 1-based
// number counted over the file's columns (an index column included).
std::expected<std::size_t, std::string> named_field(std::string_view flag, std::string const& given,
                                                    Dialect const& d) {
  if (d.header) {
    for (std::size_t k = 0; k < d.header->size(); ++k)
      if (column_name((*d.header)[k]) == given) return k;
  }
  if (auto n = canonical_int(given); n && *n >= 1) {
    auto k = static_cast<std::size_t>(*n - 1);
    std::size_t const shown = d.width + (d.index_column ? 1 : 0);
    if (k >= shown)
      return std::unexpected(fmt::format("{} {}: the file has {} columns", flag, given, shown));
    if (d.index_column) {
      if (k == 0) return std::unexpected(fmt::format("{} {}: column 1 is the row index", flag, given));
      --k;
    }
    return k;
  }
  if (!d.header) return std::unexpected(fmt::format("{} `{}`: the file has no header row to name it", flag, given));
  std::string names;
  for (auto const& cell : *d.header) names += (names.empty() ? "" : ", ") + column_name(cell);
  return std::unexpected(fmt::format("{} `{}`: no column has that name (the header has {})", flag, given, names));
}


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

// The bytes of `s` from `q` on, as quote_after_blanks_opens reads them.
auto text_after(std::string_view s, std::size_t q) {
  return [s, q](std::size_t k) { return q + k < s.size() ? static_cast<int>(static_cast<unsigned char>(s[q + k])) : -1; };
}

// End of the CSV record that starts at `begin`: the first line feed outside a
// quoted field (a quote opens a field only at its start, after spaces, as in
// `split_fields`), or the end of the text; one pass over the record.
std::size_t record_end(std::string_view text, std::size_t begin, char d) {
  std::size_t const n = text.size();
  std::size_t pos = begin;
  for (;;) {
    std::size_t const start = pos;
    while (pos < n && text[pos] == ' ' && d != ' ') ++pos;
    if (pos > start && pos < n && text[pos] == '"' && !quote_after_blanks_opens(text_after(text, pos), d)) pos = start;
    if (pos < n && text[pos] == '"') {
      ++pos;
      for (;;) {
        auto q = text.find('"', pos);
        if (q == std::string_view::npos) return n;
        if (q + 1 < n && text[q + 1] == '"') {
          pos = q + 2;
          continue;
        }
        pos = q + 1;
        break;
      }
    }
    while (pos < n && text[pos] != d && text[pos] != '\n') ++pos;
    if (pos >= n || text[pos] == '\n') return pos;
    ++pos;
  }
}

// The CSV records of the data lines under delimiter `d`: a quoted field may
// hold line breaks, so a record runs on through the next lines of the sample
// (blank and comment-like lines included) until its quote closes or the
// sample ends. The lines are slices of `sample` in order.
std::vector<std::string_view> csv_records(std::span<const std::string_view> lines, std::string_view sample, char d) {
  std::vector<std::string_view> records;
  records.reserve(lines.size());
  std::size_t covered = 0;  // lines starting before this lie inside a record
  for (auto line : lines) {
    auto const begin = static_cast<std::size_t>(line.data() - sample.data());
    if (begin < covered) continue;
    std::size_t stop = record_end(sample, begin, d);
    covered = stop;
    if (stop > begin && sample[stop - 1] == '\r') --stop;
    records.push_back(sample.substr(begin, stop - begin));
  }
  return records;
}

// ---- Python dict literals, as networkx's write_edgelist ends each line ----

constexpr std::size_t kNpos = std::string_view::npos;

struct DictItem {
  std::string_view key;
  std::string_view value;  // empty for None
};

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

std::size_t trim_end(std::string_view s, std::size_t b, std::size_t e) {
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return e;
}

// Past the closing quote of the string literal opening at s[i]; kNpos when
// it does not close.
std::size_t quoted_end(std::string_view s, std::size_t i) {
  char const q = s[i];
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\') {
      ++j;
      continue;
    }
    if (s[j] == q) return j + 1;
  }
  return kNpos;
}

// Past the bracket closing the one that opens at s[i] (nesting and string
// literals inside skipped); kNpos when it does not close.
std::size_t bracket_end(std::string_view s, std::size_t i) {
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

// The items of a dict literal "{...}" of keys and scalar (or bracketed)
// values; false when the text is not one.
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
    if (ve == kNpos || ve > end || ve == vb) return false;
    std::string_view value = quoted_value ? text.substr(vb + 1, ve - vb - 2) : text.substr(vb, ve - vb);
    if (!quoted_value && value == "None") value = {};
    items.push_back(DictItem{key, value});
    i = skip_blanks(text, ve);
    if (i == end) break;
    if (text[i] != ',') return false;
    i = skip_blanks(text, i + 1);
  }
  return true;
}

struct DictLine {
  std::string_view a, b, rest;  // the two IDs and what follows them, trimmed
};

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
  return !parts.b.empty() && !parts.b.starts_with('{') && parse_dict(parts.rest, items);
}

// ---- shapes that are not edge lists ------------------------------------------

constexpr std::size_t kMaxEdgeListColumns = 256;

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

bool is_numeric(store::PropType const& t) {
  return t.kind == store::PropKind::I64 || t.kind == store::PropKind::U64 || t.kind == store::PropKind::F64;
}

void column_values(std::span<const std::vector<std::string_view>> rows, std::size_t k,
                   std::vector<std::string_view>& out) {
  out.clear();
  out.reserve(rows.size());
  for (auto const& row : rows) out.push_back(k < row.size() ? row[k] : std::string_view{});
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

// The first line of a file in the DOT language: `[strict] (graph|digraph)
// [ID] {`, after blank and comment lines.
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
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t' && rest[0] != '{') return std::nullopt;
    if (rest.find('{') == std::string_view::npos) return std::nullopt;
    return t;
  }
  return std::nullopt;
}

// A UTF-16 byte-order mark, or text whose every other byte is NUL (ASCII
// in UTF-16 without one).
// UTF-16 with or without a byte-order mark, whatever its script: NUL bytes
// mostly at one parity (the high bytes of ASCII characters), and the head read
// in that byte order is well-formed UTF-16 text with a line break and no
// control character but tab and the line ends.
bool looks_like_utf16(std::string_view s) {
  if (s.starts_with("\xff\xfe") || s.starts_with("\xfe\xff")) return true;
  std::size_t const n = std::min<std::size_t>(s.size(), 4096) & ~std::size_t{1};
  if (n < 4) return false;
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    even += s[i] == '\0' ? 1 : 0;
    odd += s[i + 1] == '\0' ? 1 : 0;
  }
  if (even == odd) return false;
  bool const little = odd > even;
  bool line_break = false;
  bool high_surrogate = false;
  for (std::size_t i = 0; i < n; i += 2) {
    auto const lo = static_cast<unsigned char>(s[little ? i : i + 1]);
    auto const hi = static_cast<unsigned char>(s[little ? i + 1 : i]);
    unsigned const unit = (hi << 8) | lo;
    bool const is_high = unit >= 0xD800 && unit < 0xDC00, is_low = unit >= 0xDC00 && unit < 0xE000;
    if (is_low != high_surrogate) return false;
    high_surrogate = is_high;
    if (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') return false;
    line_break = line_break || unit == '\n' || unit == '\r';
  }
  return line_break;
}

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

// ---- delimiter evidence -------------------------------------------------------

// Past the closing quote of the quoted field opening at s[i] (a doubled
// quote, or a backslash before one as R escapes it, stays inside); npos
// when it does not close.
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

// Whether splitting the record on `d` leaves a quote inside a field: one
// that does not open it, or text after the quote that closes it.
bool quotes_split(std::string_view record, Delimiter d) {
  auto is_sep = [&](char c) { return d == Delimiter::Whitespace ? (c == ' ' || c == '\t') : c == delimiter_byte(d); };
  std::size_t i = 0;
  std::size_t const n = record.size();
  while (i < n) {
    while (i < n && (record[i] == ' ' || (d == Delimiter::Whitespace && record[i] == '\t'))) ++i;
    if (i < n && record[i] == '"') {
      std::size_t const e = closing_quote_end(record, i);
      if (e == std::string_view::npos) return true;
      i = e;
      while (i < n && record[i] == ' ' && d != Delimiter::Whitespace && d != Delimiter::Space) ++i;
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
  std::string const on = white ? std::string("white space") : std::string(delimiter_name(d));
  auto const mode = std::max_element(tally.begin(), tally.end(),
                                     [](auto const& a, auto const& b) { return a.second < b.second; });
  if (mode != tally.end() && mode->first >= 2 && 2 * mode->second >= lines.size()) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bool const unnamed_first = i == 0 && white && lines[i].starts_with(' ') && counts[i] + 1 == mode->first;
      if (counts[i] == mode->first || unnamed_first) continue;
      return {fmt::format("line {}: {} fields on {} where most lines have {}", line_in(sample, lines[i].data()),
                          counts[i], on, mode->first)};
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (counts[i] < 2)
      return {fmt::format("line {} (`{}`) holds one field", line_in(sample, lines[i].data()),
                          core::lossy_utf8(detail::trim_blank(lines[i]).substr(0, 60))),
              true};
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (counts[i] != counts[0])
      return {fmt::format("line {}: {} fields on {} where line {} has {}", line_in(sample, lines[i].data()), counts[i],
                          on, line_in(sample, lines[0].data()), counts[0])};
  // Not reached for lines the width test refused: they hold one field, or
  // counts that differ.
  return {fmt::format("line {}: {} fields on {}", lines.empty() ? 1 : line_in(sample, lines[0].data()),
                      counts.empty() ? 0 : counts[0], on)};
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

// ---- endpoint columns ----------------------------------------------------------

// `name` (column N) as messages show a column, N counted over the file's
// columns (an index column included).
std::string shown_column(Dialect const& d, std::size_t k) {
  std::size_t const shift = d.index_column ? 2 : 1;
  std::string const name = d.header && k < d.header->size() ? column_name((*d.header)[k]) : std::string();
  return name.empty() ? fmt::format("column {}", k + shift) : fmt::format("`{}` (column {})", name, k + shift);
}

std::string listed_columns(Dialect const& d, std::vector<bool> const& which) {
  std::vector<std::string> shown;
  for (std::size_t k = 0; k < which.size(); ++k)
    if (which[k]) shown.push_back(shown_column(d, k));
  if (shown.size() == 1) return shown.front();
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i)
    out += (i == 0 ? "" : i + 1 == shown.size() ? " and " : ", ") + shown[i];
  return out;
}

// Empties the values that are missing-value words; how many were.
std::size_t blank_missing_words(std::vector<std::string_view>& values, Dialect const& d) {
  std::size_t n = 0;
  for (auto& v : values) {
    if (v.empty() || std::find(d.null_words.begin(), d.null_words.end(), v) == d.null_words.end()) continue;
    v = {};
    ++n;
  }
  return n;
}

// Why a value that reads as no number is one in a written form the import
// does not read: a percentage (`12,5 %`), an amount with its currency sign
// (`€ 5,00`, `$1,234.50`), an accounting negative (`(1,234.56)`), digits
// grouped with `_` (`1_000`) or in the Indian way (`1,23,456.78`).
std::optional<std::string> decorated_number(std::string_view v, FormSet forms) {
  auto reads = [&](std::string_view t) {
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

// A date or a time as tables write them: what the timestamp parser takes
// (ISO dates and date-times) other than a bare integer, a time of day
// `H:MM[:SS[.f]]`, or a day `D.M.YYYY`, `M/D/YYYY`, `YYYY/M/D` (any of . / -).
bool is_date_or_time_text(std::string_view v) {
  v = detail::trim_unicode(v);
  if (v.empty() || all_digits(v) || (v.front() == '-' && all_digits(v.substr(1)))) return false;
  if (parse_timestamp(v, "s")) return true;
  // A spreadsheet's date and time of day (`2024-01-05 10:00`, `1/5/2024
  // 10:00`, `05.01.2024 10:00:30`).
  if (auto space = v.find(' '); space != std::string_view::npos && v.find(' ', space + 1) == std::string_view::npos &&
                                space > 0 && space + 1 < v.size()) {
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
    std::string_view sec = p[2].substr(0, p[2].find('.'));
    return sec.size() == 2 && all_digits(sec);
  }
  for (char sep : {'.', '/', '-'}) {
    parts(sep, p);
    if (p.size() != 3 || !std::all_of(p.begin(), p.end(), all_digits)) continue;
    bool const year_last = p[2].size() == 4 && p[0].size() <= 2 && p[1].size() <= 2;
    bool const year_first = p[0].size() == 4 && p[1].size() <= 2 && p[2].size() <= 2;
    if (year_last || year_first) return true;
  }
  return false;
}

// The columns whose every value (at least one) is a full date or time. A
// bare number is no time by its range: four digits are student numbers,
// seconds and prices as often as years, so only a time word names such a
// column (below).
std::vector<bool> time_columns(std::span<const std::vector<std::string_view>> body, Dialect const& d) {
  std::vector<bool> timed(d.width, false);
  for (std::size_t k = 0; k < d.width; ++k) {
    bool any = false, dates = true;
    for (auto const& row : body) {
      if (k >= row.size() || row[k].empty()) continue;
      any = true;
      if (!is_date_or_time_text(row[k])) {
        dates = false;
        break;
      }
    }
    timed[k] = any && dates;
  }
  // Under a header, integers in a column a time word names (`ts`, `year`).
  if (d.header) {
    for (std::size_t k = 0; k < d.width && k < d.header->size(); ++k) {
      std::string const h = detail::ascii_lower(column_name((*d.header)[k]));
      bool const word = h == "year" || h == "years" || is_time_word(h);
      // A letter is as much an end's name (`s,t`) as a time's: among the
      // first two columns, position places the endpoints.
      if (!word || timed[k] || (h.size() == 1 && k < 2)) continue;
      bool any = false, ints = true;
      for (auto const& row : body) {
        if (k >= row.size() || row[k].empty()) continue;
        any = true;
        if (!canonical_int(row[k])) {
          ints = false;
          break;
        }
      }
      timed[k] = any && ints;
    }
  }
  return timed;
}

// The columns the header names a row or edge ID (`id`, `edge_id`,
// `trip_id`), so no endpoints, whatever their values: how often values
// recur says nothing of a column's role (a `user,item,rating` table holds
// each user once). Without a header no column is named one.
std::vector<bool> id_columns(Dialect const& d) {
  std::vector<bool> ids(d.width, false);
  if (!d.header) return ids;
  for (std::size_t k = 0; k < d.width && k < d.header->size(); ++k) {
    ids[k] = is_row_id_name((*d.header)[k]);
  }
  return ids;
}

// Whether column `k` holds an integer on every row, none twice and none
// that stands in another column: a row ID's or an event time's shape, but
// also that of sources listed once each, so it only adds a note.
bool own_integer_column(std::span<const std::vector<std::string_view>> body, std::size_t k, std::size_t width) {
  if (body.size() < 3) return false;
  std::unordered_set<std::string_view> own, others;
  for (auto const& row : body) {
    if (k >= row.size() || !canonical_int(row[k]) || !own.insert(row[k]).second) return false;
    for (std::size_t j = 0; j < width && j < row.size(); ++j)
      if (j != k) others.insert(row[j]);
  }
  return std::none_of(own.begin(), own.end(), [&](std::string_view v) { return others.contains(v); });
}

// Whether column `k` holds 0, 1, 2, ... in row order, as pandas writes its
// index without a header: the shape of a source too, so it only adds a note.
bool counts_from_zero(std::span<const std::vector<std::string_view>> body, std::size_t k) {
  if (body.size() < 3) return false;
  std::int64_t expected = 0;
  return std::all_of(body.begin(), body.end(),
                     [&](auto const& row) { return k < row.size() && canonical_int(row[k]) == expected++; });
}

// R's write.table without a header writes each row's name first, quoted
// as R quotes all text (`"1","n14","x19",36.9,2270,"reply"`), then text
// quoted and numbers bare: a quoted integer, none twice, before a quoted
// field and at least two more, one of them an unquoted number, on every
// row (three fields may as well be a source written once each, a target and
// a weight). Under white space the split drops the quotes, so only other
// delimiters show it.
bool r_row_name_shape(std::span<const std::vector<std::string_view>> body, std::span<const std::string_view> records,
                      Delimiter delimiter) {
  if (delimiter == Delimiter::Whitespace || body.size() < 2 || records.size() != body.size()) return false;
  std::unordered_set<std::string_view> names;
  for (std::size_t r = 0; r < body.size(); ++r) {
    auto const& row = body[r];
    // The fields are slices of their record without the quotes around them.
    auto quoted = [&](std::string_view f) {
      auto const begin = records[r].data();
      return std::less<char const*>{}(begin, f.data()) &&
             std::less_equal<char const*>{}(f.data(), begin + records[r].size()) && f.data()[-1] == '"';
    };
    if (row.size() < 4 || !quoted(row[0]) || !quoted(row[1])) return false;
    if (!all_digits(row[0]) || !names.insert(row[0]).second) return false;
    bool const bare_number = std::any_of(row.begin() + 2, row.end(),
                                         [&](std::string_view f) {
                                           return !f.empty() && !quoted(f) && (is_float_like(f) || forms_reading(f) != 0);
                                         });
    if (!bare_number) return false;
  }
  return true;
}

// The first two columns outside `skip`: the endpoints by position.
std::optional<std::pair<std::size_t, std::size_t>> first_open_pair(std::vector<bool> const& skip, std::size_t width) {
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < width && open.size() < 2; ++k)
    if (!skip[k]) open.push_back(k);
  if (open.size() < 2) return std::nullopt;
  return std::pair{open[0], open[1]};
}

// Where the header places the endpoints, columns in `hidden` named by no
// endpoint word; `named` false when it does not place them.
struct HeaderEndpoints {
  std::size_t source = 0, target = 1;
  bool named = false;
  std::optional<std::string> note;
};

// `header_line` is the line the header stands on, which a refusal names.
std::expected<HeaderEndpoints, std::string> header_endpoints(Dialect const& d, std::vector<bool> const& hidden,
                                                             std::uint64_t header_line) {
  auto const& header = *d.header;
  std::size_t const width = std::min(header.size(), d.width);
  auto end_of = [&](std::size_t k) { return hidden[k] ? EndpointEnd::None : endpoint_end(header[k]); };
  auto lowered = [&](std::size_t k) { return detail::ascii_lower(column_name(header[k])); };
  std::vector<std::size_t> sources, targets, weak_sources, weak_targets, heads, tails;
  for (std::size_t k = 0; k < width; ++k) {
    EndpointEnd const e = end_of(k);
    if (e == EndpointEnd::Source) sources.push_back(k);
    if (e == EndpointEnd::Target) targets.push_back(k);
    if (e == EndpointEnd::WeakSource) weak_sources.push_back(k);
    if (e == EndpointEnd::WeakTarget) weak_targets.push_back(k);
    if (!hidden[k] && lowered(k) == "head") heads.push_back(k);
    if (!hidden[k] && lowered(k) == "tail") tails.push_back(k);
  }
  bool const strong = !sources.empty() || !targets.empty();
  if (!strong && weak_sources.size() == 1 && weak_targets.size() == 1) {
    sources = weak_sources;
    targets = weak_targets;
  }
  auto refuse = [&](char const* end, std::vector<std::size_t> const& at) {
    std::size_t const shift = d.index_column ? 2 : 1;
    return std::unexpected(fmt::format(
        "the header on line {} names two {} columns, `{}` (column {}) and `{}` (column {}); pass --source and "
        "--target to choose",
        header_line, end, column_name(header[at[0]]), at[0] + shift, column_name(header[at[1]]), at[1] + shift));
  };
  auto is_source = [](EndpointEnd e) { return e == EndpointEnd::Source || e == EndpointEnd::WeakSource; };
  auto is_target = [](EndpointEnd e) { return e == EndpointEnd::Target || e == EndpointEnd::WeakTarget; };
  bool const first_two = width >= 2;
  bool const strong_first_two = first_two && end_of(0) == EndpointEnd::Source && end_of(1) == EndpointEnd::Target;
  // Weak names first (`start,end,source,target`, a contact's times) give
  // way to strong ones anywhere.
  bool const weak_first_two = first_two && !strong && is_source(end_of(0)) && is_target(end_of(1));
  HeaderEndpoints out;
  if (strong_first_two || weak_first_two) {
    // The first two are named as the endpoints: other endpoint names are
    // properties (`source,target,from,to` with from and to times), unless
    // one repeats the name of an endpoint or is another strong name of one
    // end (`source,target,dst`).
    for (std::size_t k = 2; k < width; ++k) {
      if (hidden[k]) continue;
      if (lowered(k) == lowered(0)) return refuse("source", {0, k});
      if (lowered(k) == lowered(1)) return refuse("target", {1, k});
      if (!strong_first_two) continue;
      EndpointEnd const e = end_of(k);
      if (e == EndpointEnd::Source && lowered(k) != "from") return refuse("source", {0, k});
      if (e == EndpointEnd::Target && lowered(k) != "to") return refuse("target", {1, k});
    }
    out.named = true;
  } else if (sources.size() > 1) {
    return refuse("source", sources);
  } else if (targets.size() > 1) {
    return refuse("target", targets);
  } else if (sources.size() == 1 && targets.size() == 1) {
    out = HeaderEndpoints{sources[0], targets[0], true, std::nullopt};
  } else if (width >= 2 && sources.size() + targets.size() == 1) {
    // One end named (`weight,source,destination`): the other end is its
    // neighbour, after a source, before a target.
    bool const named_source = !sources.empty();
    std::size_t const k = named_source ? sources[0] : targets[0];
    std::size_t other = named_source ? (k + 1 < width ? k + 1 : k - 1) : (k >= 1 ? k - 1 : k + 1);
    out = HeaderEndpoints{named_source ? k : other, named_source ? other : k, true, std::nullopt};
    // The other end is taken by position, so it is said wherever it stands.
    out.note = fmt::format("the header names only the {} column, {}, so the {} is the column {} it, {}",
                             named_source ? "source" : "target", shown_column(d, k),
                             named_source ? "target" : "source", other > k ? "after" : "before",
                             shown_column(d, other));
  } else if (heads.size() == 1 && tails.size() == 1) {
    // Knowledge-graph triples (`head,relation,tail`) and arcs (`tail,head`)
    // both run from the first of the two to the other.
    std::size_t const a = std::min(heads[0], tails[0]), b = std::max(heads[0], tails[0]);
    out = HeaderEndpoints{a, b, true, std::nullopt};
    out.note = fmt::format("the endpoints are {} and {}, in the order they stand; pass --source and --target to "
                           "choose the other direction",
                           shown_column(d, a), shown_column(d, b));
  }
  return out;
}

}  // namespace

char delimiter_byte(Delimiter d) {
  switch (d) {
    case Delimiter::Tab: return '\t';
    case Delimiter::Comma: return ',';
    case Delimiter::Semicolon: return ';';
    case Delimiter::Pipe: return '|';
    case Delimiter::Whitespace: return ' ';
    case Delimiter::Space: return ' ';
  }
  return ' ';
}

std::string wider_row_refusal(std::size_t fields, Dialect const& dialect) {
  std::string text = fmt::format("{} columns where the file has {}", fields, dialect.width);
  if (dialect.delimiter == Delimiter::Space)
    text += " (on single spaces, two in a row holding an empty field); pass --delimiter whitespace to read each run of "
            "spaces and tabs as one separator";
  return text;
}

std::string_view delimiter_name(Delimiter d) {
  switch (d) {
    case Delimiter::Tab: return "tab";
    case Delimiter::Comma: return "comma";
    case Delimiter::Semicolon: return "semicolon";
    case Delimiter::Pipe: return "pipe";
    case Delimiter::Whitespace: return "whitespace";
    case Delimiter::Space: return "space";
  }
  return "whitespace";
}

std::optional<std::string_view> LineReader::next() {
  if (rest_.empty()) return std::nullopt;
  auto lf = rest_.find('\n');
  std::string_view line = rest_.substr(0, lf);
  rest_ = lf == std::string_view::npos ? std::string_view{} : rest_.substr(lf + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool is_blank_line(std::string_view line) { return first_non_blank(line) == line.size(); }

bool is_missing_value(std::string_view field, Dialect const& dialect) {
  field = detail::trim_blank(field);
  return field.empty() || std::find(dialect.null_words.begin(), dialect.null_words.end(), field) != dialect.null_words.end();
}

bool is_missing_endpoint(std::string_view field, Dialect const& dialect) {
  if (!is_missing_value(field, dialect)) return false;
  if (dialect.null_words_everywhere) return true;
  field = detail::trim_blank(field);
  return std::find(std::begin(kMissingWords), std::begin(kMissingWords) + kNumberOnlyWords, field) !=
             std::begin(kMissingWords) + kNumberOnlyWords ||
         field.empty();
}

bool is_leading_zero_integer(std::string_view text) {
  text = detail::trim_unicode(text);
  if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
  return text.size() >= 2 && text[0] == '0' && all_digits(text);
}

std::string leading_zero_note(std::string_view value) {
  return fmt::format("holds `{}`, an integer written with a leading zero, so it is text: codes such as zip codes keep "
                     "their zeros, and `007` stays apart from `7`",
                     core::lossy_utf8(detail::trim_unicode(value)));
}

bool is_empty_record(std::span<const std::string_view> fields) {
  return std::all_of(fields.begin(), fields.end(), [](std::string_view f) {
    f = detail::trim_blank(f);
    return f.empty() || f == "\"\"";
  });
}

bool splits_quotes(std::string_view record, Delimiter d) { return quotes_split(record, d); }

bool is_comment_line(std::string_view line, std::string_view comments) {
  std::size_t i = first_non_blank(line);
  return i < line.size() && comments.find(line[i]) != std::string_view::npos;
}

std::optional<std::string_view> next_content_line(LineReader& lines, std::string_view comments) {
  while (auto line = lines.next()) {
    if (!is_blank_line(*line) && !is_comment_line(*line, comments)) return line;
  }
  return std::nullopt;
}

void split_fields(std::string_view line, Delimiter delimiter, std::vector<std::string_view>& out) {
  out.clear();
  const std::size_t n = line.size();
  if (delimiter == Delimiter::Whitespace) {
    std::size_t i = 0;
    while (i < n) {
      while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
      std::size_t b = i;
      // A quoted field (as R's write.table writes text) may hold spaces.
      if (i < n && line[i] == '"') {
        std::size_t const e = closing_quote_end(line, i);
        if (e != std::string_view::npos && (e == n || line[e] == ' ' || line[e] == '\t')) {
          out.push_back(line.substr(b + 1, e - b - 2));
          i = e;
          continue;
        }
      }
      while (i < n && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > b) out.push_back(line.substr(b, i - b));
    }
    return;
  }
  const char d = delimiter_byte(delimiter);
  if (line.find('"') == std::string_view::npos) {
    std::size_t b = 0;
    for (;;) {
      auto e = line.find(d, b);
      out.push_back(detail::trim_blank(line.substr(b, e == std::string_view::npos ? n - b : e - b)));
      if (e == std::string_view::npos) return;
      b = e + 1;
    }
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t start = pos;
    // Under a single space a space before a quote ends an empty field.
    while (pos < n && line[pos] == ' ' && d != ' ') ++pos;
    if (pos > start && pos < n && line[pos] == '"' && !quote_after_blanks_opens(text_after(line, pos), d)) pos = start;
    if (pos < n && line[pos] == '"') {
      ++pos;
      for (;;) {
        auto q = line.find('"', pos);
        if (q == std::string_view::npos) {
          pos = n;  // an unterminated quote runs to the end of the line
          break;
        }
        if (q + 1 < n && line[q + 1] == '"') {
          pos = q + 2;
          continue;
        }
        pos = q + 1;
        break;
      }
    }
    auto e = line.find(d, pos);
    std::size_t end = e == std::string_view::npos ? n : e;
    std::string_view field = detail::trim_blank(line.substr(start, end - start));
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    out.push_back(field);
    if (e == std::string_view::npos) return;
    pos = e + 1;
  }
}

std::optional<std::string> split_dict_fields(std::string_view line, std::span<const std::string> keys,
                                             std::vector<std::string_view>& out) {
  out.clear();
  auto const parts = dict_line_parts(line);
  if (parts.a.empty()) return std::nullopt;
  out.push_back(parts.a);
  if (parts.b.empty()) return std::nullopt;  // a lone node
  out.push_back(parts.b);
  out.resize(2 + keys.size());
  if (parts.rest.empty()) return std::nullopt;
  thread_local std::vector<DictItem> items;
  if (!parse_dict(parts.rest, items))
    return fmt::format("`{}` after the two node IDs is not a Python dict of attributes", core::lossy_utf8(parts.rest));
  for (auto const& item : items) {
    auto const at = std::find(keys.begin(), keys.end(), item.key);
    if (at == keys.end())
      return fmt::format("the attribute `{}` does not occur in the first lines of the file, which settled the columns",
                         core::lossy_utf8(item.key));
    out[2 + static_cast<std::size_t>(at - keys.begin())] = item.value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> canonical_int(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  if (digits[0] == '0' && (digits.size() > 1 || digits.size() != text.size())) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return parse_i64_text(text);
}

std::optional<std::uint64_t> canonical_u64(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  if (text[0] == '0' && text.size() > 1) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return parse_u64_text(text);
}

bool is_endpoint_option_refusal(std::string_view refusal) {
  return refusal.starts_with("--source") || refusal.starts_with("--target") || refusal.starts_with("line ");
}

std::string two_readings_refusal(std::uint64_t line, std::string_view value, std::string_view column,
                                 FormSet forms) {
  auto const point = best_form(forms, DecimalMark::Point).value_or(NumberForm{});
  auto const comma = best_form(forms, DecimalMark::Comma).value_or(NumberForm{DecimalMark::Comma});
  auto p = read_number(value, point), c = read_number(value, comma);
  return fmt::format(
      "line {}: `{}` in column `{}` reads as {} with {} or as {} with {}, and no other number in the file tells "
      "which; pass --decimal point or --decimal comma",
      line, core::lossy_utf8(value), column, p ? number_text(p->value) : "?", form_words(point),
      c ? number_text(c->value) : "?", form_words(comma));
}

bool is_float_like(std::string_view text) {
  if (!detail::is_valid_utf8(text)) return false;
  static constexpr std::string_view kWords[] = {"NaN", "nan", "inf", "-inf", "Infinity", "-Infinity"};
  for (auto w : kWords)
    if (text == w) return true;
  return parse_decimal_f64(text).has_value();
}

bool looks_like_unix_times(std::span<const std::string_view> values) {
  bool any = false;
  for (auto v : values) {
    if (v.empty()) continue;
    if (!detail::is_valid_utf8(v)) return false;
    auto x = parse_decimal_f64(v);
    if (!x || !(*x >= 470'000'000.0 && *x < 4'200'000'000.0)) return false;
    any = true;
  }
  return any;
}

store::PropType infer_column_type(std::span<const std::string_view> values) {
  bool any = false, all_bool = true, all_int = true, all_u64 = true, all_float = true;
  for (auto v : values) {
    if (v.empty()) continue;
    any = true;
    if (all_bool)
      all_bool = v == "true" || v == "True" || v == "TRUE" || v == "false" || v == "False" || v == "FALSE";
    if (all_int) all_int = canonical_int(v).has_value();
    if (all_u64) all_u64 = canonical_u64(v).has_value();
    // Canonical integers are float-like, so the float test starts at the
    // first value that is not one.
    if (all_float && !all_int) all_float = is_float_like(v);
    if (!all_bool && !all_int && !all_u64 && !all_float) break;
  }
  using store::PropKind;
  using store::PropType;
  if (!any) return PropType::of(PropKind::Utf8);
  if (all_bool) return PropType::of(PropKind::Bool);
  if (all_int) return PropType::of(PropKind::I64);
  if (all_u64) return PropType::of(PropKind::U64);
  if (all_float) return PropType::of(PropKind::F64);
  std::unordered_set<std::string_view> distinct;
  std::size_t v_count = 0;
  for (auto v : values) {
    if (v.empty()) continue;
    ++v_count;
    if (distinct.size() <= 1000) distinct.insert(v);
  }
  std::size_t d = distinct.size();
  if (d <= 1000 && 5 * d < v_count) return PropType::of(PropKind::Categorical);
  return PropType::of(PropKind::Utf8);
}

char guess_table_delimiter(std::string_view text) {
  LineReader lines(text);
  while (auto line = lines.next()) {
    if (is_blank_line(*line)) continue;
    auto c = std::count(line->begin(), line->end(), ',');
    auto t = std::count(line->begin(), line->end(), '\t');
    auto s = std::count(line->begin(), line->end(), ';');
    auto p = std::count(line->begin(), line->end(), '|');
    if (p > std::max({c, t, s})) return '|';
    if (s > std::max(c, t)) return ';';
    if (t > c) return '\t';
    return ',';
  }
  return ',';
}

namespace {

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

std::expected<Dialect, std::string> sniff_pass(std::string_view sample, std::string_view file_name,
                                               SniffOptions const& options, CommentShape const* shape);

// The comment-byte lines of the sample's first lines that have the data's
// shape, and the first of them.
std::pair<std::size_t, std::string_view> shaped_comment_lines(std::string_view sample, std::string_view comments,
                                                              CommentShape const& shape) {
  SampleLines lines(sample);
  std::size_t shaped = 0;
  std::string_view first;
  while (auto line = lines.next()) {
    if (!is_comment_line(*line, comments) || !shape.fits(*line)) continue;
    if (shaped++ == 0) first = *line;
  }
  return {shaped, first};
}

}  // namespace

std::optional<std::size_t> missing_word_index(std::string_view text, Dialect const& dialect, store::PropKind kind) {
  using store::PropKind;
  bool const number = kind == PropKind::I64 || kind == PropKind::U64 || kind == PropKind::F32 || kind == PropKind::F64;
  if (!number && !dialect.null_words_everywhere) return std::nullopt;
  auto const at = std::find(dialect.null_words.begin(), dialect.null_words.end(), text);
  if (at == dialect.null_words.end()) return std::nullopt;
  return static_cast<std::size_t>(at - dialect.null_words.begin());
}

std::span<const std::string_view> missing_value_words() { return kMissingWords; }

bool is_skipped_comment(std::string_view line, Dialect const& dialect) {
  if (!is_comment_line(line, dialect.comments)) return false;
  if (dialect.comment_shape_width == 0) return true;
  return !CommentShape{dialect.delimiter, dialect.comment_shape_width}.fits(line);
}

std::expected<Dialect, std::string> sniff_dialect(std::string_view sample, std::string_view file_name,
                                                  SniffOptions const& options) {
  auto first = sniff_pass(sample, file_name, options, nullptr);
  // Lines that begin with `#` but have the data's shape are data (hashtags
  // as node IDs), where the IDs are text: with integer IDs such a line is an
  // edge commented out. Where most lines begin with it, it was read as data
  // throughout: lines of another shape (a title, `# exported by`) are still
  // comments.
  if (!first || first->dict_form || first->id_type == store::IdType::I64 ||
      (first->quoted && first->delimiter != Delimiter::Whitespace))
    return first;
  bool const hash_data = first->comments.find('#') == std::string::npos;
  CommentShape const shape{first->delimiter, first->width + (first->index_column ? 1 : 0), '#'};
  auto const [shaped, example] = shaped_comment_lines(sample, "#", shape);
  if (shaped < 3) return first;
  if (hash_data) {
    // Every `#` line is data already; only lines of another shape change.
    SampleLines lines(sample);
    bool other = false;
    while (auto line = lines.next()) {
      other = is_comment_line(*line, "#") && !shape.fits(*line);
      if (other) break;
    }
    if (!other) return first;
  }
  auto second = sniff_pass(sample, file_name, options, &shape);
  if (!second) return first;
  second->comment_shape_width = shape.width;
  std::erase_if(second->decisions, [](Decision const& x) { return x.kind == "comments"; });
  decide(*second, "comments",
         fmt::format("{} of the first lines begin with `{}` but have the data's {} fields (`{}`), so they are data; "
                     "only lines of another shape are comments",
                     shaped, second->comments, shape.width, core::lossy_utf8(example.substr(0, 60))),
         "");
  return second;
}

namespace {

namespace {

// Whether a column's values (missing-value words aside) are numbers in a
// form the options allow.
bool numeric_column(std::span<const std::string_view> column, Dialect const& d) {
  std::vector<std::string_view> present(column.begin(), column.end());
  blank_missing_words(present, d);
  return is_numeric(infer_column_type(present)) || column_numbers(present, d.number_forms).forms != 0;
}

// The rule that took the first row as a header, or none. Each rule reads
// the first row's names or a writer's exact shape against the rows below.
// No rule reads words it does not know over text as names: any such rule
// an ordinary edge could meet (its nodes met nowhere else) would make the
// graph depend on which edge the file lists first.
enum class HeaderRule : std::uint8_t {
  None,
  WordOverNumbers,   // a word above a column of numbers
  WordOverDates,     // a word above a column of dates or times
  EndpointNames,     // words that name the endpoint columns
  PandasPositions,   // 0, 1, ... as pandas names a frame's columns by position
};

struct HeaderFinding {
  HeaderRule rule = HeaderRule::None;
  // Read as an edge, but the shape of pandas' position names (`0,1` above
  // integer IDs): said with --header.
  bool positions_kept = false;
  bool header() const { return rule != HeaderRule::None; }
};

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

// Whether the first of `rows` is a header, and by which rule. The rules by
// values need rows below the first; those by names do not, so a header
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

}  // namespace

// A delimiter as the ledger says it.
std::string_view delimiter_words(Delimiter d) {
  switch (d) {
    case Delimiter::Whitespace: return "runs of spaces and tabs";
    case Delimiter::Space: return "single spaces, two in a row holding an empty field";
    default: return delimiter_name(d);
  }
}

std::expected<Dialect, std::string> sniff_pass(std::string_view sample, std::string_view file_name,
                                               SniffOptions const& options, CommentShape const* shape) {
  // 1. A sample cut mid-line loses that line.
  if (sample.size() <= kMaxSampleForCut) {
    auto lf = sample.rfind('\n');
    if (lf != std::string_view::npos) sample = sample.substr(0, lf + 1);
  }
  // 2.
  if (auto const* nul = static_cast<char const*>(std::memchr(sample.data(), 0, sample.size()))) {
    if (looks_like_utf16(sample))
      return std::unexpected(
          "the file is UTF-16 text (as Excel saves \"Unicode Text\"), not UTF-8; save it as \"CSV UTF-8\" or "
          "convert it (iconv -f UTF-16 -t UTF-8)");
    // graph-tool writes a boolean property into DOT as a raw byte.
    std::vector<std::string_view> before;
    LineReader reader(sample.substr(0, static_cast<std::size_t>(nul - sample.data())));
    while (auto line = reader.next())
      if (!is_blank_line(*line)) before.push_back(*line);
    if (auto dot = dot_opening(before))
      return std::unexpected(fmt::format(
          "the file begins `{}` on line {}, a graph in the DOT language (as Graphviz, graph-tool and igraph write "
          "it); DOT is not supported",
          core::lossy_utf8(dot->substr(0, 60)), line_in(sample, dot->data())));
    return std::unexpected(
        fmt::format("the file contains NUL bytes (the first on line {}), so it is not text", line_in(sample, nul)));
  }

  // Text in another encoding than UTF-8 (Excel's Windows-1252 CSV, R's
  // Latin-1) and line ends of a carriage return alone (old Mac programs)
  // are named with what to do.
  if (!detail::is_valid_utf8(sample)) {
    std::size_t at = 0;
    while (at < sample.size()) {
      std::size_t len = 0;
      if (detail::decode_utf8(sample, at, len) == U'\uFFFD' && len == 1 &&
          sample.substr(at, 3) != "\xEF\xBF\xBD")
        break;
      at += len;
    }
    return std::unexpected(fmt::format(
        "line {}: the byte 0x{:02X} is not UTF-8; the file is likely Windows-1252 or Latin-1 (as Excel's CSV and R "
        "write them in Western Europe): save it as \"CSV UTF-8\" or convert it (iconv -f WINDOWS-1252 -t UTF-8)",
        1 + std::count(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(std::min(at, sample.size())), '\n'),
        at < sample.size() ? static_cast<unsigned char>(sample[at]) : 0));
  }
  if (sample.find('\n') == std::string_view::npos && std::count(sample.begin(), sample.end(), '\r') >= 2)
    return std::unexpected(std::string(
        "the lines end in a carriage return alone (as old Mac programs write them), not a line feed; convert the "
        "line ends (tr '\\r' '\\n')"));

  // 3. The first lines, blank ones left out.
  std::vector<std::string_view> lines;
  std::size_t delimiters_only = 0;
  {
    SampleLines reader(sample);
    while (auto line = reader.next()) lines.push_back(*line);
    delimiters_only = reader.delimiters_only();
  }
  if (lines.empty())
    return std::unexpected(delimiters_only > 0 ? "no line of the file holds a value, only delimiters"
                                               : "the file is empty");
  const std::size_t n = lines.size();
  if (auto dot = dot_opening(lines))
    return std::unexpected(fmt::format(
        "the file begins `{}` on line {}, a graph in the DOT language (as Graphviz, graph-tool and igraph write it); "
        "DOT is not supported",
        core::lossy_utf8(dot->substr(0, 60)), line_in(sample, dot->data())));

  Dialect d;
  if (options.null_words) {
    d.null_words = *options.null_words;
    d.null_words_everywhere = true;
  } else {
    d.null_words.assign(std::begin(kMissingWords), std::end(kMissingWords));
  }
  // 4. A character that starts most lines is data, not a comment. Only a
  // line where it begins a word (`#ai #ml`) counts: `# ` begins a comment's
  // text, which a head of comments longer than the data (SNAP's, a tool's
  // notes) has on every line.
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

  // 5.
  std::vector<std::string> header_comments;
  for (auto line : lines) {
    if (header_comments.size() == kMaxHeaderComments) break;
    if (is_comment_line(line, d.comments)) header_comments.push_back(core::lossy_utf8(line));
  }
  // 6.
  d.directed_hint = directed_hint(header_comments, file_name, d.skip_lines);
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

  // 7.
  std::vector<std::string_view> data;
  {
    std::uint64_t skipped = 0;
    for (auto line : lines) {
      if (is_comment_line(line, d.comments) && !(shape && shape->fits(line))) continue;
      if (skipped < d.skip_lines) {
        ++skipped;
        continue;
      }
      data.push_back(line);
    }
  }
  if (data.empty()) return std::unexpected("the file has only comment lines");
  // Excel's first line `sep=;` names the delimiter.
  std::optional<Delimiter> forced = options.delimiter;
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

  // Shapes of other graph formats, which would import as a wrong graph.
  {
    // LGL headings name nodes that other nodes' lines list as neighbours; a
    // one-word comment (a note, a title) names nothing the data holds.
    std::vector<std::string_view> headings;
    std::size_t comment_lines = 0;
    for (auto line : lines) {
      if (!is_comment_line(line, d.comments)) continue;
      ++comment_lines;
      if (is_lgl_heading(line)) headings.push_back(detail::trim_blank(line.substr(first_non_blank(line) + 1)));
    }
    std::size_t referenced = 0;
    if (headings.size() >= 3 && 10 * headings.size() >= 9 * comment_lines) {
      std::unordered_set<std::string_view> firsts;
      for (auto line : data) firsts.insert(dict_line_parts(line).a);
      for (auto name : headings) referenced += firsts.contains(name) ? 1 : 0;
    }
    if (headings.size() >= 3 && 2 * referenced >= headings.size())
      return std::unexpected(fmt::format("the `# name` lines (the first on line {}), each before a node's neighbours, "
                                         "make it an LGL adjacency list, not an edge list",
                                         line_in(sample, headings.front().data())));
    auto const head = std::span<const std::string_view>(data).first(std::min(data.size(), kMaxTestLines));
    if (head.front().starts_with(">>graph6<<") || head.front().starts_with(">>sparse6<<") ||
        head.front().starts_with(">>digraph6<<") || std::all_of(head.begin(), head.end(), is_graph6_line))
      return std::unexpected(fmt::format("the lines from line {} are graph6 or sparse6 strings, not an edge list",
                                         line_in(sample, head.front().data())));
    {
      // XML (GraphML or GEXF behind a prolog too long to tell, or another
      // kind): its tags would become node IDs.
      std::string_view first = detail::trim_blank(head.front());
      while (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
      if (first.starts_with("<?xml") || first.starts_with("<!--") || first.starts_with("<!DOCTYPE"))
        return std::unexpected(fmt::format("the file begins as XML on line {} (`{}`), not an edge list",
                                           line_in(sample, head.front().data()), core::lossy_utf8(first.substr(0, 40))));
    }
    if (detail::trim_blank(head.front()) == "LEDA.GRAPH")
      return std::unexpected(fmt::format("the file begins with LEDA.GRAPH on line {}, a LEDA graph, not an edge list",
                                         line_in(sample, head.front().data())));
    bool const networkx_heading = std::any_of(
        header_comments.begin(), header_comments.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, header_comments.size())),
        [](std::string const& c) { return is_networkx_adjlist_heading(c); });
    if (is_multiline_adjlist(head))
      return std::unexpected(fmt::format(
          "each node's line gives its neighbour count and one line follows per neighbour, as networkx's "
          "write_multiline_adjlist writes them (from line {}): an adjacency list, not an edge list",
          line_in(sample, head.front().data())));
    if (networkx_heading) {
      auto const at = std::find_if(lines.begin(), lines.end(), is_networkx_adjlist_heading);
      return std::unexpected(fmt::format(
          "the `# GMT` heading (line {}) and the lines of a node and all its neighbours are networkx's "
          "write_adjlist: an adjacency list, not an edge list",
          line_in(sample, at == lines.end() ? sample.data() : at->data())));
    }
  }

  // networkx's write_edgelist with its data: two IDs and a dict per line.
  std::vector<std::vector<std::string_view>> rows;
  if ((!forced || *forced == Delimiter::Whitespace) && options.header != HeaderOption::Yes) {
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

  // Quoted fields may span lines, so with a quote in the data the lines are
  // taken as the records of each delimiter tried; without one (the usual
  // case) records are lines.
  bool const any_quote = std::any_of(data.begin(), data.end(),
                                     [](std::string_view l) { return l.find('"') != std::string_view::npos; });
  std::vector<std::string_view> records;
  auto records_of = [&](Delimiter cand) -> std::span<const std::string_view> {
    if (!any_quote || cand == Delimiter::Whitespace) return data;
    records = csv_records(data, sample, delimiter_byte(cand));
    return records;
  };
  auto test_part = [](std::span<const std::string_view> all) { return all.first(std::min(all.size(), kMaxTestLines)); };

  // 8.
  // What a delimiter makes of the sample's records: the width, how many
  // records have it, how many it splits inside a quote, and whether every
  // field with a comma is a number with a decimal comma.
  struct Candidate {
    Delimiter delimiter;
    std::size_t width, exact, broken, lines;
    bool numbers_keep_commas;
  };
  std::vector<std::string_view> fields;
  auto score = [&](Delimiter cand, std::span<const std::string_view> tested) -> std::optional<Candidate> {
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
  };
  // Single spaces read a file of white space that runs of it do not (or
  // read worse): pandas' `sep=' '` writes a missing value as nothing between
  // two spaces (`12 13 ` at the end of a row), leaves a tab in a text
  // unquoted and quotes a line break. Only where some record shows one of
  // these, and the single spaces split more records to one width or break
  // fewer quotes: a file aligned in columns splits no better by them.
  auto single_spaces = [&](std::optional<Candidate> const& white) -> std::optional<Candidate> {
    auto const tested = test_part(records_of(Delimiter::Space));
    if (!space_reads_apart(tested)) return std::nullopt;
    auto const space = score(Delimiter::Space, tested);
    if (!space || (white && !(space->broken < white->broken ||
                              (space->broken == white->broken && space->exact > white->exact))))
      return std::nullopt;
    return space;
  };
  // What the file's own shape reads it as; its guesses go to `ledger`.
  auto detect = [&](Dialect& ledger) -> std::expected<Candidate, std::string> {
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
      auto const candidate = any_quote ? records_of(cand) : std::span<const std::string_view>(data);
      auto const tested = test_part(candidate);
      std::size_t with = 0;
      for (auto line : tested)
        if (line.find(byte) != std::string_view::npos ||
            (cand == Delimiter::Whitespace && line.find('\t') != std::string_view::npos))
          ++with;
      if (2 * with < tested.size()) continue;
      if (auto c = score(cand, tested)) passing.push_back(*c);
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
        for (auto line : test_part(any_quote ? records_of(c.delimiter) : std::span<const std::string_view>(data))) {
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
      if (auto space = single_spaces(pick)) pick = space;
    if (pick) return *pick;
    // White space as the last resort, whatever share of lines holds it.
    if (auto white = score(Delimiter::Whitespace, test_part(data))) return *white;
    return std::unexpected(no_delimiter_refusal(split_fault(test_part(data), Delimiter::Whitespace, sample)));
  };
  std::span<const std::string_view> chosen;
  if (d.dict_form) {
    chosen = data;
  } else {
    std::optional<Candidate> pick;
    if (forced) {
      pick = score(*forced, test_part(records_of(*forced)));
      if (!pick) {
        auto const fault = split_fault(test_part(records_of(*forced)), *forced, sample);
        return std::unexpected(fmt::format("splitting on {} does not give {}: {}", delimiter_name(*forced),
                                           fault.one_field ? "at least two columns on most lines"
                                                           : "most lines one width",
                                           fault.clause));
      }
    } else {
      auto detected = detect(d);
      if (!detected) return std::unexpected(std::move(detected).error());
      pick = *detected;
    }
    // The one place the user's delimiter meets the file's: it is taken as
    // given, and the ledger says what the file alone would have read.
    if (options.delimiter) {
      Dialect scratch;
      auto const detected = detect(scratch);
      std::string const asked = std::string(delimiter_name(*options.delimiter));
      std::string alone;
      if (!detected) alone = "no delimiter splits the file alike without it";
      else if (detected->delimiter == *options.delimiter) alone = "the file reads so without it too";
      else
        alone = fmt::format("without it the file reads as {} delimited, {} columns", delimiter_name(detected->delimiter),
                            detected->width);
      decide(d, "delimiter",
             fmt::format("the fields are split on {} ({} columns), as --delimiter {} gives; {}",
                         delimiter_words(*options.delimiter), pick->width, asked, alone),
             "--delimiter");
    }
    d.delimiter = pick->delimiter;
    d.width = pick->width;
    chosen = any_quote ? records_of(pick->delimiter) : std::span<const std::string_view>(data);
  }
  if (d.delimiter == Delimiter::Space && !options.delimiter)
    d.notes.push_back("single spaces separate the fields, as pandas' to_csv(sep=' ') writes them: two in a row hold an "
                      "empty field, a missing value, and a tab is part of a field");
  // White space whose every record the single spaces read alike: the
  // rows past the sample decide between the two readings (see
  // `single_spaced`). A first record that begins with a space is pandas'
  // index header, which both read as the same names.
  if (d.delimiter == Delimiter::Whitespace && !options.delimiter && !d.dict_form && !chosen.empty()) {
    std::vector<std::string_view> runs, singles;
    d.single_spaced = true;
    for (std::size_t i = 0; i < chosen.size() && d.single_spaced; ++i) {
      split_fields(chosen[i], Delimiter::Whitespace, runs);
      split_fields(chosen[i], Delimiter::Space, singles);
      std::span<const std::string_view> read(singles);
      if (i == 0 && !read.empty() && read.front().empty()) read = read.subspan(1);
      d.single_spaced = std::ranges::equal(read, runs);
    }
  }
  auto const test_lines = test_part(chosen);

  // 9.
  {
    // Whitespace-separated lines may quote text too (R's write.table); such
    // a field must close on its line.
    d.quoted = std::any_of(test_lines.begin(), test_lines.end(),
                           [](std::string_view l) { return l.find('"') != std::string_view::npos; });
  }

  if (d.width > kMaxEdgeListColumns)
    return std::unexpected(fmt::format(
        "splitting on {} gives {} columns (from line {}), which makes it a matrix or a wide table, not an edge list",
        delimiter_name(d.delimiter), d.width, line_in(sample, test_lines.front().data())));

  // 10.
  if (!d.dict_form) {
    rows.resize(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) split_fields(chosen[i], d.delimiter, rows[i]);
  }
  // A row with no value in any field (the `,,` a spreadsheet leaves under
  // its table) is a blank line, as the readers take it.
  std::vector<std::string_view> kept_lines;  // `chosen` views it
  if (!d.dict_form) {
    std::vector<std::vector<std::string_view>> kept;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (is_empty_record(rows[r])) continue;
      kept.push_back(std::move(rows[r]));
      kept_lines.push_back(chosen[r]);
    }
    if (kept.empty()) return std::unexpected("no line of the file holds a value, only delimiters");
    rows = std::move(kept);
    chosen = kept_lines;
  }
  // A first line of one field above a header row (`Table 1: edges`,
  // `Exported from Tool on ...`) is a title, no node.
  if (options.header != HeaderOption::No && !d.dict_form && rows.size() >= 2 && rows.front().size() == 1 &&
      d.width >= 2 && rows[1].size() >= 2 && find_header(std::span(rows).subspan(1), d).header()) {
    decide(d, "title",
           fmt::format("the first line `{}` holds one field above the header row, a title, so it was skipped",
                       core::lossy_utf8(detail::trim_blank(chosen.front()).substr(0, 80))),
           "");
    ++d.skip_lines;
    rows.erase(rows.begin());
    std::vector<std::string_view> const below(chosen.begin() + 1, chosen.end());
    kept_lines = below;
    chosen = kept_lines;
  }
  // The first line again further down (two exports joined end to end) is a
  // header's words, no row: left out of the evidence, whatever the first
  // line turns out to be.
  // (Where most rows are that line, it is the data, repeated.)
  // A byte order mark does not make it another line: files that each begin
  // with one (Excel's "CSV UTF-8", pandas' utf-8-sig) keep it when joined.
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
    chosen = unrepeated;
  }
  // A count on a line of its own before the edges (as LEDA and some adjacency
  // formats begin) would become a node.
  if (!rows.empty() && rows.front().size() == 1 && canonical_int(rows.front().front()) && rows.size() > 1 &&
      options.header != HeaderOption::Yes)
    return std::unexpected(fmt::format(
        "the first line (line {}) holds only the number {}, a count, before the edges; this is not a plain edge list",
        line_in(sample, chosen.front().data()), core::lossy_utf8(rows.front().front())));

  // Numbers in any form the options allow (`4,85`, `5.780,31`, `7,7e-05`).
  d.number_forms = options.number_forms;

  // 11.
  bool has_header = false;
  HeaderFinding found;
  std::vector<std::string_view> values;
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
  std::uint64_t const header_line = line_in(sample, chosen.front().data()) - (comment_header ? 1 : 0);
  std::span<const std::vector<std::string_view>> body(rows);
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
  // A row index is known by its writer's shape alone, never by its values
  // (a first column of 0, 1, 2, ... is as often a source): pandas' to_csv
  // and R's write.csv leave the index's header cell empty; R's write.table
  // names every column but its row names, so its header is one field short
  // of the rows; without a header, R quotes each row's name before bare
  // numbers.
  bool const short_header = d.header && d.header->size() + 1 == d.width && d.width >= 3;
  bool const bare = !d.header && d.width >= 3 && body.size() >= 3 && options.header != HeaderOption::No;
  bool index = false;
  bool r_row_names = false;
  if (short_header) {
    // R's shape whatever the row names are (a sorted or subset frame keeps
    // its original ones: `"13"`, `"115"`, or words), quoted or not (as
    // write.table(quote = FALSE) writes them), and pandas' to_csv with
    // index_label=False: every row one field longer than the header.
    index = std::all_of(body.begin(), body.end(), [&](auto const& row) { return row.size() == d.width; });
  } else if (bare) {
    r_row_names = r_row_name_shape(body, chosen, d.delimiter);
    index = r_row_names;
  } else if (d.header && !d.header->empty() && d.header->front().empty() && d.width >= 3) {
    index = true;
  }
  if (index) {
    d.index_column = true;
    if (d.header && !short_header) d.header->erase(d.header->begin());
    d.width -= 1;
    for (std::size_t r = short_header ? 1 : 0; r < rows.size(); ++r)
      if (!rows[r].empty()) rows[r].erase(rows[r].begin());
    bool const blank_lead = short_header && d.delimiter == Delimiter::Whitespace && !chosen.empty() &&
                            (chosen.front().starts_with(' ') || chosen.front().starts_with('\t'));
    decide(d, "index", blank_lead ? "the header line begins with the separator before the first name, the empty cell "
                                    "pandas writes over its index, and every row holds one field more, so the first "
                                    "field of each row is its index and was left out"
                      : short_header ? "the header names one column fewer than every row holds, so the first field "
                                       "of each row is its row name (as R's write.table and pandas' to_csv with "
                                       "index_label=False write them) and was left out"
                      : r_row_names ? "every row begins with a quoted integer of its own before quoted text and "
                                      "unquoted numbers, R's row names (as write.table writes them without a header), "
                                      "so it was left out"
                                 : "the header leaves the first column's name empty, as pandas and R's write.csv write "
                                   "a row index, so it was left out",
           "--source and --target");
  }
  // The endpoint columns: as the user names them, else as the header names
  // them wherever they stand, else the first two. Moved endpoints leave the
  // other columns as properties in their order, and a pandas index without
  // a name (none, or "Unnamed: 0") out.
  std::vector<std::size_t> order;  // the extra columns' fields, in order
  std::vector<bool> const timed = time_columns(body, d);
  bool by_position = false;  // no name, shape or option placed the endpoints
  {
    std::optional<std::size_t> src, dst;
    std::optional<std::string> placed_note;  // an endpoint the header does not name
    if (options.source_column || options.target_column) {
      if (!options.source_column || !options.target_column)
        return std::unexpected(std::string("--source and --target name the endpoint columns together; give both"));
      if (d.dict_form)
        return std::unexpected(std::string(
            "--source and --target do not apply to lines of two IDs and an attribute dict (networkx's write_edgelist)"));
      auto s = named_field("--source", *options.source_column, d);
      if (!s) return std::unexpected(s.error());
      auto t = named_field("--target", *options.target_column, d);
      if (!t) return std::unexpected(t.error());
      if (*s == *t) return std::unexpected(fmt::format("--source and --target name the same column {}", *s + 1));
      src = *s;
      dst = *t;
    } else if (!d.dict_form) {
      // Columns of full dates or times, or named as times, are no
      // endpoints while another pair is named or stands next: a contact's
      // `from,to` dates beside `i,j`, a `timestamp` before `head,tail`.
      std::vector<bool> const none(d.width, false);
      bool const any_timed = std::find(timed.begin(), timed.end(), true) != timed.end();
      std::optional<HeaderEndpoints> chosen;
      bool plain_timed = false;
      if (d.header) {
        auto plain = header_endpoints(d, none, header_line);
        plain_timed = plain && plain->named && (timed[plain->source] || timed[plain->target]);
        if (any_timed && (!plain || plain_timed || !plain->named)) {
          auto masked = header_endpoints(d, timed, header_line);
          if (masked && masked->named) chosen = std::move(*masked);
        }
        if (!chosen && !plain) return std::unexpected(plain.error());
        if (!chosen && !plain_timed && plain->named) chosen = std::move(*plain);
      }
      // Columns of times and columns the header names as IDs are set aside
      // alike: one mask, so that neither is taken as an endpoint where the
      // other moves the pair (`trip_id,start_time,p,q`).
      std::vector<bool> const ids = id_columns(d);
      std::vector<bool> aside(d.width, false);
      for (std::size_t k = 0; k < d.width; ++k) aside[k] = ids[k] || timed[k];
      if (!chosen && (aside[0] || aside[1] || plain_timed)) {
        if (auto pair = first_open_pair(aside, d.width)) {
          std::vector<bool> ids_before(d.width, false);
          for (std::size_t k = 0; k < pair->second; ++k) ids_before[k] = ids[k] && !timed[k];
          std::vector<std::string> why;
          if (std::find(timed.begin(), timed.end(), true) != timed.end())
            why.push_back(fmt::format("{} hold{} only times, dates or years", listed_columns(d, timed),
                                      std::count(timed.begin(), timed.end(), true) == 1 ? "s" : ""));
          if (std::find(ids_before.begin(), ids_before.end(), true) != ids_before.end())
            why.push_back(fmt::format("the header names {} an ID rather than an endpoint", listed_columns(d, ids_before)));
          chosen = HeaderEndpoints{pair->first, pair->second, true, std::nullopt};
          chosen->note = fmt::format("{}, so the endpoints are {} and {}; pass --source and --target to choose others",
                                     fmt::join(why, ", and "), shown_column(d, pair->first),
                                     shown_column(d, pair->second));
        }
      }
      if (!chosen && d.header) {
        // Nothing names the endpoints: they are the first two columns.
        chosen = HeaderEndpoints{0, 1, false, std::nullopt};
        auto plain = header_endpoints(d, none, header_line);
        if (plain && plain->named) chosen = std::move(*plain);
        if (!chosen->named)
          chosen->note = fmt::format("the header names no endpoint columns, so they are the first two, {} and {}, "
                                     "by position; pass --source and --target to choose others",
                                     shown_column(d, 0), shown_column(d, 1));
        else if (chosen->named && (timed[chosen->source] || timed[chosen->target]) && !chosen->note)
          chosen->note = fmt::format("the endpoints are {} and {}, as the header names them, though {} holds only "
                                     "times, dates or years; pass --source and --target to choose others",
                                     shown_column(d, chosen->source), shown_column(d, chosen->target),
                                     shown_column(d, timed[chosen->source] ? chosen->source : chosen->target));
      }
      by_position = !chosen || !chosen->named;
      if (chosen) {
        if (chosen->source != 0 || chosen->target != 1) {
          src = chosen->source;
          dst = chosen->target;
          placed_note = std::move(chosen->note);
        } else if (chosen->note) {
          decide(d, "endpoints", std::move(*chosen->note), "--source and --target");
        }
      }
    }
    if (src && (*src != 0 || *dst != 1)) {
      d.source_field = *src;
      d.target_field = *dst;
      std::vector<std::string> dropped;
      for (std::size_t k = 0; k < d.width; ++k) {
        if (k == *src || k == *dst) continue;
        if (k == 0 && d.header && !d.header->empty() && is_pandas_unnamed(d.header->front())) {
          dropped.push_back((*d.header)[k].empty() ? std::string("the unnamed first column")
                                                   : fmt::format("`{}`", (*d.header)[k]));
          continue;
        }
        order.push_back(k);
      }
      auto shown = [&](std::size_t k) {
        std::string name = d.header && k < d.header->size() ? column_name((*d.header)[k]) : std::string();
        return name.empty() ? fmt::format("column {}", k + (d.index_column ? 2 : 1))
                            : fmt::format("`{}` (column {})", name, k + (d.index_column ? 2 : 1));
      };
      std::string note;
      bool const placed_note_given = placed_note.has_value();
      if (placed_note) {
        note = std::move(*placed_note);
      } else {
        note = fmt::format("the endpoints are {} and {}", shown(*src), shown(*dst));
        note += options.source_column ? " as --source and --target say" : ", as the header names them";
      }
      if (!order.empty()) note += order.size() == 1 ? "; the other column is an edge property" : "; the other columns are edge properties";
      for (auto const& what : dropped)
        note += fmt::format("; {} is a row index (as pandas writes it), so it was left out", what);
      if (placed_note_given) decide(d, "endpoints", std::move(note), "--source and --target");
      else d.notes.push_back(std::move(note));
      d.extra_fields = order;
    } else {
      for (std::size_t k = 2; k < d.width; ++k) order.push_back(k);
    }
  }
  if (by_position && !d.endpoints_moved() && d.width >= 3) {
    std::size_t const shift = d.index_column ? 2 : 1;
    char const* const shape = counts_from_zero(body, 0) ? "0, 1, 2, ... in row order, as a row index does"
                              : own_integer_column(body, 0, d.width)
                                  ? "an integer of its own on every row that stands in no other column, as a row ID "
                                    "or a time does"
                                  : nullptr;
    if (shape)
      decide(d, "endpoints",
             fmt::format("the endpoints are the first two columns by position, though {} holds {}; pass --source "
                         "and --target to choose others (--source {} --target {} for the two after it)",
                         shown_column(d, 0), shape, 1 + shift, 2 + shift),
             "--source and --target");
  }
  std::size_t const sf = d.source_field, tf = d.target_field;
  d.sampled_rows = body.size();

  // 12.
  // A row without an endpoint is no edge and says nothing of the IDs' type.
  bool ints = std::all_of(body.begin(), body.end(), [&](auto const& row) {
    if (row.size() < 2) return true;
    if (sf >= row.size() || tf >= row.size()) return false;
    if (is_missing_endpoint(row[sf], d) || is_missing_endpoint(row[tf], d)) return true;
    return canonical_int(row[sf]) && canonical_int(row[tf]);
  });
  // A bipartite file's IDs carry their side's prefix, so they are text.
  d.id_type = ints && !d.bipartite ? store::IdType::I64 : store::IdType::Utf8;

  auto header_name = [&](std::size_t k) -> std::optional<std::string> {
    if (!d.header || k >= d.header->size()) return std::nullopt;
    std::string name = column_name((*d.header)[k]);
    if (name.empty()) return std::nullopt;
    return name;
  };

  // 13. In the plain layout the third column is the weight guess; with
  // moved endpoints (pandas' index may come first) only a weight word names
  // it.
  bool const moved = d.endpoints_moved();
  bool hint_by_word = false;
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
          std::string const shown_name = header_name(k).value_or(fmt::format("col{}", k + 1));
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
                             : header_name(k);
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

    if (first_extra && numeric) {
      if (!given) {
        if (name != "weight") {
          decide(d, "weight",
                 fmt::format("column 3 looks like Unix times, so it is the property `{}`, not a weight; pass --weight "
                             "{}:strength to weigh the edges by it",
                             name, name),
                 "--weight");
        } else {
          d.weight_hint = WeightHint{name, store::WeightKind::Strength};
        }
      } else {
        std::string h = detail::ascii_lower(*given);
        if (!is_time_word(h) && !timed[k]) {
          if (auto const kind = weight_word(h)) {
            d.weight_hint = WeightHint{name, *kind};
            hint_by_word = true;
          } else if (!looks_unix()) {
            d.weight_hint = WeightHint{name, store::WeightKind::Strength};
          }
        }
      }
    } else if (numeric && given && !hint_by_word) {
      // A weight word names the weight wherever it stands, over the guess
      // of the first extra column.
      std::string const h = detail::ascii_lower(*given);
      if (auto const kind = weight_word(h)) {
        d.weight_hint = WeightHint{name, *kind};
        hint_by_word = true;
      }
    }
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

  // 14.
  if (auto s = header_name(sf)) d.source_name = *s;
  if (auto t = header_name(tf)) d.target_name = *t;
  return d;
}

}  // namespace

std::string dialect_json(Dialect const& d) {
  json::Writer w(json::Layout::Compact);
  w.begin_object();
  w.key("delimiter");
  w.string(delimiter_name(d.delimiter));
  w.key("comments");
  w.begin_array();
  for (char c : d.comments) w.u64(static_cast<unsigned char>(c));
  w.end_array();
  w.key("header");
  if (d.header) {
    w.begin_array();
    for (auto const& cell : *d.header) w.string(cell);
    w.end_array();
  } else {
    w.null();
  }
  w.key("skip_lines");
  w.u64(d.skip_lines);
  w.key("quoted");
  w.boolean(d.quoted);
  w.key("width");
  w.u64(d.width);
  w.key("id_type");
  w.string(id_type_name(d.id_type));
  w.key("source_name");
  w.string(d.source_name);
  w.key("target_name");
  w.string(d.target_name);
  w.key("extra");
  w.begin_array();
  for (auto const& e : d.extra) {
    w.begin_object();
    w.key("name");
    w.string(e.name);
    w.key("ty");
    w.string(prop_kind_name(e.ty.kind));
    if (e.form.decimal == DecimalMark::Comma) {
      w.key("decimal_comma");
      w.boolean(true);
    }
    if (e.form.groups != DigitGroups::None) {
      static constexpr std::string_view kGroups[] = {"none", "other_mark", "apostrophe", "space"};
      w.key("digit_groups");
      w.string(kGroups[static_cast<std::size_t>(e.form.groups)]);
    }
    w.end_object();
  }
  w.end_array();
  w.key("directed_hint");
  if (d.directed_hint) {
    w.begin_array();
    w.boolean(d.directed_hint->directed);
    w.string(d.directed_hint->reason);
    w.end_array();
  } else {
    w.null();
  }
  if (d.bipartite) {
    w.key("bipartite");
    w.boolean(true);
  }
  w.key("sampled_rows");
  w.u64(d.sampled_rows);
  w.key("notes");
  w.begin_array();
  for (auto const& note : d.notes) w.string(note);
  w.end_array();
  w.end_object();
  // Writing into memory fails only for texts that are not UTF-8; every text
  // here was decoded with replacement.
  return w.finish().value_or(std::string("{}"));
}

}  // namespace orbel::import
