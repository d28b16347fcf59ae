#pragma once
// Delimited edge lists arrive without a schema. The sniffer reads a sample of
// the file's head and decides at once how to read it: delimiter, comment
// bytes, header row, column count, node ID type, the types of the extra
// columns, a guess at the weight column and any sign of direction. It either
// returns a complete Dialect or one sentence saying why the text is not an
// edge list. Also here: the small text tests it is built from, which the
// readers reuse.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/decision.hpp"
#include "import/number_forms.hpp"
#include "store/edge_semantics.hpp"
#include "store/prop_type.hpp"
#include "store/schema.hpp"

namespace orbel::import {

// Whitespace: runs of spaces and tabs between fields. Space: each single
// space ends a field, as CSV writers with a space separator write (pandas'
// `sep=' '`): two spaces in a row hold an empty field, a tab is text, and a
// quoted field may hold spaces and line breaks, as under a comma. The
// sniffer reads white space as Space only where the single spaces read the
// file and runs do not; a delimiter the user names is never overridden.
// Space stays last: option codes up to it name a delimiter.
enum class Delimiter : std::uint8_t { Tab, Comma, Semicolon, Pipe, Whitespace, Space };

// "tab", "comma", "semicolon", "pipe", "whitespace", "space".
std::string_view delimiter_name(Delimiter d);
// The byte that separates fields (a space for both kinds of white space).
char delimiter_byte(Delimiter d);

enum class HeaderOption : std::uint8_t { Yes, No, Detect };

struct SniffOptions {
  HeaderOption header = HeaderOption::Detect;
  std::optional<Delimiter> delimiter;  // none: detect
  // The endpoint columns as the user names them: a header name, or a 1-based
  // column number as the columns stand in the file. Both or neither.
  std::optional<std::string> source_column;
  std::optional<std::string> target_column;
  // The number forms the user allows (--decimal, --thousands); all by
  // default, and the file's values choose among them.
  FormSet number_forms = kAllForms;
  // The words that stand for a missing value (--null): none given, the
  // common ones (kMissingValueWords) in columns of numbers; given, these in
  // every extra column instead.
  std::optional<std::vector<std::string>> null_words;
};

// The words tools write for a missing value, read as missing in a column
// whose other values are numbers: R's and readr's `NA`, pandas' `NaN` and
// `None`, polars' and databases' `null`/`NULL`/`\N`, spreadsheets' `#N/A`
// and error words (`#REF!`, `#DIV/0!`), Stata's `.` and `?`.
std::span<const std::string_view> missing_value_words();

struct ExtraColumn {
  std::string name;
  store::PropType ty;
  // The form a number column is read in (`4,85` with a decimal comma,
  // `5.780,31` with digit groups, as spreadsheets in many locales write
  // them), and every form that read the values seen so far: a later value
  // that contradicts the form narrows them.
  NumberForm form{};
  FormSet forms = kAllForms;
  bool operator==(ExtraColumn const& o) const { return name == o.name && ty == o.ty && form == o.form; }
};

struct DirectedHint {
  bool directed = true;
  std::string reason;
  bool operator==(DirectedHint const&) const = default;
};

// A guess that the third column is an edge weight.
struct WeightHint {
  std::string column;
  store::WeightKind kind = store::WeightKind::Strength;
  bool operator==(WeightHint const&) const = default;
};

struct Dialect {
  Delimiter delimiter = Delimiter::Whitespace;
  std::string comments;  // comment bytes, from "#" and "%" in that order
  std::optional<std::vector<std::string>> header;
  std::uint64_t skip_lines = 0;  // data lines before the header or first row
  // The header is a comment line above the rows (numpy's `# a b c`), so no
  // data line holds it.
  bool header_in_comment = false;
  // The data lines a reader skips before the first row: the skipped ones and
  // the header's own.
  std::uint64_t lines_before_rows() const { return skip_lines + (header && !header_in_comment ? 1 : 0); }
  bool quoted = false;
  std::size_t width = 2;
  store::IdType id_type = store::IdType::Utf8;  // I64 or Utf8
  std::string source_name = "source";
  std::string target_name = "target";
  std::vector<ExtraColumn> extra;  // columns 3.. in order
  std::optional<DirectedHint> directed_hint;
  std::uint64_t sampled_rows = 0;
  std::vector<std::string> notes;
  // The forms the options allow, and the decimal mark the file's numbers
  // show beyond doubt (none where they show none, or both): a column whose
  // numbers read two ways takes it.
  FormSet number_forms = kAllForms;
  std::optional<DecimalMark> evident_mark;
  std::optional<WeightHint> weight_hint;  // not part of the JSON form
  // Not part of the JSON form either (the notes say so):
  // Each line is two whitespace-separated IDs and a Python dict literal of
  // edge attributes (networkx's write_edgelist); `extra` holds one column per
  // key, in the order of `dict_keys`.
  bool dict_form = false;
  std::vector<std::string> dict_keys;
  // The first column is a row index, known by its writer's shape (pandas'
  // and R's empty header cell, R's row names): it is dropped from every row;
  // `width` and `header` leave it out.
  bool index_column = false;
  // Where the endpoints and the extra columns stand among a line's fields
  // (after the index column is dropped) when the header or the user places
  // them elsewhere than first and second: the source's field, the target's,
  // and each extra column's in the order of `extra`. Fields in none of them
  // (a pandas index under a name it gives none) are left out. Empty
  // `extra_fields` with source 0 and target 1 is the plain layout.
  std::size_t source_field = 0;
  std::size_t target_field = 1;
  std::vector<std::size_t> extra_fields;
  // The guesses the file does not force, in the order they were taken.
  std::vector<Decision> decisions;
  // The missing-value words: in number columns only (the defaults), or in
  // every extra column (the user's --null).
  std::vector<std::string> null_words;
  bool null_words_everywhere = false;
  // Lines that begin with a comment byte joined to text and split into this
  // many fields (`#python,@ann,3` in a mention graph) are data; lines of
  // another shape are comments. 0: every comment-byte line is a comment.
  std::size_t comment_shape_width = 0;
  // KONECT's bipartite banner (`% bip unweighted`): the first column numbers
  // the left side's vertices and the second the right side's, each from 1,
  // so the same number on both sides names two vertices. The reader keeps
  // them apart as the text IDs `L<number>` and `R<number>` and gives every
  // node the field `side` (`left` or `right`).
  bool bipartite = false;
  // White space where every record of the sample has one space between
  // fields, so single spaces read the sample as runs do. A later row that
  // only single spaces read to the file's width (two spaces in a row: an
  // empty field, as pandas' `sep=' '` writes a missing value; a tab inside a
  // text) makes the reader read the file again with Space; any other row
  // the two read apart is refused, as the file then holds two readings.
  // Blanks at a row's end are no evidence either way.
  bool single_spaced = false;
  bool endpoints_moved() const { return source_field != 0 || target_field != 1 || !extra_fields.empty(); }
};

// The sample is the head of the decompressed file as the input reader gives
// it (without a byte-order mark); `file_name` its last path
// component as the user named it. The error is the refusal sentence.
std::expected<Dialect, std::string> sniff_dialect(std::string_view sample, std::string_view file_name,
                                                  SniffOptions const& options);

// Whether a refusal of sniff_dialect is about --source or --target rather
// than the file's shape (so it is reported without the list of formats).
bool is_endpoint_option_refusal(std::string_view refusal);

// The refusal of a column whose numbers read two ways (`1.000` as 1 or as
// 1000), naming the line, both readings and the option that picks one.
std::string two_readings_refusal(std::uint64_t line, std::string_view value, std::string_view column,
                                 FormSet forms);

// A row of more fields than the dialect's width is refused, under every
// delimiter, by this text (without its line): both counts, and under single
// spaces the option that reads runs of blanks instead. A shorter row is read,
// its missing fields empty.
std::string wider_row_refusal(std::size_t fields, Dialect const& dialect);

// Whether splitting a record on `d` leaves a quote inside a field (one that
// does not open it, text after the one closing it, or a quoted field that
// does not close).
bool splits_quotes(std::string_view record, Delimiter d);

// Fields of one line as slices of it (no copy, no unescaping). Under
// whitespace a field in double quotes may hold spaces; its quotes are
// dropped.
void split_fields(std::string_view line, Delimiter delimiter, std::vector<std::string_view>& out);

// The fields of a dict-form line: the two IDs, then the value of each of
// `keys` (an empty field for a key the line does not hold or holds as None;
// a string without its quotes). A line holding only IDs is kept; otherwise a
// message says what does not parse.
std::optional<std::string> split_dict_fields(std::string_view line, std::span<const std::string> keys,
                                             std::vector<std::string_view>& out);

// The type a sample of one column's values suggests (empty values ignored):
// Bool, I64, U64 (canonical integers, none negative, some past the i64
// range), F64, Categorical or Utf8.
store::PropType infer_column_type(std::span<const std::string_view> values);

// "-"? digits without a leading zero (except "0"), not "-0", fitting i64.
std::optional<std::int64_t> canonical_int(std::string_view text);
// Digits without a leading zero (except "0") fitting u64: the canonical
// integers past the i64 range widen to unsigned, as every reader does.
std::optional<std::uint64_t> canonical_u64(std::string_view text);

// Valid UTF-8 and a decimal number or one of NaN, nan, inf, -inf, Infinity,
// -Infinity.
bool is_float_like(std::string_view text);

// Every non-empty value a number of seconds between late 1984 and 2103, and
// at least one non-empty value.
bool looks_like_unix_times(std::span<const std::string_view> values);

// Lines of a text, cut at line feeds with one carriage return removed.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

bool is_blank_line(std::string_view line);
// An integer written with a leading zero (`007`, `01234`, `-01`): a code,
// not a number, as reading it as one would merge `007` with `7`. The note
// says so of a column holding `value`, without the column's name.
bool is_leading_zero_integer(std::string_view text);
std::string leading_zero_note(std::string_view value);
// Whether a record's fields hold no value at all, each empty or an empty
// quoted text once blanks are trimmed (`,,`, `;"";`): the readers take such
// a record as a blank line.
bool is_empty_record(std::span<const std::string_view> fields);
bool is_comment_line(std::string_view line, std::string_view comments);
// Whether the reader skips `line` as a comment: a comment line, unless the
// dialect reads comment-byte lines of the data's shape as data.
bool is_skipped_comment(std::string_view line, Dialect const& dialect);
// Whether a field holds no value: empty, or one of the dialect's
// missing-value words (the user's --null, else the common ones). Such a
// field is no evidence of a header.
bool is_missing_value(std::string_view field, Dialect const& dialect);
// Whether an endpoint field holds no endpoint: a missing value, but of the
// default words only those a node ID is not (`NA`, `null`, `-`), never the
// ones missing among numbers only (`.`, `?`, `#REF!`).
bool is_missing_endpoint(std::string_view field, Dialect const& dialect);
// The index into `dialect.null_words` of `text` when it stands for a missing
// value in a column of type `kind`.
std::optional<std::size_t> missing_word_index(std::string_view text, Dialect const& dialect, store::PropKind kind);

// The next line that is neither blank nor a comment line.
std::optional<std::string_view> next_content_line(LineReader& lines, std::string_view comments);

// The delimiter of a table file from its first non-blank line: "|", ";", tab
// or ",", ties favouring comma, then tab, then semicolon.
char guess_table_delimiter(std::string_view text);

// The side prefixes and the node field of a bipartite dialect.
inline constexpr std::string_view kLeftSidePrefix = "L";
inline constexpr std::string_view kRightSidePrefix = "R";
inline constexpr std::string_view kSideField = "side";

// The compact JSON form stored among an import's provenance policies.
std::string dialect_json(Dialect const& dialect);

}  // namespace orbel::import
