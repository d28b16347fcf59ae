#pragma once
// The thread counts a benchmark measures at: a comma-separated list from an
// environment variable ("1,2,4,8"), or the default list when it is unset.

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

namespace orbel::bench {

inline std::vector<std::size_t> thread_counts(char const* variable, std::string const& fallback) {
  std::vector<std::size_t> out;
  char const* env = std::getenv(variable);
  std::string const text = env && *env ? env : fallback;
  for (std::size_t start = 0; start <= text.size();) {
    auto comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::size_t t = 0;
    std::from_chars(text.data() + start, text.data() + comma, t);
    if (t > 0) out.push_back(t);
    start = comma + 1;
  }
  return out;
}

// One size from the same kind of variable: its first number (0 when none).
inline std::size_t size_from(char const* variable, char const* fallback) {
  auto const sizes = thread_counts(variable, fallback);
  return sizes.empty() ? 0 : sizes.front();
}

}  // namespace orbel::bench
