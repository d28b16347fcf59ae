/*
 * Both public orders call one comparison and differ only in the direction flag, so their handling
 * of NaN and ties stays the same.
 */
#include "control_api/row_order.hpp"

#include <cmath>

#include "analysis/result.hpp"

namespace orbel::control_api {

namespace {

// -1 when row a goes first, 1 when row b does, 0 only for the same row.
int compare_rows(std::size_t a, std::size_t b, std::span<const double> values, std::span<const std::uint32_t> keys,
                 bool descending) {
  const double va = values[a];
  const double vb = values[b];
  const bool nan_a = std::isnan(va);
  const bool nan_b = std::isnan(vb);
  // Decided before descending is looked at, which keeps the flag from moving NaN to the front.
  if (nan_a != nan_b) return nan_a ? 1 : -1;
  if (!nan_a) {
    const std::int64_t ka = analysis::total_order_key(va);
    const std::int64_t kb = analysis::total_order_key(vb);
    // For values 5 and 3 with descending set, ka < kb is false, false != true holds, and the
    // result is -1: 5 goes first.
    if (ka != kb) return (ka < kb) != descending ? -1 : 1;
  }
  // Two NaNs skip the value step and meet here.
  const std::size_t ka = keys.empty() ? a : keys[a];
  const std::size_t kb = keys.empty() ? b : keys[b];
  if (ka != kb) return ka < kb ? -1 : 1;
  return 0;
}

}  // namespace

bool order_rows_descending(std::size_t a, std::size_t b, std::span<const double> values,
                           std::span<const std::uint32_t> keys) {
  return compare_rows(a, b, values, keys, true) < 0;
}

bool order_rows_by_direction(std::size_t a, std::size_t b, std::span<const double> values,
                             std::span<const std::uint32_t> keys, bool descending) {
  return compare_rows(a, b, values, keys, descending) < 0;
}

}  // namespace orbel::control_api
