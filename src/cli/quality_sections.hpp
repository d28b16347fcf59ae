#pragma once
// The sections of the layout-quality report (neighbourhood preservation,
// global distance agreement, trustworthiness, leaves) as JSON objects, and the
// insert helpers the command reports share: unsigned counts stay exact
// integers, float measures become numbers when finite and null otherwise.

#include <cstdint>
#include <string>

#include "core/json/value.hpp"
#include "layout/quality/neighbourhood.hpp"

namespace orbel::cli {

void json_map_insert_u64(json::Object& object, std::string key, std::uint64_t const& value);
void json_map_insert_u32(json::Object& object, std::string key, std::uint32_t const& value);
void json_map_insert_f64(json::Object& object, std::string key, double const& value);
// Widened to 64 bits first, so 0.1f is written 0.10000000149011612.
void json_map_insert_f32(json::Object& object, std::string key, float const& value);

struct NpSection {
  std::uint32_t r = 0;
  double mean = 0.0;
  std::uint64_t evaluated = 0;
  std::uint64_t skipped_isolated = 0;
  std::uint64_t skipped_over_cap = 0;
};

struct GlobalSection {
  std::uint64_t pairs = 0;
  double spearman = 0.0;
  double normalized_stress = 0.0;
};

struct TrustSection {
  std::uint64_t k = 0;
  std::uint64_t sample = 0;
  double trustworthiness = 0.0;
  double continuity = 0.0;
};

struct LeavesSection {
  std::uint64_t leaves = 0;
  double occlusion = 0.0;
  float radius = 0.0f;
  double reach_median = 0.0;
  double reach_p90 = 0.0;
};

// Objects keep their keys in byte order, whatever the insertion order.
json::Object np_section_json(NpSection const& s);
json::Object global_section_json(GlobalSection const& s);
json::Object trust_section_json(TrustSection const& s);
json::Object leaves_section_json(LeavesSection const& s);

// The neighbourhood-preservation record: sample, seed, neighbourhood_cap, np
// (one np section per radius, in order), edge_length_cv and seconds.
json::Object quality_report_to_json(layout::LayoutQualityReport const& report);

}  // namespace orbel::cli
