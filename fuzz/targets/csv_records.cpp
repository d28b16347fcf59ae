// CSV records (the position import reads them): any text either parses or is
// refused, and what parses reads back unchanged after the system's own
// writer has written it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/csv_field.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orbel::core::CsvRecord;
  auto records = orbel::core::parse_csv_records(std::string_view(reinterpret_cast<char const*>(data), size));
  if (!records) return 0;
  std::string text;
  std::uint64_t previous_line = 0;
  for (CsvRecord const& r : *records) {
    if (r.fields.empty() || r.line <= previous_line) std::abort();
    previous_line = r.line;
    for (std::size_t k = 0; k < r.fields.size(); ++k) {
      if (k) text += ',';
      // A record of one empty field would be written as a blank line; the
      // reader never yields one.
      if (r.fields.size() == 1 && r.fields[0].empty()) std::abort();
      orbel::core::append_csv_field(text, r.fields[k]);
    }
    text += '\n';
  }
  auto again = orbel::core::parse_csv_records(text);
  if (!again || again->size() != records->size()) std::abort();
  for (std::size_t i = 0; i < records->size(); ++i)
    if ((*again)[i].fields != (*records)[i].fields) std::abort();
  return 0;
}
