/*
 * Writes single CSV fields and parses whole CSV texts into records. Both writers end in the same
 * quoting rule, and the table form adds one case before it. The parser walks the text once with a
 * single index, building one field at a time and counting line feeds inside and outside quotes, so
 * that a record's line number holds after multi-line fields.
 */
#include "core/csv_field.hpp"

#include <fmt/format.h>

namespace orbel::core {

namespace {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  append_quoted(out, text);
}

std::string plain_csv_field(std::string_view text) {
  std::string out;
  append_csv_field(out, text);
  return out;
}

void append_table_csv_field(std::string& out, std::string_view text) {
  // Quoted although it holds no character that needs it, so this test must come before the general
  // rule, which would write it bare.
  if (text == "\\N") {
    append_quoted(out, text);
    return;
  }
  append_csv_field(out, text);
}

std::string csv_field(std::string_view text) {
  std::string out;
  append_table_csv_field(out, text);
  return out;
}

std::expected<std::vector<CsvRecord>, std::string> parse_csv_records(std::string_view text) {
  std::vector<CsvRecord> records;
  std::size_t i = 0;
  std::uint64_t line = 1;
  while (i < text.size()) {
    CsvRecord rec;
    rec.line = line;
    std::string field;
    for (;;) {
      // Characters of `field` from here on were read outside quotes; only
      // such a trailing carriage return belongs to the line end.
      std::size_t quoted_end = 0;
      // A quote opens a quoted part only as the first character of a field; later ones in unquoted
      // text are kept literally.
      if (i < text.size() && text[i] == '"') {
        ++i;
        std::uint64_t const opened = line;
        for (;;) {
          if (i >= text.size()) return std::unexpected(fmt::format("line {}: unterminated quoted field", opened));
          char const c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
            } else {
              break;
            }
          } else {
            if (c == '\n') ++line;
            field += c;
          }
        }
        quoted_end = field.size();
      }
      while (i < text.size() && text[i] != ',' && text[i] != '\n') field += text[i++];
      if (i < text.size() && text[i] == ',') {
        ++i;
        rec.fields.push_back(std::move(field));
        field.clear();
        // Goes round even at the end of the text, so "a," yields two fields, the second empty.
        continue;
      }
      // With "x\r" in quotes, quoted_end equals the field size and the return stays as data; an
      // unquoted a\r loses it.
      if (field.size() > quoted_end && field.back() == '\r') field.pop_back();
      rec.fields.push_back(std::move(field));
      if (i < text.size()) {
        ++i;  // the line feed
        ++line;
      }
      break;
    }
    if (rec.fields.size() == 1 && rec.fields[0].empty()) continue;
    records.push_back(std::move(rec));
  }
  return records;
}

}  // namespace orbel::core
