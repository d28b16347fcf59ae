/*
 * Derives the description and the rules of a GPU from what its driver reports: a device kind from
 * name strings, capped limits, and a pass or fail on the required capabilities. The functions
 * share no state and work on their arguments alone.
 */
#include "gpu/info.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace orbel::gpu {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string_view device_type_name(GpuDeviceType type) {
  switch (type) {
    case GpuDeviceType::Other: return "Other";
    case GpuDeviceType::IntegratedGpu: return "IntegratedGpu";
    case GpuDeviceType::DiscreteGpu: return "DiscreteGpu";
    case GpuDeviceType::VirtualGpu: return "VirtualGpu";
    case GpuDeviceType::Cpu: return "Cpu";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "Other";
}

GpuDeviceType device_type_from_gl(std::string_view renderer, std::string_view vendor) {
  std::string const r = lower(renderer);
  std::string const v = lower(vendor);
  auto has = [&](std::string_view word) {
    return r.find(word) != std::string::npos || v.find(word) != std::string::npos;
  };
  // The software renderers are tested first and in the renderer string alone, so a vendor string
  // cannot override them. The later tests look in both strings, and Intel wins if both names
  // occur.
  if (r.find("llvmpipe") != std::string::npos || r.find("softpipe") != std::string::npos ||
      r.find("swrast") != std::string::npos)
    return GpuDeviceType::Cpu;
  if (has("intel")) return GpuDeviceType::IntegratedGpu;
  if (has("nvidia")) return GpuDeviceType::DiscreteGpu;
  return GpuDeviceType::Other;
}

GpuLimitsSummary granted_limits(GpuLimitsSummary const& a) {
  // Starting from a copy passes the uncapped entries through unchanged. The caps can only lower a
  // value: a texture limit of 32768 becomes 16384, while 8192 stays 8192.
  GpuLimitsSummary g = a;
  g.max_texture_dimension_2d = std::min<std::uint32_t>(a.max_texture_dimension_2d, 16384);
  g.max_storage_buffers_per_shader_stage = std::min<std::uint32_t>(a.max_storage_buffers_per_shader_stage, 16);
  g.max_storage_buffer_binding_size = std::min<std::uint64_t>(a.max_storage_buffer_binding_size, 1ull << 30);
  g.max_buffer_size = std::min<std::uint64_t>(a.max_buffer_size, 1ull << 31);
  g.max_compute_workgroup_storage_size = std::min<std::uint32_t>(a.max_compute_workgroup_storage_size, 32768);
  g.max_compute_invocations_per_workgroup = std::min<std::uint32_t>(a.max_compute_invocations_per_workgroup, 256);
  g.max_compute_workgroup_size_x = std::min<std::uint32_t>(a.max_compute_workgroup_size_x, 256);
  return g;
}

core::Status check_gl_capabilities(GlCapabilities const& caps) {
  // The minor version counts only for major 4, so 4.3 and 5.0 pass while 4.2 fails.
  bool const version_ok = caps.major > 4 || (caps.major == 4 && caps.minor >= 3);
  if (!version_ok || !caps.core_profile)
    return std::unexpected(core::CoreError::unsupported(fmt::format(
        "no GPU adapter: OpenGL 4.3 core profile with compute shaders is required, the driver offers {}.{}{}",
        caps.major, caps.minor, caps.core_profile ? " core" : "")));
  if (caps.vertex_storage_blocks < kRequiredVertexStorageBlocks)
    return std::unexpected(core::CoreError::unsupported(fmt::format(
        "no GPU adapter: {} vertex-stage storage blocks are required, the driver offers {}",
        kRequiredVertexStorageBlocks, caps.vertex_storage_blocks)));
  return {};
}

}  // namespace orbel::gpu
