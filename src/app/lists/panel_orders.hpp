#pragma once
// Fixed orders of the desktop application's panel and state lists. Each
// function sorts a list its owner built; the comparators and stability are
// the contract (floating-point keys in the IEEE 754 total order, texts byte
// by byte).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::app::lists {

// Edges at a node from the out and in row offsets (node count + 1 entries
// each); 0 for a node beyond either array and for offsets that go backwards.
std::uint64_t node_degree(std::span<std::uint64_t const> out, std::span<std::uint64_t const> in,
                          std::uint32_t node);

// The last component of a path as text, invalid UTF-8 replaced by U+FFFD; the
// empty text for a root or a "." / ".." component.
std::string path_file_name(std::filesystem::path const& path);

// Dropped files whose lower-cased file name contains "node" first; stable.
void order_dropped_files(std::vector<std::filesystem::path>& paths);

struct Shortcut {
  std::uint8_t command = 0;
  std::string key;
  bool shift = false;
  bool operator==(Shortcut const&) const = default;
};
// Entries that need Shift first, table order kept within each group.
void order_shortcuts(std::vector<Shortcut>& shortcuts);

struct SearchColumn {
  std::uint64_t index = 0;
  std::string name;
  bool operator==(SearchColumn const&) const = default;
};
// The column named exactly `label_column` first; nothing moves without one.
void order_search_columns(std::vector<SearchColumn>& columns, std::optional<std::string_view> label_column);

// Ascending in the total order (-0 before +0, positive NaN last); stable.
void order_frame_times(std::span<float> frame_times);

// Positions whose count is not 0, by count descending, smaller position first
// on ties.
std::vector<std::uint64_t> badge_order(std::span<std::uint64_t const> counts);

// Degree descending, smaller node id first on ties (the arrangement job's
// node list). Sequential.
void order_nodes_by_degree(std::span<std::uint32_t> nodes, std::span<std::uint64_t const> out,
                           std::span<std::uint64_t const> in);

// "Members by degree": the same order as order_nodes_by_degree, sorted on
// the shared pool (the keys are distinct, so any sort gives one order).
void order_members_by_degree(std::span<std::uint32_t> members, std::span<std::uint64_t const> out,
                             std::span<std::uint64_t const> in);

// Overview groups by their count ascending, packet order kept on ties; an
// index beyond the table counts 0.
void order_overview_groups(std::span<std::uint32_t> groups, std::span<std::uint32_t const> group_counts);

// An overview group's members by the state's f32 degree descending (total
// order), member order kept on ties; a member beyond the array sorts last.
void order_members_by_state_degree(std::span<std::uint32_t> members, std::span<float const> degrees);

// Component by component, each component's bytes compared unsigned; a path
// that is a leading part of another first.
bool path_less(std::filesystem::path const& a, std::filesystem::path const& b);
// Stable ascending order by path_less (the analysis fingerprint's order).
void order_fingerprint_paths(std::vector<std::filesystem::path>& paths);

}  // namespace orbel::app::lists
