#pragma once
// Small helpers of the benchmarks that time single operations: sizes from the
// environment, elapsed microseconds and the median and 99th percentile.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace orbel::bench {

// The variable as an unsigned count, or the fallback when unset or empty.
inline std::size_t env_size(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

inline double micros_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

struct Percentiles {
  double p50 = 0, p99 = 0;
};
// Of a non-empty list of timings.
inline Percentiles percentiles(std::vector<double> v) {
  std::ranges::sort(v);
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

}  // namespace orbel::bench
