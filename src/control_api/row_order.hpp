#pragma once
// The two orders in which the query engine sorts rows by a numeric column.
// Each row has a 64-bit float in the column and a 32-bit secondary key kept
// beside it. Numbers compare in IEEE-754 total order (-0.0 below +0.0), every
// NaN of either sign and any payload goes after every number, and equal
// numbers, like two NaNs, go by ascending secondary key. Both are strict weak
// orders, so a stable sort may use them:
//
//   std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
//     return order_rows_descending(a, b, values, keys);
//   });
//
// Row indices must lie inside both arrays (the engine makes them). An empty
// key array makes each row index its own secondary key, which spares a
// caller ordering every node row of a dataset an array of 0, 1, 2, ...

#include <cstddef>
#include <cstdint>
#include <span>

namespace orbel::control_api {

// Larger values first.
bool order_rows_descending(std::size_t a, std::size_t b, std::span<const double> values,
                           std::span<const std::uint32_t> keys);
// Ascending values, or descending when `descending` is set; NaN last either way.
bool order_rows_by_direction(std::size_t a, std::size_t b, std::span<const double> values,
                             std::span<const std::uint32_t> keys, bool descending);

}  // namespace orbel::control_api
