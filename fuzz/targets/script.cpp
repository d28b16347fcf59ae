// The script language: any text either parses or is refused with an error.
#include <cstdint>
#include <string_view>

#include "script/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)orbel::script::parse_script(std::string_view(reinterpret_cast<char const*>(data), size));
  return 0;
}
