#pragma once
// Keeps the results of a parallel filter in index order without a counting
// pass: the index range is cut into fixed pieces, each piece writes what it
// keeps into its own stretch of one buffer, then the stretches close up.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/pool.hpp"

namespace orbel::compose::detail {

// `out` ends up holding, in index order, what keep_range(lo, hi, dst) wrote
// for each piece [lo, hi) of [0, n): it writes at most hi - lo elements from
// dst onward and returns how many. Its old contents are replaced.
template <class T, class KeepRange>
void keep_in_pieces(std::size_t n, std::size_t grain, std::vector<T>& out, KeepRange const& keep_range) {
  static_assert(std::is_trivially_copyable_v<T>);
  out.resize(n);
  const std::size_t pieces = std::max<std::size_t>(1, n / std::max<std::size_t>(grain, 1));
  std::vector<std::size_t> kept(pieces, 0), begin(pieces, 0);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t a, std::size_t b) {
    begin[p] = a;
    kept[p] = keep_range(a, b, out.data() + a);
  });
  // A stretch moves down to the end of the one before, never past the start
  // of the next, so one pass in piece order is safe.
  std::size_t w = 0;
  for (std::size_t p = 0; p < pieces; ++p) {
    if (w != begin[p] && kept[p] != 0) std::memmove(out.data() + w, out.data() + begin[p], kept[p] * sizeof(T));
    w += kept[p];
  }
  out.resize(w);
}

}  // namespace orbel::compose::detail
