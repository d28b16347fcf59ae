#pragma once
// The GPU capability report: which adapter the context uses, through which
// interface, its limits and the device's, its optional features and the
// memory budget. Two forms of the same content: the streamed form with the
// fields in their declared order (what `gpu-report` prints) and the value
// form, whose object keys come out in byte order (what other reports embed).

#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "gpu/info.hpp"

namespace orbel::gpu {

// adapter_name, backend, device_type, driver, driver_info, adapter_limits,
// granted_limits, timestamp_query, subgroups, features, memory_budget.
void gpu_report_to_json(json::Writer& w, GpuInfo const& info);
json::Value gpu_report_to_value(GpuInfo const& info);

}  // namespace orbel::gpu
