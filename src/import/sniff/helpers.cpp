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

std::uint64_t line_in(std::string_view sample, char const* at) {
  bool const within = std::less_equal<char const*>{}(sample.data(), at) &&
                      std::less_equal<char const*>{}(at, sample.data() + sample.size());
  return 1 + (within ? static_cast<std::uint64_t>(std::count(sample.data(), at, '\n')) : 0);
}

bool is_pandas_unnamed(std::string_view cell) {
  std::string_view name = detail::trim_unicode(cell);
  if (name.empty()) return true;
  if (!name.starts_with("Unnamed: ")) return false;
  name.remove_prefix(9);
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

}  // namespace

namespace {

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

}  // namespace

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

bool is_lgl_heading(std::string_view line) {
  std::size_t i = first_non_blank(line);
  if (i >= line.size() || line[i] != '#') return false;
  std::string_view rest = detail::trim_blank(line.substr(i + 1));
  return !rest.empty() && rest.find_first_of(" \t") == kNpos;
}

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

std::string no_delimiter_refusal(SplitFault const& fault) {
  constexpr std::string_view kTried = "no delimiter (tab, comma, semicolon, pipe or spaces)";
  if (fault.one_field) return fmt::format("{} splits the lines into at least two columns: {}", kTried, fault.clause);
  return fmt::format("{}; {} splits every line alike", fault.clause, kTried);
}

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

std::vector<bool> id_columns(Dialect const& d) {
  std::vector<bool> ids(d.width, false);
  if (!d.header) return ids;
  for (std::size_t k = 0; k < d.width && k < d.header->size(); ++k) {
    ids[k] = is_row_id_name((*d.header)[k]);
  }
  return ids;
}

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

bool counts_from_zero(std::span<const std::vector<std::string_view>> body, std::size_t k) {
  if (body.size() < 3) return false;
  std::int64_t expected = 0;
  return std::all_of(body.begin(), body.end(),
                     [&](auto const& row) { return k < row.size() && canonical_int(row[k]) == expected++; });
}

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

std::optional<std::pair<std::size_t, std::size_t>> first_open_pair(std::vector<bool> const& skip, std::size_t width) {
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < width && open.size() < 2; ++k)
    if (!skip[k]) open.push_back(k);
  if (open.size() < 2) return std::nullopt;
  return std::pair{open[0], open[1]};
}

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
std::optional<std::string> header_name(Dialect const& d, std::size_t k) {
  if (!d.header || k >= d.header->size()) return std::nullopt;
  std::string name = column_name((*d.header)[k]);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace orbel::import::sniff
