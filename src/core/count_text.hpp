#pragma once
// A count and its noun as the command line writes it: "1 edge", "0 edges",
// "5300 edges" (plain digits, which scripts read back).
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace orbel::core {

inline std::string count_text(std::uint64_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace orbel::core
