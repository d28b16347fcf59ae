#pragma once
// The identifiers and attributes of generated nodes and edges. Every value is
// a pure function of the parameters and the node or edge index, drawn from
// that index's own stream, so writers compute each record as they write it
// and never hold the values of all records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gen/params.hpp"

namespace orbel::gen {

inline constexpr std::array<std::string_view, 12> kKindNames = {
    "person", "organization", "account", "device", "location", "event",
    "document", "vehicle", "phone", "email", "website", "asset"};
inline constexpr std::array<std::string_view, 10> kLabelWords = {
    "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"};

// 2025-01-01T00:00:00Z: the first second of every generated edge time.
inline constexpr std::int64_t kEdgeTimeBase = 1735689600;
inline constexpr std::int64_t kSecondsPerWeek = 604800;

struct GeneratedProperties {
  std::optional<double> weight;  // [0.1, 10.0), about 98% present
  std::optional<double> score;   // [0, 1)
  std::optional<double> x2;      // [-100, 100)
  std::optional<double> x3;      // exponential with mean 10
  std::optional<std::string_view> kind;  // one of kKindNames, about 99% present
  std::optional<std::string> region;     // "region-000" .. "region-999", about 99% present
  std::string label;                     // nodes only: "Entity {i}" and words, at least 50 bytes
  bool operator==(GeneratedProperties const&) const = default;
};

// Draws node `index`'s (is_node) or edge `index`'s values into `out`, reusing
// its label buffer.
void draw_properties(GeneratorParams const& params, std::uint64_t index, bool is_node, GeneratedProperties& out);
GeneratedProperties draw_properties(GeneratorParams const& params, std::uint64_t index, bool is_node);

// The node's planted block by topology (-1: none, the isolated tail of mixed).
std::int64_t planted_block_of(GeneratorParams const& params, std::uint64_t node);

// Seconds since the epoch: a second of the edge's week for the temporal
// topology, of the 365 days from 2025-01-01 for the others.
std::int64_t edge_time_of(GeneratorParams const& params, std::uint64_t edge);

// "n" / "e" and the index zero-padded to 22 digits.
std::string node_id(std::uint64_t i);
std::string edge_id(std::uint64_t i);
void append_node_id(std::string& out, std::uint64_t i);
void append_edge_id(std::string& out, std::uint64_t i);

}  // namespace orbel::gen
