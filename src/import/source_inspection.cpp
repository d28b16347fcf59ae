/*
 * Previews an import source and returns one of several summaries without importing anything.
 * `inspect_import_source` wraps `inspect_unguarded`, which lets a JSON Lines name decide first and
 * the detected kind after it, then hands the file to a graph preview, the edge-list sniffer or the
 * table summary. The table readers pull bytes through `ChunkedInput`, gather text column by
 * column, and `summarize_table_file` then types the columns, finds their roles and estimates the
 * record count. Edge lists are judged from the head of the file alone. Both estimates scale what
 * was counted in the bytes read up to the size of the whole content.
 */
#include "import/source_inspection.hpp"

#include <algorithm>
#include <new>
#include <array>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/try.hpp"
#include "core/unicode_space.hpp"
#include "import/detect.hpp"
#include "import/edge_list_reader.hpp"
#include "import/graph_file_import.hpp"
#include "import/input.hpp"
#include "import/node_link_scan.hpp"
#include "import/numbers.hpp"
#include "import/paths.hpp"
#include "import/record_readers.hpp"

namespace orbel::import {
namespace {

namespace fs = std::filesystem;
// `__extension__` keeps pedantic builds from warning about a type that is not standard C++.
__extension__ using U128 = unsigned __int128;

// The size on disk, so for a gzip file the compressed one. The `error_code` overload reports a
// failure as a value, which is returned with the path instead of thrown.
core::Result<std::uint64_t> source_file_size(fs::path const& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);  // follows symbolic links
  if (ec) return std::unexpected(core::CoreError::io_at(path, core::SystemError::from_code(ec.value())));
  return static_cast<std::uint64_t>(size);
}

// Decided by exclusion: a kind added to SourceKind counts as a graph file here, and so meets the
// size limit and the graph preview, unless it is named in this test.
bool is_graph_file(SourceKind k) {
  return k != SourceKind::EdgeList && k != SourceKind::TableSet;
}

// Works on bytes and ignores the locale, so the bytes of multi-byte UTF-8 letters pass through
// unchanged.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Lower-cases a column name for the role lists. The names in those lists are
// ASCII, so only ASCII letters can make a match; other letters are kept.
std::string role_key(std::string const& name) { return ascii_lower(name); }

// For each role the first column in file order whose name is in the list wins, whatever the order
// within the list: with columns `to` and `target`, the target role goes to `to`. A role with no
// match gets no entry.
void find_roles(std::vector<ColumnSummary> const& columns, std::map<std::string, std::string>& roles) {
  struct Role {
    std::string_view role;
    std::array<std::string_view, 5> names;
  };
  // The empty strings pad the shorter lists to the array's five places. The test for an empty key
  // below keeps a column without a name from matching them.
  constexpr Role kRoles[] = {
      {"id", {"id", "key", "_id", "node_id", ""}},
      {"source", {"src", "from", "_from", "source", "source_id"}},
      {"target", {"to", "dst", "_to", "target", "target_id"}},
      {"label", {"name", "label", "title", "", ""}},
  };
  for (auto const& r : kRoles) {
    for (auto const& c : columns) {
      std::string key = role_key(c.name);
      if (std::find(r.names.begin(), r.names.end(), key) != r.names.end() && !key.empty()) {
        // Stores the name as the file spells it, not the lower-cased key, so it can be looked up
        // among the columns.
        roles.emplace(std::string(r.role), c.name);
        break;
      }
    }
  }
}

bool is_bool_text(std::string const& v) { return v == "true" || v == "false"; }

// An optional sign and digits that fit a signed 64-bit integer. A number with leading zeros, such
// as `007`, is refused, while `0` itself passes.
bool is_int64_text(std::string const& v) {
  std::string_view digits = v;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  if (digits.size() >= 2 && digits.front() == '0') return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // Magnitude within the signed 64-bit range.
  constexpr std::string_view kMax = "9223372036854775807";
  // The negative range reaches one further, so `-9223372036854775808` passes and the same digits
  // without the minus do not.
  constexpr std::string_view kMinMagnitude = "9223372036854775808";
  std::string_view limit = negative ? kMinMagnitude : kMax;
  // With digits only and no leading zeros, a shorter string is a smaller number, and strings of
  // equal length compare as text just as they do as numbers. Nothing is converted, so nothing can
  // overflow.
  return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

// `lower` must already be in lower case. The length is compared first, so a long cell is not
// copied just to be refused.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && ascii_lower(std::string(text)) == lower;
}

// A decimal number, or inf, infinity or nan in any letter case, each with an
// optional sign.
bool is_float_text(std::string const& v) {
  if (parse_decimal_f64(v)) return true;
  std::string_view word = v;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  return equals_ascii_lower(word, "inf") || equals_ascii_lower(word, "infinity") || equals_ascii_lower(word, "nan");
}

// Reads the decompressed content of a file in chunks.
class ChunkedInput {
 public:
  ChunkedInput(fs::path path, InputReader reader) : path_(std::move(path)), reader_(std::move(reader)) {}

  // The next byte, none at the end, or the read failure.
  core::Result<std::optional<char>> next() {
    // Refills once every byte of the last chunk is handed out. At the end `pos_` stays equal to
    // `len_`, so a further call asks the reader again.
    if (pos_ == len_) {
      auto n = reader_.read(buffer_);
      if (!n) return std::unexpected(wrap_input_read_error(path_, n.error()));
      if (*n == 0) return std::optional<char>{};
      pos_ = 0;
      len_ = *n;
    }
    // Counts the byte being handed out, so `offset()` taken before a call to `next` is the
    // position of the byte that call returns.
    ++offset_;
    return std::optional<char>{buffer_[pos_++]};
  }
  std::uint64_t offset() const { return offset_; }
  // A preview reads records whole, so one is refused past the import's own
  // record limit instead of growing with a file that has no line break.
  core::CoreError record_too_long(std::uint64_t number) const {
    // `number` is the record for a CSV file and the line for JSON Lines, both counted from 1.
    return core::CoreError::limit(
        fmt::format("{}:{}: record exceeds {} bytes", core::path_text(path_), number, kMaxRecordBytes));
  }

 private:
  fs::path path_;
  InputReader reader_;
  std::array<char, 8192> buffer_{};
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t offset_ = 0;  // bytes handed out so far
};

// One CSV record: the double quote quotes, a doubled quote inside a quoted
// field is one quote, and a record ends at a line feed, a carriage return or
// both. Empty lines hold no record and are skipped.
struct CsvRecord {
  std::vector<std::string> fields;
  std::uint64_t start = 0;  // byte offset of its first byte
};

// `number` counts the records from 1 (the header), for the limit's message.
core::Result<std::optional<CsvRecord>> next_csv_record(ChunkedInput& in, char delimiter, std::uint64_t number) {
  CsvRecord rec;
  std::string field;
  bool in_quotes = false, after_quote = false, any = false;
  while (true) {
    std::uint64_t at = in.offset();
    // Checked inside quotes too, so a quote that is never closed cannot gather the rest of a large
    // file into one field.
    if (any && at - rec.start > kMaxRecordBytes) return std::unexpected(in.record_too_long(number));
    ORBEL_TRY(auto c, in.next());
    if (!c) {
      if (!any) return std::optional<CsvRecord>{};
      // The end of the input closes the last record, with or without a line end and even inside
      // open quotes.
      rec.fields.push_back(std::move(field));
      return std::optional<CsvRecord>{std::move(rec)};
    }
    char ch = *c;
    if (!any) {
      // For a CRLF file the carriage return ends the record and its line feed is met here at the
      // start of the next call, where it is passed over as an empty line.
      if (ch == '\n' || ch == '\r') continue;  // empty line, or the LF of a CRLF
      any = true;
      rec.start = at;
    }
    if (in_quotes) {
      // This quote closes the field only for now: `after_quote` lets a quote right behind it
      // reopen the field as a doubled one.
      if (ch == '"') {
        in_quotes = false;
        after_quote = true;
      } else {
        field += ch;
      }
      continue;
    }
    if (ch == '"') {
      if (after_quote) field += '"';  // a doubled quote
      // A quote opens a quoted part at the start of a field or straight after a closing quote;
      // elsewhere it is plain text. In `"a""b"` the second quote closes, the third adds one quote
      // and reopens, and the field is `a"b`. In `5"x` the field is not empty, so the quote is kept
      // as it stands.
      in_quotes = field.empty() || after_quote;
      if (!in_quotes) field += '"';
      after_quote = false;
      continue;
    }
    // Any other character ends the chance of a doubled quote. Text behind a closing quote joins
    // the field, so `"ab"c` reads as `abc`.
    after_quote = false;
    if (ch == delimiter) {
      rec.fields.push_back(std::move(field));
      field.clear();
    } else if (ch == '\n' || ch == '\r') {
      rec.fields.push_back(std::move(field));
      return std::optional<CsvRecord>{std::move(rec)};
    } else {
      field += ch;
    }
  }
}

// `values[i]` belongs to `names[i]`, and both readers give every column one entry per record,
// which the row count in `summarize_table_file` relies on.
struct TableColumns {
  std::vector<std::string> names;
  std::vector<std::vector<std::optional<std::string>>> values;
  std::uint64_t header_bytes = 0;  // before the first record (a CSV header)
  std::uint64_t bytes = 0;         // of the records read, through the last one's end
  std::optional<std::string> delimiter;
};

core::Result<TableColumns> read_csv_table(fs::path const& path, std::uint64_t row_limit) {
  // The head serves the delimiter guess alone; the file is then opened afresh so that the records
  // are read from its first byte.
  ORBEL_TRY(std::string head, read_input_head(path, kTableHeadBytes));
  char delimiter = guess_table_delimiter(head);
  ORBEL_TRY(auto reader, open_input(path, make_byte_counter()));
  ChunkedInput in(path, std::move(reader));
  TableColumns t;
  t.delimiter = std::string(1, delimiter);
  ORBEL_TRY(auto header, next_csv_record(in, delimiter, 1));
  // An input without any record gives a table with no columns, not an error.
  if (!header) return t;
  for (std::size_t i = 0; i < header->fields.size(); ++i) {
    if (!core::is_valid_utf8(header->fields[i]))
      return std::unexpected(core::CoreError::validation(
          fmt::format("CSV header: field {} is not valid UTF-8", i + 1)));
  }
  t.names = header->fields;
  t.values.resize(t.names.size());
  std::optional<std::uint64_t> first_start;
  for (std::uint64_t n = 0; n < row_limit; ++n) {
    // The header is record 1, so the first data record is numbered 2 in messages.
    ORBEL_TRY(auto rec, next_csv_record(in, delimiter, n + 2));
    if (!rec) break;
    if (!first_start) first_start = rec->start;
    // The header sets the width: fields beyond it are dropped, and a shorter record gets missing
    // values, which keeps the columns equally long.
    for (std::size_t i = 0; i < t.names.size(); ++i) {
      if (i < rec->fields.size()) {
        if (!core::is_valid_utf8(rec->fields[i]))
          return std::unexpected(core::CoreError::validation(
              fmt::format("CSV record {}: field {} is not valid UTF-8", n + 2, i + 1)));
        t.values[i].emplace_back(std::move(rec->fields[i]));
      } else {
        t.values[i].emplace_back(std::nullopt);
      }
    }
  }
  // The records' own bytes: the header is no record, so a file read whole
  // is estimated at exactly its rows.
  t.header_bytes = first_start.value_or(in.offset());
  // With a 20-byte header line and records that end at byte 220, `header_bytes` is 20 and this is
  // 200. Without records it is 0, which the estimate tests before it divides.
  t.bytes = in.offset() - t.header_bytes;
  return t;
}

// The text of one JSON Lines value: strings as they are, anything else as
// compact JSON; null and missing keys are absent.
std::optional<std::string> record_value_text(json::Object const& object, std::string const& key) {
  json::Value const* v = object.find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (auto const* s = v->as_string()) return *s;
  // A value that cannot be written as JSON counts as missing too. An empty string was returned
  // above as present, so the summary counts it as empty rather than missing.
  auto text = json::write_compact(*v);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

core::Result<TableColumns> read_jsonl_table(fs::path const& path, std::uint64_t row_limit) {
  ORBEL_TRY(auto reader, open_input(path, make_byte_counter()));
  ChunkedInput in(path, std::move(reader));
  TableColumns t;
  std::vector<json::Object> objects;
  std::set<std::string> seen;
  bool at_end = false;
  // `n` counts lines, not objects: blank lines use up the row limit as well, and `n + 1` is the
  // line number that the messages give.
  for (std::uint64_t n = 0; n < row_limit && !at_end; ++n) {
    std::string line;
    bool got_any = false;
    while (true) {
      ORBEL_TRY(auto c, in.next());
      if (!c) {
        at_end = true;
        break;
      }
      got_any = true;
      if (*c == '\n') break;
      // As the import counts it, with its line feed.
      if (line.size() + 1 >= kMaxRecordBytes) return std::unexpected(in.record_too_long(n + 1));
      line += *c;
    }
    // After a final line feed one more turn finds no byte at all, which is no line. A last line
    // without a line feed has `got_any` set and is still read.
    if (at_end && !got_any) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!core::is_valid_utf8(line))
      return std::unexpected(core::CoreError::format(
          fmt::format("{}:{}: the line is not valid UTF-8 (JSON Lines are UTF-8 text)", core::path_text(path), n + 1)));
    // Counted before the blank test, so the bytes of blank lines stay in the average that the
    // estimate divides by.
    t.bytes += line.size() + 1;
    if (core::trim_unicode_white_space(line).empty()) continue;
    auto value = json::parse(line);
    if (!value)
      return std::unexpected(core::CoreError::validation(
          fmt::format("{}:{}: JSON: {}", core::path_text(path), n + 1, value.error().display())));
    json::Object* object = value->as_object();
    if (!object)
      return std::unexpected(core::CoreError::validation(
          fmt::format("{}:{}: JSON: expected a JSON object on each line", core::path_text(path), n + 1)));
    // Columns stand in the order their keys are first met, and a later object may still add one.
    // The keys must be read before the object is moved away below.
    for (auto const& [key, member] : *object)
      if (seen.insert(key).second) t.names.push_back(key);
    objects.push_back(std::move(*object));
  }
  // A last line without its line feed was counted with one.
  t.bytes = std::min(t.bytes, in.offset());
  // The columns are filled only now that every name is known, so a key first met in a late object
  // still gets a missing entry for each earlier one.
  t.values.resize(t.names.size());
  for (std::size_t i = 0; i < t.names.size(); ++i)
    for (auto const& o : objects) t.values[i].push_back(record_value_text(o, t.names[i]));
  return t;
}

core::Result<EdgeListInspection> inspect_edge_list(fs::path const& path, SniffOptions const& options,
                                                  bool gzip, std::uint64_t size) {
  ORBEL_TRY(std::string sample, read_input_head(path, kEdgeListHeadBytes));
  auto dialect = sniff_edge_list(sample, path_file_name_text(path), options);
  // A refusal over the endpoint options is passed on by itself, since saying that the file is not
  // recognised would point the user away from the option.
  if (!dialect && is_endpoint_option_refusal(dialect.error()))
    return std::unexpected(
        core::CoreError::validation(fmt::format("{}: {}", core::path_text(path), dialect.error())));
  if (!dialect)
    return std::unexpected(core::CoreError::validation(
        fmt::format("{}: not a graph file Orbel recognises. Read as an edge list: {}. Supported: {}",
                    core::path_text(path), dialect.error(), kSupportedFormats)));
  EdgeListInspection r;
  r.path_text = core::path_text(path);
  r.gzip = gzip;
  if (dialect->directed_hint) {
    r.directed = dialect->directed_hint->directed;
    r.direction_reason = fmt::format("from {}", dialect->directed_hint->reason);
  } else {
    r.directed = true;
    r.direction_reason = "the default for edge lists";
  }
  // Data lines: neither blank nor comments; the first skip_lines of them go.
  std::uint64_t skipped = 0;
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // After a last line without a line feed `start` becomes one past the size, which ends the loop.
  // When the sample ends in a line feed, one empty line is read and skipped as blank.
  while (start <= sample.size() && r.sample_rows.size() < kSampleRows) {
    std::size_t nl = sample.find('\n', start);
    std::string_view line = std::string_view(sample).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? sample.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_blank_line(line) || is_comment_line(line, dialect->comments)) continue;
    if (skipped < dialect->skip_lines) {
      ++skipped;
      continue;
    }
    if (dialect->dict_form) (void)split_dict_fields(line, dialect->dict_keys, fields);
    else split_fields(line, dialect->delimiter, fields);
    // The index column is no part of an edge. Erasing from an empty vector is undefined, hence the
    // test.
    if (dialect->index_column && !fields.empty()) fields.erase(fields.begin());
    std::vector<std::string> row;
    // The fields are views into `sample`, which ends with this function, so each row keeps its own
    // strings, turned into valid UTF-8 for display.
    for (auto f : fields) row.push_back(core::lossy_utf8(f));
    r.sample_rows.push_back(std::move(row));
  }
  // The estimate counts edge lines only: the lines skipped before the data
  // and the header are no edges, nor are blank and comment lines, so the
  // edges' share of the bytes is measured from the first edge line on, over
  // whole lines of the sample (and its last line too when the sample is the
  // whole file).
  bool const whole = !gzip && sample.size() == size;
  std::uint64_t const leading = dialect->lines_before_rows();
  std::uint64_t passed = 0, edges = 0;
  std::optional<std::size_t> first_edge;
  std::size_t measured_end = 0;
  for (std::size_t at = 0; at < sample.size();) {
    std::size_t const nl = sample.find('\n', at);
    // A last line without its end may be cut, so it is left out of both the count and the measured
    // bytes. For gzip `whole` is false, as the size on disk says nothing about where the content
    // ends.
    if (nl == std::string::npos && !whole) break;
    std::size_t const next = nl == std::string::npos ? sample.size() : nl + 1;
    std::string_view line = std::string_view(sample).substr(at, next - at);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!is_blank_line(line) && !is_comment_line(line, dialect->comments)) {
      if (passed < leading) {
        ++passed;
      } else {
        if (!first_edge) first_edge = at;
        ++edges;
      }
    }
    // Moves past blank and comment lines too: their bytes lower the edges per byte, so a file with
    // comments between its edges is not overestimated.
    measured_end = next;
    at = next;
  }
  // 128-bit product: a large file times many lines must not wrap.
  U128 const content = static_cast<U128>(size) * (gzip ? 4u : 1u);
  // Edges per measured byte, scaled to the content from the first edge on. With 400,000 edges
  // between bytes 100 and 4,000,100 of a plain file of 100,000,100 bytes, this gives 400,000 *
  // 100,000,000 / 4,000,000 = 10,000,000. The tests below keep the unsigned subtractions from
  // wrapping and the divisor above zero; without an edge line the estimate stays 0.
  U128 estimate = 0;
  if (first_edge && measured_end > *first_edge && content > *first_edge)
    estimate = static_cast<U128>(edges) * (content - *first_edge) / (measured_end - *first_edge);
  // Clamped before it is narrowed, since a plain cast would keep the low 64 bits and could show a
  // tiny number.
  r.estimated_edges = estimate > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(estimate);
  // Moved last, because both loops above read the dialect.
  r.dialect = std::move(*dialect);
  return r;
}

}  // namespace

namespace {

core::Result<SourceInspection> inspect_unguarded(fs::path const& path, SniffOptions const& options,
                                                 std::uint64_t size_limit) {
  // Comes before kind detection and the size limit: the table summary stops after
  // `kTablePreviewRows` lines, however large the file. Names that mean CSV are not taken here and
  // go on to detection.
  if (table_format_from_extension(path) == TableFormat::Jsonl) {
    ORBEL_TRY(TableSummary table, summarize_table_file(path, TableFormat::Jsonl, kTablePreviewRows));
    return SourceInspection(SingleTable{std::move(table)});
  }
  ORBEL_TRY(SourceKind kind, detect_source_kind(path));
  bool gzip = is_gzip_file(path);
  ORBEL_TRY(std::uint64_t size, source_file_size(path));
  // Must come before the previews below, which go through the whole graph file. Edge lists are
  // exempt because only their head is read.
  if (is_graph_file(kind) && size > size_limit) return TooLargeSource{size, kind, gzip};
  if (kind == SourceKind::TableSet) return TableSetSource{core::path_text(path)};
  // Has to stand before the general graph branch, since `is_graph_file` is true for this kind as
  // well. Notes and positions keep their defaults here.
  if (kind == SourceKind::NodeLinkJson) {
    ORBEL_TRY(NodeLinkPreview p, preview_node_link_file(path));
    GraphFileSummary g;
    g.kind = kind;
    g.direction_reason = std::move(p.direction_reason);
    g.node_attributes = std::move(p.node_columns);
    g.edge_attributes = std::move(p.edge_columns);
    g.node_id_type = std::move(p.id_type);
    g.label = std::move(p.label_field);
    if (p.roles.weight) g.weight = p.roles.weight->field;
    g.nodes = p.nodes;
    g.edges = p.edges;
    g.gzip = p.gzip;
    g.directed = p.directed;
    return SourceInspection(std::move(g));
  }
  if (is_graph_file(kind)) {
    ORBEL_TRY(GraphFilePreview p, preview_graph_file(path, kind, nullptr));
    GraphFileSummary g;
    g.kind = p.kind;
    g.direction_reason = std::move(p.direction_reason);
    g.node_attributes = std::move(p.node_properties);
    g.edge_attributes = std::move(p.edge_properties);
    g.node_id_type = std::move(p.id_type);
    g.label = std::move(p.label_property);
    g.weight = std::move(p.weight_property);
    g.notes = std::move(p.notes);
    g.nodes = p.nodes;
    g.edges = p.edges;
    g.gzip = p.gzip;
    g.directed = p.directed;
    g.positions = p.positions;
    return SourceInspection(std::move(g));
  }
  // Every other kind has returned by now, so what is left is read as an edge list.
  ORBEL_TRY(auto edge_list, inspect_edge_list(path, options, gzip, size));
  return SourceInspection(std::move(edge_list));
}

}  // namespace

core::Result<SourceInspection> inspect_import_source(fs::path const& path, SniffOptions const& options,
                                                     std::uint64_t size_limit) {
  // A preview reads whole graph files: a failed allocation is its error.
  try {
    return inspect_unguarded(path, options, size_limit);
  } catch (std::bad_alloc const&) {
    // Turns the exception into an ordinary limit error, so callers have one way to handle failure.
    return std::unexpected(core::CoreError::limit(
        fmt::format("{}: not enough memory to preview the file", core::path_text(path))));
  }
}

std::optional<TableFormat> table_format_from_extension(fs::path const& path) {
  std::string name = ascii_lower(path_file_name_text(path));
  // `Edges.CSV.GZ` becomes `edges.csv` and gives CSV, while `edges.gz` is left without a dot and
  // gives none.
  if (name.ends_with(".gz")) name.resize(name.size() - 3);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (ext == "csv" || ext == "tsv" || ext == "txt" || ext == "tab") return TableFormat::Csv;
  if (ext == "jsonl" || ext == "ndjson") return TableFormat::Jsonl;
  return std::nullopt;
}

// Missing and empty values are only counted; the type, the distinct count and the samples rest on
// the remaining values.
ColumnSummary summarize_table_column(std::string name, std::vector<std::optional<std::string>> const& values) {
  ColumnSummary c;
  c.name = std::move(name);
  std::vector<std::string const*> present;
  for (auto const& v : values) {
    if (!v) ++c.missing;
    else if (v->empty()) ++c.empty;
    else present.push_back(&*v);
  }
  // Holds views into `values`, so counting copies no text.
  std::set<std::string_view> distinct;
  for (auto const* v : present) distinct.insert(*v);
  c.distinct = distinct.size();
  // The first five values in record order, repeats included.
  for (std::size_t i = 0; i < present.size() && c.samples.size() < 5; ++i) c.samples.push_back(*present[i]);
  auto all = [&](auto pred) { return std::all_of(present.begin(), present.end(), [&](auto const* v) { return pred(*v); }); };
  // The narrowest type that fits every value wins, so the order of these tests matters: a column
  // of `0` and `1` is int64, and one `1.5` among integers makes it float64. The empty case comes
  // first because `all` holds for no values. Text is categorical with at most 1000 distinct values
  // that number under a fifth of the values: 19 among 100 qualify, 25 do not.
  if (present.empty()) c.type_name = "utf8";
  else if (all(is_bool_text)) c.type_name = "bool";
  else if (all(is_int64_text)) c.type_name = "int64";
  else if (all(is_float_text)) c.type_name = "float64";
  else if (c.distinct >= 1 && c.distinct <= 1000 && 0.2 * static_cast<double>(present.size()) > static_cast<double>(c.distinct))
    c.type_name = "categorical";
  else c.type_name = "utf8";
  return c;
}

core::Result<TableSummary> summarize_table_file(fs::path const& path, TableFormat format, std::uint64_t row_limit) {
  ORBEL_TRY(std::uint64_t size, source_file_size(path));
  TableSummary s;
  s.path_text = core::path_text(path);
  s.format = format;
  s.gzip = is_gzip_file(path);
  s.file_bytes = size;
  ORBEL_TRY(TableColumns t, format == TableFormat::Csv ? read_csv_table(path, row_limit)
                                                        : read_jsonl_table(path, row_limit));
  s.delimiter = t.delimiter;
  // The columns are equally long, so the first one gives the number of records read. A table
  // without columns has no first one to ask and counts 0.
  s.rows = t.values.empty() ? 0 : t.values.front().size();
  for (std::size_t i = 0; i < t.names.size(); ++i) s.columns.push_back(summarize_table_column(t.names[i], t.values[i]));
  find_roles(s.columns, s.roles);
  // The content of a gzip file is taken as four times its size on disk, so its estimate is rough.
  U128 const content = static_cast<U128>(size) * (s.gzip ? 4u : 1u);
  // A gzip file that packs tightly can have a header longer than the assumed content, and the
  // unsigned difference would then wrap.
  U128 const records = content > t.header_bytes ? content - t.header_bytes : 0;
  // With 10,000,000 bytes of records and 1000 rows read from 50,000 of them, this gives 200,000.
  // The product is taken in 128 bits and capped before it is narrowed.
  s.estimated_records =
      t.bytes == 0 ? 0 : static_cast<std::uint64_t>(std::min<U128>(records * s.rows / t.bytes, UINT64_MAX));
  return s;
}

}  // namespace orbel::import
