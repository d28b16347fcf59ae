#pragma once
// A count and its noun as the command line writes it: "1 edge", "0 edges",
// "5300 edges" (plain digits, which scripts read back).
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace orbel::core {

// Digits grouped by three with thin spaces, as the window writes counts:
// "46 208".
inline std::string grouped_digits(std::uint64_t value) {
  std::string const digits = fmt::format("{}", value);
  std::string out;
  out.reserve(digits.size() * 2);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\xE2\x80\x89";
    out += digits[i];
  }
  return out;
}

inline std::string count_text(std::uint64_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace orbel::core
