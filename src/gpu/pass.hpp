#pragma once
// Render passes into an offscreen target: clear or load on entry, viewport
// and scissor given with a top-left origin, a fixed set of blend states per
// attachment, and instanced draws from vertex buffers and bindings.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/context.hpp"
#include "gpu/error_sink.hpp"
#include "gpu/program.hpp"
#include "gpu/texture.hpp"

namespace orbel::gpu {

// GL's bottom-left-origin rectangle for a top-left-origin one in a target of
// `target_height` rows.
PixelRect to_gl_rect(PixelRect const& r, std::uint32_t target_height);

enum class BlendState : std::uint8_t {
  Replace,             // no blending
  Alpha,               // src·a + dst·(1 − a)
  PremultipliedAlpha,  // src + dst·(1 − a)
  Additive,            // src + dst
};

// Clear to the colour, or keep what the attachment holds (none).
using ColorLoad = std::optional<std::array<float, 4>>;

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4, Uint32, Uint32x2, Uint32x4, Unorm8x4 };

struct VertexAttribute {
  std::uint32_t location = 0;
  VertexFormat format = VertexFormat::Float32x2;
  std::uint32_t offset = 0;
};

struct VertexBufferLayout {
  Buffer const* buffer = nullptr;
  std::uint32_t stride = 0;
  bool per_instance = false;  // advances once per instance, else per vertex
  std::vector<VertexAttribute> attributes;
};

enum class Topology : std::uint8_t { Triangles, TriangleStrip, Lines, LineStrip, Points };

struct DrawCall {
  Program const* program = nullptr;
  BindingSet const* bindings = nullptr;  // may be null
  std::span<VertexBufferLayout const> vertex_buffers;
  Topology topology = Topology::Triangles;
  std::uint32_t vertex_count = 0;
  std::uint32_t instance_count = 1;
  std::uint32_t first_vertex = 0;
  std::uint32_t first_instance = 0;
};

// Render passes begun in this process so far: lets a caller see that work
// it asked to skip was not done.
std::uint64_t render_passes_begun();

// One pass on the calling thread's context. `finish` reports GL errors that
// happened while the pass was recorded.
class RenderPass {
 public:
  // One load per colour attachment of the target.
  static core::Result<RenderPass> begin(GpuThreadContext const& tc, OffscreenTarget const& target,
                                        std::span<ColorLoad const> loads);

  // The whole target until set otherwise.
  void set_viewport(PixelRect const& rect);
  // None switches the scissor test off.
  void set_scissor(std::optional<PixelRect> const& rect);
  // Replace on every attachment until set otherwise.
  core::Status set_blend(std::uint32_t attachment, BlendState state);
  core::Status draw(DrawCall const& call);
  core::Status finish();

 private:
  RenderPass(GpuThreadContext const& tc, OffscreenTarget const& target)
      : tc_(&tc), target_(&target), watch_(tc.sink()) {}
  GpuThreadContext const* tc_;
  OffscreenTarget const* target_;
  GpuErrorWatch watch_;
};

}  // namespace orbel::gpu
