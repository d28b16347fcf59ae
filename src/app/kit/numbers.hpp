#pragma once
// Counts and numbers as the panels show them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbel::app {

// Decimal digits in groups of three separated by U+2009 (thin space).
std::string format_grouped_u64(std::uint64_t value);
inline std::string format_grouped_usize(std::size_t value) { return format_grouped_u64(value); }

// A count and its noun as a sentence says it: "1 node", "0 nodes",
// "2 390 edges" (digits grouped as above).
std::string format_count(std::uint64_t count, std::string_view one, std::string_view many);

// An edge count with the self-loops among them said: "6 565 edges (1
// self-loop)", or "(1 self-loop, {note})"; no word when there is none. Every
// panel that counts a subgraph's edges says it this way, so that two panels
// counting one subgraph read alike.
std::string edge_count_text(std::uint64_t edges, std::uint64_t self_loops, std::string_view note = {});

// 0; 12.50; 250; 0.5000; 3; 5.00e-4; 2.50e6; inf, -inf, NaN.
std::string format_compact_number(double value);

}  // namespace orbel::app
