/*
 * Builds the JSON form of layout-quality measures, one object per section. Each builder starts
 * from an empty object, sends its fields through the insert helper for their type and returns the
 * object by value, so calls share no state. The report builder turns each radius entry into a
 * section first and nests those in an array.
 */
#include "cli/quality_sections.hpp"

#include <cmath>

namespace orbel::cli {

void json_map_insert_u64(json::Object& object, std::string key, std::uint64_t const& value) {
  object.set(std::move(key), json::Value(value));
}
void json_map_insert_u32(json::Object& object, std::string key, std::uint32_t const& value) {
  object.set(std::move(key), json::Value(value));
}
// JSON has no NaN or infinity, so a measure such as 0.0 / 0.0 keeps its key with null as the
// value; readers must accept null here.
void json_map_insert_f64(json::Object& object, std::string key, double const& value) {
  object.set(std::move(key), std::isfinite(value) ? json::Value(value) : json::Value(nullptr));
}
// Widening keeps NaN and infinity as they are, so the null rule stays in the double helper alone.
void json_map_insert_f32(json::Object& object, std::string key, float const& value) {
  json_map_insert_f64(object, std::move(key), static_cast<double>(value));
}

json::Object np_section_json(NpSection const& s) {
  json::Object o;
  json_map_insert_u32(o, "r", s.r);
  json_map_insert_f64(o, "mean", s.mean);
  json_map_insert_u64(o, "evaluated", s.evaluated);
  json_map_insert_u64(o, "skipped_isolated", s.skipped_isolated);
  json_map_insert_u64(o, "skipped_over_cap", s.skipped_over_cap);
  return o;
}

json::Object global_section_json(GlobalSection const& s) {
  json::Object o;
  json_map_insert_u64(o, "pairs", s.pairs);
  json_map_insert_f64(o, "spearman", s.spearman);
  json_map_insert_f64(o, "normalized_stress", s.normalized_stress);
  return o;
}

json::Object trust_section_json(TrustSection const& s) {
  json::Object o;
  json_map_insert_u64(o, "k", s.k);
  json_map_insert_u64(o, "sample", s.sample);
  json_map_insert_f64(o, "trustworthiness", s.trustworthiness);
  json_map_insert_f64(o, "continuity", s.continuity);
  return o;
}

json::Object leaves_section_json(LeavesSection const& s) {
  json::Object o;
  json_map_insert_u64(o, "leaves", s.leaves);
  json_map_insert_f64(o, "occlusion", s.occlusion);
  json_map_insert_f32(o, "radius", s.radius);
  json_map_insert_f64(o, "reach_median", s.reach_median);
  json_map_insert_f64(o, "reach_p90", s.reach_p90);
  return o;
}

json::Object quality_report_to_json(layout::LayoutQualityReport const& report) {
  json::Object o;
  json_map_insert_u64(o, "sample", report.sample);
  json_map_insert_u64(o, "seed", report.seed);
  json_map_insert_u64(o, "neighbourhood_cap", report.neighbourhood_cap);
  json::Value::Array np;
  // The section is filled by position, so the values must follow the field order of NpSection;
  // swapping two of the counts would still compile.
  for (layout::NpStats const& s : report.np)
    np.push_back(json::Value(np_section_json({s.r, s.mean, s.evaluated, s.skipped_isolated, s.skipped_over_cap})));
  // Set even when the report has no radius, so the key is present with an empty array.
  o.set("np", json::Value(std::move(np)));
  json_map_insert_f64(o, "edge_length_cv", report.edge_length_cv);
  json_map_insert_f64(o, "seconds", report.seconds);
  return o;
}

}  // namespace orbel::cli
