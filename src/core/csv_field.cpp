#include "core/csv_field.hpp"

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

}  // namespace orbel::core
