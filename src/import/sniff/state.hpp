#pragma once
// The sniffer as a list of stages over one state (sniff_pass in pass.cpp
// runs them in order). Each stage reads what the stages before it left in
// the state, writes its decisions to the dialect's ledger (`decide`) and
// either goes on or refuses the file in one sentence. Private to the import
// module.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/dialect.hpp"
#include "import/sniff/helpers.hpp"

namespace orbel::import::sniff {

struct SniffState {
  // Cut by the sample stage to its last whole line.
  std::string_view sample;
  std::string_view file_name;
  SniffOptions const& options;
  // The second pass's split that makes `#` lines of the data's shape data;
  // none on the first pass.
  CommentShape const* shape = nullptr;
  Dialect d;

  // The sample's lines that hold a value, comments included.
  std::vector<std::string_view> lines;
  // The comment lines among them, up to kMaxHeaderComments.
  std::vector<std::string> header_comments;
  // The lines that are no comment, past the lines the dialect skips.
  std::vector<std::string_view> data;
  // --delimiter, else the delimiter Excel's `sep=` line names.
  std::optional<Delimiter> forced;
  // With a quote in the data, a record may span lines.
  bool any_quote = false;
  // The records of the last delimiter `records_of` split by.
  std::vector<std::string_view> records;
  // The text of each row in `rows`: a view of `data`, `records` or
  // `chosen_lines`.
  std::span<const std::string_view> chosen;
  std::vector<std::string_view> chosen_lines;
  std::vector<std::vector<std::string_view>> rows;

  bool has_header = false;
  // The line the header stands on (the comment above the first row where
  // that is the header), which a refusal names.
  std::uint64_t header_line = 0;
  // The rows below the header.
  std::span<const std::vector<std::string_view>> body;

  // Columns of full dates or times, or named as times.
  std::vector<bool> timed;
  // The fields of the extra columns, in order.
  std::vector<std::size_t> order;
  // No name, shape or option placed the endpoints.
  bool by_position = false;
  // A weight word has named the weight column.
  bool hint_by_word = false;
};

using Stage = std::expected<void, std::string> (*)(SniffState&);

// One pass of the sniffer over `sample`; sniff_dialect runs a second one
// where `#` lines of the data's shape are data.
std::expected<Dialect, std::string> sniff_pass(std::string_view sample, std::string_view file_name,
                                               SniffOptions const& options, CommentShape const* shape);

// The sample (sample.cpp).
std::expected<void, std::string> cut_sample(SniffState& s);
std::expected<void, std::string> check_encoding(SniffState& s);
// The sample up to its last line end, where the reader may have cut it
// inside a line.
std::string_view whole_lines(std::string_view sample);
// Why `sample` is not UTF-8 text with line feeds (UTF-16, NUL bytes, another
// encoding, carriage returns alone), or none.
std::optional<std::string> encoding_refusal(std::string_view sample);

// Comments and what they say (comments.cpp).
std::expected<void, std::string> read_lines(SniffState& s);
std::expected<void, std::string> find_comment_bytes(SniffState& s);
std::expected<void, std::string> read_header_comments(SniffState& s);
std::expected<void, std::string> read_direction(SniffState& s);
std::expected<void, std::string> gather_data(SniffState& s);

// Other formats' shapes (shapes.cpp).
std::expected<void, std::string> refuse_other_formats(SniffState& s);
std::expected<void, std::string> read_dict_form(SniffState& s);

// The delimiter (delimiter.cpp).
std::expected<void, std::string> read_excel_sep(SniffState& s);
std::expected<void, std::string> choose_delimiter(SniffState& s);
std::expected<void, std::string> compare_space_readings(SniffState& s);
std::expected<void, std::string> check_width(SniffState& s);
// The records of the data under `cand`: lines, or with a quote in the data
// records that may span lines.
std::span<const std::string_view> records_of(SniffState& s, Delimiter cand);
// What the file's own shape reads it as; its guesses go to `ledger`.
std::expected<std::pair<Delimiter, std::size_t>, std::string> detect_delimiter(SniffState& s, Dialect& ledger);

// The user's options matched against the file (options.cpp).
std::expected<void, std::string> take_missing_words(SniffState& s);
std::expected<void, std::string> take_number_forms(SniffState& s);
// The ledger entry where --delimiter is given: what the file alone reads.
void match_delimiter_option(SniffState& s, std::size_t width);
// The endpoint fields --source and --target name, or none where they are
// not given.
std::expected<std::optional<std::pair<std::size_t, std::size_t>>, std::string> endpoints_from_options(
    SniffState const& s);

// The rows (rows.cpp).
std::expected<void, std::string> split_rows(SniffState& s);
std::expected<void, std::string> skip_title(SniffState& s);
std::expected<void, std::string> skip_repeated_header(SniffState& s);
std::expected<void, std::string> refuse_count_line(SniffState& s);

// The header (header.cpp).
std::expected<void, std::string> find_header_row(SniffState& s);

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

// Whether the first of `rows` is a header, and by which rule. The rules by
// values need rows below the first; those by names do not, so a header
// alone (an empty query's export) is still a header.
HeaderFinding find_header(std::span<const std::vector<std::string_view>> rows, Dialect const& d);

// Roles: row index, endpoints, IDs, weight (roles.cpp).
std::expected<void, std::string> find_row_index(SniffState& s);
std::expected<void, std::string> place_endpoints(SniffState& s);
std::expected<void, std::string> type_ids(SniffState& s);
std::expected<void, std::string> name_endpoints(SniffState& s);
// What the extra column `k`, stored as `name`, says of the weight: the
// weight guess where it is `first_extra`, or a weight word wherever it
// stands. `looks_unix` tells whether its values look like Unix times.
void weight_role(SniffState& s, std::size_t k, std::string const& name, std::optional<std::string> const& given,
                 bool first_extra, bool numeric, std::function<bool()> const& looks_unix);

// Column types, with missing words (columns.cpp).
std::expected<void, std::string> type_columns(SniffState& s);

}  // namespace orbel::import::sniff
