#pragma once
// The roles edges may carry (type, weight, time): the declaration a producer
// hands to the builder, and the manifest's summary of what was found.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace orbel::store {

enum class WeightKind : std::uint8_t { Count, Similarity, Strength, Distance, Cost };
enum class DistanceConversion : std::uint8_t { Inverse, NegLogShare, Identity };
enum class TimeSemantics : std::uint8_t { Event, ValidInterval, ObservedFirst, ObservedInterval, Unknown };

// Texts in declared order; the order is the one messages list them in.
std::string_view weight_kind_text(WeightKind kind);  // "count", ...
std::optional<WeightKind> weight_kind_from_text(std::string_view text);
std::string_view distance_conversion_text(DistanceConversion conv);  // "inverse", "neg-log-share", "identity"
std::optional<DistanceConversion> distance_conversion_from_text(std::string_view text);
std::string_view time_semantics_text(TimeSemantics sem);  // "event", "valid-interval", ...
std::optional<TimeSemantics> time_semantics_from_text(std::string_view text);

// The conversion the builder records for a weight kind: counts, similarities
// and strengths are inverted; distances and costs are used as they are.
DistanceConversion default_distance_conversion(WeightKind kind);

// ---- Declaration, as a producer passes it to the builder --------------------

struct WeightDecl {
  std::string field;
  WeightKind kind = WeightKind::Strength;
  bool operator==(WeightDecl const&) const = default;
};

struct TimeDecl {
  std::string start;
  std::optional<std::string> end;
  TimeSemantics semantics = TimeSemantics::Unknown;
  bool operator==(TimeDecl const&) const = default;
};

struct EdgeRoles {
  std::optional<std::string> type;
  std::optional<WeightDecl> weight;
  std::optional<TimeDecl> time;
  bool empty() const { return !type && !weight && !time; }
  bool operator==(EdgeRoles const&) const = default;
};

// ---- Summary, as the manifest holds it --------------------------------------

struct EdgeTypeInfo {
  std::string field;
  std::vector<std::string> names;     // type code = position in this list
  std::vector<std::uint64_t> counts;  // position for position with names
  std::uint64_t nulls = 0;
  bool operator==(EdgeTypeInfo const&) const = default;
};

struct WeightInfo {
  std::string field;
  WeightKind kind = WeightKind::Strength;
  DistanceConversion distance = DistanceConversion::Inverse;
  std::uint64_t nulls = 0;
  std::optional<double> min;  // absent when no edge has a weight
  std::optional<double> max;
  bool operator==(WeightInfo const&) const = default;
};

struct TimeInfo {
  std::string start;
  std::optional<std::string> end;
  TimeSemantics semantics = TimeSemantics::Unknown;
  std::uint64_t nulls = 0;
  std::optional<std::int64_t> min_us;  // earliest start, microseconds since the epoch
  std::optional<std::int64_t> max_us;  // latest start or end
  bool operator==(TimeInfo const&) const = default;
};

struct EdgeSemantics {
  std::optional<EdgeTypeInfo> type;
  std::optional<WeightInfo> weight;
  std::optional<TimeInfo> time;
  bool operator==(EdgeSemantics const&) const = default;
};

// ---- JSON -----------------------------------------------------------------------
// The manifest's pretty form and the compact form share keys, order and value
// rules: absent roles are left out, absent members inside a role are null.

json::Result<EdgeSemantics> read_edge_semantics(json::Reader& reader);
void write_edge_semantics(json::Writer& writer, EdgeSemantics const& semantics);
// No whitespace at all; equal records give equal bytes (hashed into the
// dataset identity).
std::string edge_semantics_compact_json(EdgeSemantics const& semantics);

// Enumeration values in the manifest's reading rules (a text, or an object
// with that text as its single key and null as value).
json::Result<WeightKind> read_weight_kind(json::Reader& reader);
json::Result<TimeSemantics> read_time_semantics(json::Reader& reader);

}  // namespace orbel::store
