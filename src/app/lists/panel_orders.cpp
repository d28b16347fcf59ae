/*
 * Puts lists the caller already holds into a fixed order, mostly in place. Yes/no keys go through
 * a stable partition; ranked keys go through a sort whose ties fall to input order or to the
 * smaller node id. Both degree sorts take their key from node_degree and must end in the same
 * order, whether sequential or on the pool.
 */
#include "app/lists/panel_orders.hpp"

#include <algorithm>
#include <atomic>
#include <compare>

#include "core/error.hpp"
#include "core/pool.hpp"
#include "core/utf8.hpp"

namespace orbel::app::lists {

namespace {

std::uint64_t row_length(std::span<std::uint64_t const> offsets, std::uint32_t node) {
  // Node n needs entries n and n + 1, so with 4 offsets node 3 has no row. Widening before the + 1
  // keeps the largest 32-bit id from wrapping to 0 and passing the test.
  if (std::size_t{node} + 1 >= offsets.size()) return 0;
  return offsets[node + 1] > offsets[node] ? offsets[node + 1] - offsets[node] : 0;
}

struct DegreeDescending {
  std::span<std::uint64_t const> out;
  std::span<std::uint64_t const> in;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    std::uint64_t const da = node_degree(out, in, a);
    std::uint64_t const db = node_degree(out, in, b);
    // The id tie-break leaves no two distinct nodes equal, so a sort without stability still gives
    // one order.
    return da != db ? da > db : a < b;
  }
};

}  // namespace

std::uint64_t node_degree(std::span<std::uint64_t const> out, std::span<std::uint64_t const> in,
                          std::uint32_t node) {
  return row_length(out, node) + row_length(in, node);
}

std::string path_file_name(std::filesystem::path const& path) {
  auto const name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return core::lossy_utf8(name.native());
}

void order_dropped_files(std::vector<std::filesystem::path>& paths) {
  // Directory names do not count: "nodes/edges.csv" stays back while "My_Nodes.csv" moves forward.
  std::stable_partition(paths.begin(), paths.end(), [](std::filesystem::path const& p) {
    return core::lowercase_full(path_file_name(p)).find("node") != std::string::npos;
  });
}

void order_shortcuts(std::vector<Shortcut>& shortcuts) {
  std::stable_partition(shortcuts.begin(), shortcuts.end(), [](Shortcut const& s) { return s.shift; });
}

void order_search_columns(std::vector<SearchColumn>& columns, std::optional<std::string_view> label_column) {
  if (!label_column) return;
  std::stable_partition(columns.begin(), columns.end(),
                        [&](SearchColumn const& c) { return c.name == *label_column; });
}

void order_frame_times(std::span<float> frame_times) {
  // std::stable_sort requires a strict weak ordering, which plain < is not once a NaN is present.
  std::stable_sort(frame_times.begin(), frame_times.end(),
                   [](float a, float b) { return std::strong_order(a, b) < 0; });
}

// Counts 3, 0, 5, 3 leave positions 0, 2, 3; the stable sort then gives 2, 0, 3.
std::vector<std::uint64_t> badge_order(std::span<std::uint64_t const> counts) {
  std::vector<std::uint64_t> positions;
  for (std::uint64_t p = 0; p < counts.size(); ++p) {
    if (counts[p] != 0) positions.push_back(p);
  }
  std::stable_sort(positions.begin(), positions.end(),
                   [&](std::uint64_t a, std::uint64_t b) { return counts[a] > counts[b]; });
  return positions;
}

void order_nodes_by_degree(std::span<std::uint32_t> nodes, std::span<std::uint64_t const> out,
                           std::span<std::uint64_t const> in) {
  std::stable_sort(nodes.begin(), nodes.end(), DegreeDescending{out, in});
}

void order_members_by_degree(std::span<std::uint32_t> members, std::span<std::uint64_t const> out,
                             std::span<std::uint64_t const> in) {
  // Sorting packed keys ((2^32 - 1 - degree) << 32 | node, ascending) reads
  // the offsets once per member instead of twice per comparison; it needs
  // every degree below 2^32, else the comparator sorts.
  std::vector<std::uint64_t> keys(members.size());
  bool fits = true;
  core::parallel_for(0, members.size(), std::size_t{1} << 15, [&](std::size_t lo, std::size_t hi) {
    bool piece_fits = true;
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint64_t const degree = node_degree(out, in, members[i]);
      piece_fits &= degree <= 0xFFFFFFFFu;
      // Subtracting from the largest 32-bit value makes a higher degree a smaller key: degree 5
      // packs to 4294967290 in the upper half, ahead of degree 4 at 4294967291. The clamp stops
      // the subtraction from wrapping; keys made with it are discarded below.
      keys[i] = ((0xFFFFFFFFu - std::min<std::uint64_t>(degree, 0xFFFFFFFFu)) << 32) | members[i];
    }
    // Several pieces may clear the flag at once, hence the atomic store. The plain read after the
    // loop relies on parallel_for having finished its pieces.
    if (!piece_fits) std::atomic_ref<bool>(fits).store(false, std::memory_order_relaxed);
  });
  if (!fits) {
    core::parallel_sort(members.begin(), members.end(), DegreeDescending{out, in});
    return;
  }
  core::parallel_sort(keys.begin(), keys.end());
  core::parallel_for(0, members.size(), std::size_t{1} << 15, [&](std::size_t lo, std::size_t hi) {
    // The cast keeps the low 32 bits, the node id, and drops the inverted degree.
    for (std::size_t i = lo; i < hi; ++i) members[i] = static_cast<std::uint32_t>(keys[i]);
  });
}

void order_overview_groups(std::span<std::uint32_t> groups, std::span<std::uint32_t const> group_counts) {
  auto count = [&](std::uint32_t g) { return g < group_counts.size() ? group_counts[g] : 0u; };
  std::stable_sort(groups.begin(), groups.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return count(a) < count(b); });
}

void order_members_by_state_degree(std::span<std::uint32_t> members, std::span<float const> degrees) {
  auto rank = [&](std::uint32_t a, std::uint32_t b) {
    bool const ha = a < degrees.size();
    bool const hb = b < degrees.size();
    // When a degree is missing, a goes first only if it alone has one; two missing ones compare
    // equal, so stability keeps their order.
    if (!ha || !hb) return ha && !hb;
    return std::strong_order(degrees[a], degrees[b]) > 0;
  };
  std::stable_sort(members.begin(), members.end(), rank);
}

bool path_less(std::filesystem::path const& a, std::filesystem::path const& b) {
  // Whole-string comparison would differ: '-' sorts before '/', putting "a-b" ahead of "a/b". Here
  // "a" is a leading part of "a-b", so "a/b" comes first.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](std::filesystem::path const& x, std::filesystem::path const& y) {
                                        // std::string compares chars as unsigned bytes.
                                        return x.native() < y.native();
                                      });
}

void order_fingerprint_paths(std::vector<std::filesystem::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(), path_less);
}

}  // namespace orbel::app::lists
