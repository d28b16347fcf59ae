#pragma once
// The JSON document that `preview` prints: the inspection of one file, tagged
// by "kind", with a "table" view added to an edge list whose name says it is
// a table. Objects keep their keys in byte order.

#include <optional>
#include <string_view>

#include "cli/command_error.hpp"
#include "cli/records.hpp"
#include "core/json/value.hpp"
#include "import/dialect.hpp"
#include "import/source_inspection.hpp"

namespace orbel::cli {

json::Object dialect_report(import::Dialect const& dialect);
json::Object table_report(import::TableSummary const& table);  // without "kind"
json::Value inspection_report(import::SourceInspection const& inspection);

// "--delimiter" text to a delimiter: a tab, "\t" or "tab"; "," or "comma";
// ";" or "semicolon"; "|" or "pipe"; a space or "space" (each single space
// ends a field); "whitespace" (a run of spaces and tabs ends a field).
std::optional<import::Delimiter> delimiter_from_text(std::string_view text);
// The words delimiter_from_text takes, as --help and its refusal say them.
inline constexpr char kDelimiterWords[] =
    "tab, comma, semicolon, pipe, space (one space between fields: two in a row hold an empty field) or whitespace "
    "(any run of spaces and tabs between fields)";
// The same, or the command error naming the accepted words.
std::expected<std::optional<import::Delimiter>, CommandError> parse_delimiter_option(
    std::optional<std::string> const& text);

}  // namespace orbel::cli
