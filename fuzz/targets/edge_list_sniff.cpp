// The edge-list sniffer and field splitter on a sample, under every header
// and delimiter hint.
#include <cstdint>
#include <string_view>
#include <vector>

#include "import/dialect.hpp"

using namespace orbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view sample(reinterpret_cast<char const*>(data) + 1, size - 1);
  import::SniffOptions options;
  options.header = static_cast<import::HeaderOption>(data[0] % 3);
  // The top bit decides whether a delimiter is set; without it the option keeps its default. Byte
  // 0x84 gives header option 0 (132 % 3), delimiter 3 (33 % 5) and the .csv name.
  if (data[0] & 0x80) options.delimiter = static_cast<import::Delimiter>((data[0] >> 2) % 5);
  auto dialect = import::sniff_dialect(sample, (data[0] & 0x40) ? "edges.tsv" : "edges.csv", options);
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < sample.size()) {
    std::size_t eol = sample.find('\n', start);
    if (eol == std::string_view::npos) eol = sample.size();
    const auto line = sample.substr(start, eol - start);
    // Splitting needs the sniffed delimiter; when sniffing fails, the lines still go through the
    // two number checks.
    if (dialect) {
      import::split_fields(line, dialect->delimiter, fields);
    }
    (void)import::canonical_int(line);
    (void)import::is_float_like(line);
    // After a last line without a line feed this is size + 1, which ends the loop.
    start = eol + 1;
  }
  return 0;
}
