#pragma once
// One field of a CSV record as this system writes it: quoted (inner quotes
// doubled) when it holds a comma, a double quote, a carriage return or a line
// feed; an empty text stays empty.
//
// The table form (`csv_field`, the table sets the system writes for its own
// import) also quotes a text that is exactly the two characters backslash
// and N, so that it cannot be read back as the null token "\N". The plain form
// is for files without a null token (position exports, generated tables).

#include <string>
#include <string_view>

namespace orbel::core {

void append_csv_field(std::string& out, std::string_view text);
std::string plain_csv_field(std::string_view text);

void append_table_csv_field(std::string& out, std::string_view text);
std::string csv_field(std::string_view text);

}  // namespace orbel::core
