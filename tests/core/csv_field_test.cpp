// CSV fields as the system writes them: the table form quotes the null token
// "\N" too, the plain form (files without a null token) does not. CSV records
// as the system reads them, and read back after writing.

#include <gtest/gtest.h>

#include "core/csv_field.hpp"

namespace orbel::core {
namespace {

TEST(CsvField, TableAndPlainForms) {
  struct Case {
    std::string_view text, table, plain;
  };
  for (auto const& c : std::initializer_list<Case>{
           {"", "", ""},
           {"plain", "plain", "plain"},
           {"a,b", "\"a,b\"", "\"a,b\""},
           {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
           {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
           {"cr\rhere", "\"cr\rhere\"", "\"cr\rhere\""},
           {"\\N", "\"\\N\"", "\\N"},
           {"\\N ", "\\N ", "\\N "},
           {"\\n", "\\n", "\\n"},
           {"\"", "\"\"\"\"", "\"\"\"\""},
       }) {
    EXPECT_EQ(csv_field(c.text), c.table) << c.text;
    EXPECT_EQ(plain_csv_field(c.text), c.plain) << c.text;
    std::string appended = "x,";
    append_table_csv_field(appended, c.text);
    EXPECT_EQ(appended, "x," + std::string(c.table)) << c.text;
  }
}

using Rows = std::vector<std::vector<std::string>>;

Rows fields_of(std::vector<CsvRecord> const& records) {
  Rows rows;
  for (auto const& r : records) rows.push_back(r.fields);
  return rows;
}

TEST(CsvRecords, FieldsAndStartingLines) {
  struct Case {
    std::string_view text;
    Rows rows;
    std::vector<std::uint64_t> lines;
  };
  for (auto const& c : std::initializer_list<Case>{
           {"", {}, {}},
           {"id,x,y\n1,2,3\n", {{"id", "x", "y"}, {"1", "2", "3"}}, {1, 2}},
           {"a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
           {"\n\na\n\n", {{"a"}}, {3}},
           {"a,,\n", {{"a", "", ""}}, {1}},
           {"\"x,\"\"y\"\"\",z\n", {{"x,\"y\"", "z"}}, {1}},
           // A quoted line feed stays in the field and moves the next record's line on.
           {"\"two\nlines\",b\nnext\n", {{"two\nlines", "b"}, {"next"}}, {1, 3}},
           // A carriage return inside quotes is text; only an unquoted one ends the line.
           {"\"cr\r\"\r\n", {{"cr\r"}}, {1}},
           {"\"ab\"cd,e", {{"abcd", "e"}}, {1}},
       }) {
    auto records = parse_csv_records(c.text);
    ASSERT_TRUE(records) << c.text << ": " << records.error();
    EXPECT_EQ(fields_of(*records), c.rows) << c.text;
    std::vector<std::uint64_t> lines;
    for (auto const& r : *records) lines.push_back(r.line);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(CsvRecords, UnterminatedQuoteNamesTheLineItOpenedOn) {
  auto records = parse_csv_records("id\n1,\"open\nstill open\n");
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error(), "line 2: unterminated quoted field");
}

TEST(CsvRecords, WrittenFieldsReadBackUnchanged) {
  Rows const rows = {{"plain", "a,b", "say \"hi\""}, {"two\nlines", "cr\r", ""}, {"\r\n", "\"", "end\r"}};
  std::string text;
  for (auto const& row : rows) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k) text += ',';
      append_csv_field(text, row[k]);
    }
    text += "\r\n";
  }
  auto records = parse_csv_records(text);
  ASSERT_TRUE(records) << records.error();
  EXPECT_EQ(fields_of(*records), rows);
}

}  // namespace
}  // namespace orbel::core
