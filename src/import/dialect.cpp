/*
 * Holds the reading rules of a delimited edge list: it settles a Dialect from a sample of the text
 * and provides the helpers that split lines, tell comments and missing values, and infer column
 * types by it. sniff_dialect runs sniff::sniff_pass once, and a second time where enough `#` lines
 * look like data; the shape found then travels in comment_shape_width to is_skipped_comment.
 * split_fields hands out views into the line, so the line's bytes must outlive the fields.
 * Refusals are returned as texts, and dialect_json writes the settled dialect out.
 */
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
#include "import/text.hpp"
#include "import/timestamp.hpp"
#include "import/sniff/state.hpp"
#include "import/type_names.hpp"

namespace orbel::import {

// Whitespace and Space share the blank, so the byte alone does not tell them apart; split_fields
// takes its Whitespace branch before it asks for the byte.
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
  // On single spaces `a  b` is three fields, the middle one empty, while Whitespace makes it two;
  // hence the hint for this delimiter alone.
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

// A text that ends in a line feed gives no empty line after it, because rest_ is empty by then,
// but a blank line between two others is returned. One trailing CR is dropped, so LF and CRLF
// texts give the same lines.
std::optional<std::string_view> LineReader::next() {
  if (rest_.empty()) return std::nullopt;
  auto lf = rest_.find('\n');
  std::string_view line = rest_.substr(0, lf);
  rest_ = lf == std::string_view::npos ? std::string_view{} : rest_.substr(lf + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool is_blank_line(std::string_view line) { return sniff::first_non_blank(line) == line.size(); }

// An empty or blank field is missing whatever the dialect says; null words must match the trimmed
// field exactly, case included.
bool is_missing_value(std::string_view field, Dialect const& dialect) {
  field = detail::trim_blank(field);
  return field.empty() || std::find(dialect.null_words.begin(), dialect.null_words.end(), field) != dialect.null_words.end();
}

// Stricter than is_missing_value, since a null word may be a real node ID. Unless
// null_words_everywhere is set, a word counts here only if it is also among the first
// kNumberOnlyWords entries of kMissingWords, so the order of that list matters.
bool is_missing_endpoint(std::string_view field, Dialect const& dialect) {
  if (!is_missing_value(field, dialect)) return false;
  if (dialect.null_words_everywhere) return true;
  field = detail::trim_blank(field);
  return std::find(std::begin(sniff::kMissingWords), std::begin(sniff::kMissingWords) + sniff::kNumberOnlyWords, field) !=
             std::begin(sniff::kMissingWords) + sniff::kNumberOnlyWords ||
         field.empty();
}

bool is_leading_zero_integer(std::string_view text) {
  text = detail::trim_unicode(text);
  if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
  // The sign is gone by now, so `-01` is judged as `01`. Asking for two characters keeps a plain
  // `0` or `-0` out.
  return text.size() >= 2 && text[0] == '0' && sniff::all_digits(text);
}

std::string leading_zero_note(std::string_view value) {
  return fmt::format("holds `{}`, an integer written with a leading zero, so it is text: codes such as zip codes keep "
                     "their zeros, and `007` stays apart from `7`",
                     core::lossy_utf8(detail::trim_unicode(value)));
}

// A field that is just a pair of quotes counts as empty, and a record without fields is empty too.
bool is_empty_record(std::span<const std::string_view> fields) {
  return std::all_of(fields.begin(), fields.end(), [](std::string_view f) {
    f = detail::trim_blank(f);
    return f.empty() || f == "\"\"";
  });
}

bool splits_quotes(std::string_view record, Delimiter d) { return sniff::quotes_split(record, d); }

bool is_comment_line(std::string_view line, std::string_view comments) {
  std::size_t i = sniff::first_non_blank(line);
  return i < line.size() && comments.find(line[i]) != std::string_view::npos;
}

// The skipped lines are consumed from the caller's reader, so the next call goes on after the line
// returned here.
std::optional<std::string_view> next_content_line(LineReader& lines, std::string_view comments) {
  while (auto line = lines.next()) {
    if (!is_blank_line(*line) && !is_comment_line(*line, comments)) return line;
  }
  return std::nullopt;
}

// Whitespace merges runs of blanks, so an empty field can come only from quotes; the other
// delimiters keep empty fields, so `a,,b` gives three and an empty line gives one. Enclosing
// quotes are removed, but doubled quotes inside stay doubled, because the fields are views and
// nothing is rewritten.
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
        std::size_t const e = sniff::closing_quote_end(line, i);
        // The closing quote must be followed by a blank or the end of the line. Otherwise the text
        // falls through to the loop below and is cut at the next blank, with its quote marks kept.
        if (e != std::string_view::npos && (e == n || line[e] == ' ' || line[e] == '\t')) {
          // The position e is just past the closing quote, so both quotes are left out: for `"a b"
          // c`, b is 0, e is 5 and the field is the 3 bytes from 1.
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
  // Without a quote in the line every delimiter byte separates, so a plain search is enough; the
  // scan further down is for delimiters that quotes may hide.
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
    std::size_t const start = pos;
    pos = sniff::field_start(line, pos, d);
    if (pos < n && line[pos] == '"') {
      ++pos;
      for (;;) {
        auto q = line.find('"', pos);
        if (q == std::string_view::npos) {
          pos = n;  // an unterminated quote runs to the end of the line
          break;
        }
        // A doubled quote is part of the text, so the search for the closing one goes on behind
        // the pair.
        if (q + 1 < n && line[q + 1] == '"') {
          pos = q + 2;
          continue;
        }
        pos = q + 1;
        break;
      }
    }
    // The search starts behind the closing quote and so passes over delimiters inside the quotes.
    // Text between that quote and the delimiter stays in the field: `"a"x` does not end in a quote
    // and keeps both of its marks.
    auto e = line.find(d, pos);
    std::size_t end = e == std::string_view::npos ? n : e;
    std::string_view field = detail::trim_blank(line.substr(start, end - start));
    // The size test stops a lone quote mark from being taken as both the opening and the closing
    // one.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    out.push_back(field);
    if (e == std::string_view::npos) return;
    pos = e + 1;
  }
}

// Fills `out` with the two IDs and then one slot per key, in the order of `keys`; a key the line
// lacks leaves an empty slot, and a repeated key takes its last value. Returns the reason for a
// refusal, or nothing. Nothing does not mean an edge: `out` has no entry when the first ID is
// absent and one entry for a lone node, so the caller has to look at its size.
std::optional<std::string> split_dict_fields(std::string_view line, std::span<const std::string> keys,
                                             std::vector<std::string_view>& out) {
  out.clear();
  auto const parts = sniff::dict_line_parts(line);
  if (parts.a.empty()) return std::nullopt;
  out.push_back(parts.a);
  if (parts.b.empty()) return std::nullopt;  // a lone node
  out.push_back(parts.b);
  out.resize(2 + keys.size());
  if (parts.rest.empty()) return std::nullopt;
  thread_local std::vector<sniff::DictItem> items;
  if (!sniff::parse_dict(parts.rest, items))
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

// Takes only the one plain spelling of an integer, so that distinct texts such as `7`, `007`, `+7`
// and `-0` never become the same value. The largest signed 64-bit integer has 19 digits; whether a
// number of that length fits is left to parse_i64_text.
std::optional<std::int64_t> canonical_int(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  // The sizes differ when a minus sign was removed, so this refuses `-0` along with zeros in front
  // of other digits, while `0` passes.
  if (digits[0] == '0' && (digits.size() > 1 || digits.size() != text.size())) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return parse_i64_text(text);
}

std::optional<std::uint64_t> canonical_u64(std::string_view text) {
  // The largest unsigned 64-bit integer has 20 digits, one more than the signed limit in
  // canonical_int.
  if (text.empty() || text.size() > 20) return std::nullopt;
  if (text[0] == '0' && text.size() > 1) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return parse_u64_text(text);
}

// The kind of refusal is told by its opening words alone, so rewording the start of such a text
// changes the answer. The text of two_readings_refusal begins with `line ` and therefore counts.
bool is_endpoint_option_refusal(std::string_view refusal) {
  return refusal.starts_with("--source") || refusal.starts_with("--target") || refusal.starts_with("line ");
}

std::string two_readings_refusal(std::uint64_t line, std::string_view value, std::string_view column,
                                 FormSet forms) {
  // Each mark is shown with its best form among `forms`, or with a plain form of that mark when
  // there is none; a reading that fails is printed as `?`.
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
    // The bounds, taken as seconds, run from late 1984 to early 2103. Writing the test as a
    // negated range also refuses NaN, which fails both comparisons.
    if (!x || !(*x >= 470'000'000.0 && *x < 4'200'000'000.0)) return false;
    any = true;
  }
  return any;
}

// Each flag stays set until a value breaks it, and the first type still standing wins, in the
// order Bool, I64, U64, F64. Small non-negative integers satisfy both integer tests, so U64 is
// reached only when some value does not fit I64. Empty values are passed over, and a column with
// nothing else is Utf8.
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
    // The set stops at 1001 entries, which is enough to know that the limit of 1000 is passed
    // without holding every text of a large column.
    if (distinct.size() <= 1000) distinct.insert(v);
  }
  std::size_t d = distinct.size();
  // Categorical needs more than five values per distinct one on average: with 3 distinct texts, 15
  // values stay Utf8 and 16 become Categorical.
  if (d <= 1000 && 5 * d < v_count) return PropType::of(PropKind::Categorical);
  return PropType::of(PropKind::Utf8);
}

// The first line that is not blank decides alone. Each candidate must strictly outnumber those
// tested after it, so ties fall towards the comma: `a;b,c` gives a comma, as does a line with none
// of the four.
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

// The comment-byte lines of the sample's first lines that have the data's
// shape, and the first of them.
std::pair<std::size_t, std::string_view> shaped_comment_lines(std::string_view sample, std::string_view comments,
                                                              sniff::CommentShape const& shape) {
  sniff::SampleLines lines(sample);
  std::size_t shaped = 0;
  std::string_view first;
  while (auto line = lines.next()) {
    if (!is_comment_line(*line, comments) || !shape.fits(*line)) continue;
    if (shaped++ == 0) first = *line;
  }
  return {shaped, first};
}

}  // namespace

// Gives the position of the word in null_words. Columns of other kinds than numbers take null
// words only with null_words_everywhere, so that a word like `NA` can stay a text there. The text
// is compared as it is, untrimmed.
std::optional<std::size_t> missing_word_index(std::string_view text, Dialect const& dialect, store::PropKind kind) {
  using store::PropKind;
  bool const number = kind == PropKind::I64 || kind == PropKind::U64 || kind == PropKind::F32 || kind == PropKind::F64;
  if (!number && !dialect.null_words_everywhere) return std::nullopt;
  auto const at = std::find(dialect.null_words.begin(), dialect.null_words.end(), text);
  if (at == dialect.null_words.end()) return std::nullopt;
  return static_cast<std::size_t>(at - dialect.null_words.begin());
}

std::span<const std::string_view> missing_value_words() { return sniff::kMissingWords; }

bool is_skipped_comment(std::string_view line, Dialect const& dialect) {
  if (!is_comment_line(line, dialect.comments)) return false;
  // A width of 0 means that no shape was settled, so the comment byte alone decides. Otherwise a
  // line that fits the shape is data and must not be skipped.
  if (dialect.comment_shape_width == 0) return true;
  return !sniff::CommentShape{dialect.delimiter, dialect.comment_shape_width}.fits(line);
}

// The first pass stands, its error included, unless at least three `#` lines have the data's
// shape. A second pass that fails is dropped in favour of the first, so the retry never turns a
// readable sample into a refusal.
std::expected<Dialect, std::string> sniff_dialect(std::string_view sample, std::string_view file_name,
                                                  SniffOptions const& options) {
  auto first = sniff::sniff_pass(sample, file_name, options, nullptr);
  // Lines that begin with `#` but have the data's shape are data (hashtags
  // as node IDs), where the IDs are text: with integer IDs such a line is an
  // edge commented out. Where most lines begin with it, it was read as data
  // throughout: lines of another shape (a title, `# exported by`) are still
  // comments.
  if (!first || first->dict_form || first->id_type == store::IdType::I64 ||
      (first->quoted && first->delimiter != Delimiter::Whitespace))
    return first;
  // When `#` is absent from the settled comment bytes, the first pass already read those lines as
  // data.
  bool const hash_data = first->comments.find('#') == std::string::npos;
  // The width leaves out an index column, but the shape is held against whole lines, which still
  // have it: a width of 3 with an index column makes a shape of 4.
  sniff::CommentShape const shape{first->delimiter, first->width + (first->index_column ? 1 : 0), '#'};
  auto const [shaped, example] = shaped_comment_lines(sample, "#", shape);
  if (shaped < 3) return first;
  if (hash_data) {
    // Every `#` line is data already; only lines of another shape change.
    sniff::SampleLines lines(sample);
    bool other = false;
    while (auto line = lines.next()) {
      other = is_comment_line(*line, "#") && !shape.fits(*line);
      if (other) break;
    }
    if (!other) return first;
  }
  auto second = sniff::sniff_pass(sample, file_name, options, &shape);
  if (!second) return first;
  // Without this width is_skipped_comment would go by the comment byte alone and skip the data
  // lines that the second pass has just accepted.
  second->comment_shape_width = shape.width;
  // The second pass may have noted its own decision about comments; it is removed so that the one
  // added below is the only account of them.
  std::erase_if(second->decisions, [](Decision const& x) { return x.kind == "comments"; });
  sniff::decide(*second, "comments",
         fmt::format("{} of the first lines begin with `{}` but have the data's {} fields (`{}`), so they are data; "
                     "only lines of another shape are comments",
                     shaped, second->comments, shape.width, core::lossy_utf8(example.substr(0, 60))),
         "");
  return second;
}

// The keys `header` and `directed_hint` are written even when unset, as null, while `bipartite`,
// `decimal_comma` and `digit_groups` appear only when they apply, so a reader has to take their
// absence as the default.
std::string dialect_json(Dialect const& d) {
  json::Writer w(json::Layout::Compact);
  w.begin_object();
  w.key("delimiter");
  w.string(delimiter_name(d.delimiter));
  w.key("comments");
  w.begin_array();
  // Comment bytes go out as numbers, `#` as 35; the cast keeps a byte above 127 from turning
  // negative first.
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
      // Indexed by the enum's value, so the names must stay in the order of DigitGroups, and a new
      // enumerator needs an entry here.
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
