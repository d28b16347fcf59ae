// CSV fields as the system writes them: the table form quotes the null token
// "\N" too, the plain form (files without a null token) does not.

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

}  // namespace
}  // namespace orbel::core
