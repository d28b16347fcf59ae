#pragma once
// One field of a CSV record as this system writes it: quoted (inner quotes
// doubled) only when it holds a comma, a double quote, a carriage return or a
// line feed.

#include <string>
#include <string_view>

namespace orbel::core {

void append_csv_field(std::string& out, std::string_view text);
std::string csv_field(std::string_view text);

}  // namespace orbel::core
