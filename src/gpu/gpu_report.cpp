/*
 * Turns a GpuInfo into one JSON object, either written to a stream or returned as a value. Both
 * entry points go through report_object and differ in a single flag, which is handed down to the
 * nested limits and budget objects, so the two forms hold the same members.
 */
#include "gpu/gpu_report.hpp"

#include <string>
#include <utility>

namespace orbel::gpu {

namespace {

// One builder for both forms: members appended in declared order for the
// streamed form, inserted sorted for the value form.
class ReportObject {
 public:
  explicit ReportObject(bool declared) : declared_(declared) {}
  ReportObject& add(std::string key, json::Value value) {
    if (declared_)
      o_.append(std::move(key), std::move(value));
    else
      o_.set(std::move(key), std::move(value));
    return *this;
  }
  // Moves the members out, so the builder is spent afterwards and this has to be the last call of
  // a chain.
  json::Value done() { return json::Value(std::move(o_)); }

 private:
  bool declared_;
  json::Object o_;
};

// Serves the adapter's and the granted limits alike, which gives both the same keys. In the
// declared form the order of these calls is the order of the output, and a field added to
// GpuLimitsSummary stays out of the report until it gets a call here.
json::Value limits_object(GpuLimitsSummary const& l, bool declared) {
  return ReportObject(declared)
      .add("max_buffer_size", json::Value(l.max_buffer_size))
      .add("max_storage_buffer_binding_size", json::Value(l.max_storage_buffer_binding_size))
      .add("max_storage_buffers_per_shader_stage", json::Value(l.max_storage_buffers_per_shader_stage))
      .add("max_compute_workgroups_per_dimension", json::Value(l.max_compute_workgroups_per_dimension))
      .add("max_compute_invocations_per_workgroup", json::Value(l.max_compute_invocations_per_workgroup))
      .add("max_compute_workgroup_storage_size", json::Value(l.max_compute_workgroup_storage_size))
      .add("max_texture_dimension_2d", json::Value(l.max_texture_dimension_2d))
      .add("min_storage_buffer_offset_alignment", json::Value(l.min_storage_buffer_offset_alignment))
      .add("max_bind_groups", json::Value(l.max_bind_groups))
      .done();
}

json::Value report_object(GpuInfo const& info, bool declared) {
  json::Value::Array features;
  for (auto const& f : info.features) features.emplace_back(f);
  // The nested object needs the same flag as the outer one, otherwise its keys would follow the
  // other form's order.
  json::Value budget = ReportObject(declared)
                           .add("bytes", json::Value(info.memory_budget.bytes))
                           .add("basis", json::Value(info.memory_budget.basis))
                           .add("known", json::Value(info.memory_budget.known))
                           .done();
  return ReportObject(declared)
      .add("adapter_name", json::Value(info.adapter_name))
      .add("backend", json::Value(info.backend))
      .add("device_type", json::Value(device_type_name(info.device_type)))
      .add("driver", json::Value(info.driver))
      .add("driver_info", json::Value(info.driver_info))
      .add("adapter_limits", limits_object(info.adapter_limits, declared))
      .add("granted_limits", limits_object(info.granted_limits, declared))
      .add("timestamp_query", json::Value(info.timestamp_query))
      .add("subgroups", json::Value(info.subgroups))
      .add("features", json::Value(std::move(features)))
      .add("memory_budget", std::move(budget))
      .done();
}

}  // namespace

// The whole report is built in memory before the writer sees it.
void gpu_report_to_json(json::Writer& w, GpuInfo const& info) { w.value(report_object(info, true)); }

json::Value gpu_report_to_value(GpuInfo const& info) { return report_object(info, false); }

}  // namespace orbel::gpu
