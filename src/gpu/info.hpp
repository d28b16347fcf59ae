#pragma once
// What the process's GPU is and what it grants: the description a GPU report
// prints, the limits the layer enforces, and the memory budget.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace orbel::gpu {

enum class GpuDeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

// "Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu", "Cpu".
std::string_view device_type_name(GpuDeviceType type);

// GL does not say what kind of device it runs on, so the kind is read from
// the renderer and vendor strings: Mesa's software rasterisers are the CPU,
// Intel is integrated, NVIDIA discrete; everything else (AMD APUs and cards
// alike) is Other.
GpuDeviceType device_type_from_gl(std::string_view renderer, std::string_view vendor);

struct GpuMemoryBudget {
  std::uint64_t bytes = 0;
  std::string basis;
  // True when the number comes from the user setting or from the RAM size,
  // false when it is an assumed fixed size.
  bool known = false;
  bool operator==(const GpuMemoryBudget&) const = default;
};

struct GpuLimitsSummary {
  std::uint64_t max_buffer_size = 0;
  std::uint64_t max_storage_buffer_binding_size = 0;
  std::uint32_t max_storage_buffers_per_shader_stage = 0;
  std::uint32_t max_compute_workgroups_per_dimension = 0;
  std::uint32_t max_compute_invocations_per_workgroup = 0;
  std::uint32_t max_compute_workgroup_storage_size = 0;
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint32_t min_storage_buffer_offset_alignment = 0;
  std::uint32_t max_bind_groups = 0;
  // Not part of the printed summary: the largest x size a compute kernel may
  // declare for its workgroup.
  std::uint32_t max_compute_workgroup_size_x = 0;
  bool operator==(const GpuLimitsSummary&) const = default;
};

// The device's limits: the adapter's, with the entries that larger devices
// report capped so that every machine works within the same envelope.
GpuLimitsSummary granted_limits(GpuLimitsSummary const& adapter);

struct GpuInfo {
  std::string adapter_name;  // GL_RENDERER
  std::string backend;       // "Gl"
  GpuDeviceType device_type = GpuDeviceType::Other;
  std::string driver;       // GL_VENDOR
  std::string driver_info;  // GL_VERSION and the GLSL version
  std::vector<std::string> features;
  GpuMemoryBudget memory_budget;
  GpuLimitsSummary adapter_limits;
  GpuLimitsSummary granted_limits;
  bool timestamp_query = false;
  bool subgroups = false;
};

// The numbers the capability check needs, as queried from a context.
struct GlCapabilities {
  int major = 0;
  int minor = 0;
  bool core_profile = false;
  int vertex_storage_blocks = 0;
};

// The canvas's vertex stage reads this many storage blocks.
inline constexpr int kRequiredVertexStorageBlocks = 8;

// OK for a GL 4.3 (or later) core context with at least 8 vertex-stage
// storage blocks; otherwise Unsupported "no GPU adapter: {reason}".
core::Status check_gl_capabilities(GlCapabilities const& caps);

}  // namespace orbel::gpu
