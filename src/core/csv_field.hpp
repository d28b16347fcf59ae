#pragma once
// CSV records read, and fields written.
//
// One field of a CSV record as this system writes it: quoted (inner quotes
// doubled) when it holds a comma, a double quote, a carriage return or a line
// feed; an empty text stays empty.
//
// The table form (`csv_field`, the table sets the system writes for its own
// import) also quotes a text that is exactly the two characters backslash
// and N, so that it cannot be read back as the null token "\N". The plain form
// is for files without a null token (position exports, generated tables).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::core {

void append_csv_field(std::string& out, std::string_view text);
std::string plain_csv_field(std::string_view text);

void append_table_csv_field(std::string& out, std::string_view text);
std::string csv_field(std::string_view text);

struct CsvRecord {
  std::vector<std::string> fields;
  std::uint64_t line = 0;  // 1-based line where the record starts
};

// Comma-separated records with double-quoted fields ("" for a quote inside);
// a record ends at "\n" outside quotes, and a "\r" read unquoted just before
// it is dropped. Blank lines hold no record. The error is the message of an
// unterminated quoted field, naming the line it opened on.
std::expected<std::vector<CsvRecord>, std::string> parse_csv_records(std::string_view text);

}  // namespace orbel::core
