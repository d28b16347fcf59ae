#pragma once
// Converting the fields of edge-list lines into endpoint keys and typed extra
// values, and feeding converted lines to the graph sink. Conversion is pure
// and runs on pool threads, one batch of lines each; so does looking up the
// keys the ID table already holds (nobody interns meanwhile). Feeding runs on
// the import's thread in line order and interns only the keys the lookup
// missed, so node indices (order of first appearance) do not depend on the
// thread count.
//
// A line whose value contradicts a guessed type reports a conflict, which
// makes the reader correct the dialect and read the file again; other bad
// lines are failures with a message.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "import/dialect.hpp"
#include "import/graph_sink.hpp"
#include "store/prop_value.hpp"

namespace orbel::import {

// A line's failure, with the 1-based line number within its batch (the
// splitter and the record reader make it absolute).
struct ColumnConflict {
  std::string value;
  std::size_t column = 0;  // index among the extra columns
  std::uint64_t line = 0;
  bool operator==(ColumnConflict const&) const = default;
};
struct IdConflict {
  std::string value;
  std::uint64_t line = 0;
  bool operator==(IdConflict const&) const = default;
};
struct LineMessage {
  std::string message;
  std::uint64_t line = 0;
};
// A row of a single-spaced white-space file that only single spaces read
// to the file's width (Dialect::single_spaced): the file is read again with
// them.
struct SingleSpacedRow {
  std::string text;  // the row, cut to a length a note can quote
  std::uint64_t line = 0;
  bool operator==(SingleSpacedRow const&) const = default;
};
// A quote on a row of a file whose sample held none: the row may hold a
// quoted field, which may span lines, so the file is read again by the
// quoted reader.
struct QuotedRow {
  std::uint64_t line = 0;
  bool operator==(QuotedRow const&) const = default;
};
using LineFailure = std::variant<ColumnConflict, IdConflict, LineMessage, SingleSpacedRow, QuotedRow>;

// What a pass over the file can end with besides success.
using PassFailure = std::variant<ColumnConflict, IdConflict, core::CoreError, SingleSpacedRow, QuotedRow>;
using PassStatus = core::Expected<void, PassFailure>;

// Converted lines of one batch. Each line has two keys (a lone node has an
// empty target key; real keys are never empty) and one value per extra column.
struct ConvertedLines {
  std::string key_bytes;
  std::vector<std::uint32_t> key_ends;  // two per line
  // Two per line (hash_id_text), 0 for a lone node's target; integer keys
  // are hashed only when they meet the hash table.
  std::vector<std::uint64_t> key_hashes;
  std::vector<store::PropValue> values;
  // Two per line after resolve_known_keys: the key's node index, or
  // kUnknownKey for a key the table did not hold (and a lone node's target).
  std::vector<std::uint32_t> known;
  std::vector<std::uint32_t> missed;  // positions in `known` of the keys not found, ascending
  std::size_t lines = 0;
  // Values read as missing because they are a missing-value word, by extra
  // column and word (column * words + word), and comment lines skipped
  // among the lines.
  std::vector<std::uint64_t> missing_words;
  std::uint64_t comment_lines = 0;
  std::uint64_t header_lines = 0;  // lines that repeat the header row, skipped
  // Rows without an endpoint (is_missing_value), left out, and the line of
  // the first (as convert_line was given it).
  std::uint64_t endpointless = 0;
  std::uint64_t first_endpointless = 0;
  // Lines of one field, each a node without an edge, and the first's line.
  std::uint64_t lone_nodes = 0;
  std::uint64_t first_lone_node = 0;

  void clear() {
    key_bytes.clear();
    key_ends.clear();
    key_hashes.clear();
    known.clear();
    missed.clear();
    values.clear();
    lines = 0;
    std::fill(missing_words.begin(), missing_words.end(), 0);
    comment_lines = 0;
    header_lines = 0;
    endpointless = 0;
    first_endpointless = 0;
    lone_nodes = 0;
    first_lone_node = 0;
  }
};

// The float parse of edge-list cells: surrounding Unicode white space removed,
// NaN and infinity words, otherwise a complete decimal number with a digit.
std::optional<double> edge_list_float(std::string_view text);

// Converts one line's fields and appends it to `out`; on failure `out` is left
// as it was and the message or conflict is returned (line number 0). A row
// of no values is a blank line; one without an endpoint is counted as such
// under `line`, the number its caller keeps.
std::expected<void, LineFailure> convert_line(std::span<const std::string_view> fields, Dialect const& dialect,
                                              std::uint64_t line, ConvertedLines& out);

// Appends a node without an edge whose ID is the text `id` (the key a line
// of that one field gives, behind `prefix`: a bipartite side's, or none);
// on failure `out` is left as it was.
std::expected<void, LineFailure> append_lone_node(std::string_view id, std::string_view prefix, Dialect const& dialect,
                                                  ConvertedLines& out);

// What one pass over an edge list counted besides its edges: the values read
// as missing for being a missing-value word (as in ConvertedLines), and the
// comment lines skipped after the first data line. After a failed pass they
// count the lines before the one that failed.
struct PassTallies {
  std::vector<std::uint64_t> missing_words;
  std::uint64_t comment_lines = 0;
  std::uint64_t header_lines = 0;
  std::uint64_t endpointless = 0;
  std::uint64_t first_endpointless = 0;  // absolute line
  std::uint64_t lone_nodes = 0;
  std::uint64_t first_lone_node = 0;  // absolute line
  // `first_line` is added to the lines' own numbers (0 where they are
  // absolute already). Batches arrive in file order.
  void add(ConvertedLines const& lines, std::uint64_t first_line = 0);
};

inline constexpr std::uint32_t kUnknownKey = 0xFFFFFFFFu;

// Fills `lines.known` from the sink's ID table (dense or hashed) without
// changing it; pool threads may run this on different batches at once while
// nobody interns.
void resolve_known_keys(GraphSink const& sink, ConvertedLines& lines);

// Feeds converted lines to the sink (their keys resolved against the table as
// it is now): first the missed keys in line order (new ones become nodes),
// then the edges. Fills in `lines.known`. A key that makes the dense table's
// range too sparse moves the sink to its hash table first. A bipartite
// dialect's new nodes get their side (the sink's one node field).
core::Status feed_lines(GraphSink& sink, ConvertedLines& lines, Dialect const& dialect);

}  // namespace orbel::import
