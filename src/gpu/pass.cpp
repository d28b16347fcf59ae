/*
 * Issues render pass work straight to GL on the calling thread's context. `begin` checks the
 * loads, resets shared GL state and clears, then the setters and `draw` change that same global
 * state until `finish` unbinds the program and framebuffer. A pass keeps pointers to the context
 * and the target, so both must outlive it. Rectangles go through `to_gl_rect`, which needs the
 * target's height, and GL errors come out of the pass's watch in `draw` and `finish`.
 */
#include "gpu/pass.hpp"

#include <atomic>

#include <fmt/format.h>

#include "core/try.hpp"

namespace orbel::gpu {

namespace {

// `integer` picks the GL call that `draw` uses to describe the attribute; `normalized` is read
// only when `integer` is false.
struct AttribFormat {
  GLint components;
  GLenum type;
  bool integer;
  bool normalized;
};

// The Uint formats reach the shader as unsigned integers, while Unorm8x4 scales each byte to 0..1,
// so 255 arrives as 1.0. The last return covers a value outside the enum.
AttribFormat attrib_format(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return {1, GL_FLOAT, false, false};
    case VertexFormat::Float32x2: return {2, GL_FLOAT, false, false};
    case VertexFormat::Float32x3: return {3, GL_FLOAT, false, false};
    case VertexFormat::Float32x4: return {4, GL_FLOAT, false, false};
    case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, true, false};
    case VertexFormat::Uint32x2: return {2, GL_UNSIGNED_INT, true, false};
    case VertexFormat::Uint32x4: return {4, GL_UNSIGNED_INT, true, false};
    case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, false, true};
  }
  return {4, GL_FLOAT, false, false};
}

GLenum gl_topology(Topology t) {
  switch (t) {
    case Topology::Triangles: return GL_TRIANGLES;
    case Topology::TriangleStrip: return GL_TRIANGLE_STRIP;
    case Topology::Lines: return GL_LINES;
    case Topology::LineStrip: return GL_LINE_STRIP;
    case Topology::Points: return GL_POINTS;
  }
  return GL_TRIANGLES;
}

// Relaxed order is enough because this is a plain count that publishes no other data between
// threads.
std::atomic<std::uint64_t> g_passes_begun{0};

}  // namespace

std::uint64_t render_passes_begun() { return g_passes_begun.load(std::memory_order_relaxed); }

// In a target 100 rows high, a rectangle with y 10 and height 20 gets the GL y 100 − 10 − 20 = 70.
// The subtraction is signed, so one reaching below the target gets a negative y instead of
// wrapping to a huge one.
PixelRect to_gl_rect(PixelRect const& r, std::uint32_t target_height) {
  return {r.x, static_cast<std::int32_t>(target_height) - r.y - static_cast<std::int32_t>(r.height), r.width,
          r.height};
}

core::Result<RenderPass> RenderPass::begin(GpuThreadContext const& tc, OffscreenTarget const& target,
                                           std::span<ColorLoad const> loads) {
  target.check_thread();
  // Checked before any GL state changes, so a refused pass leaves the context as it was and is not
  // counted.
  if (loads.size() != target.color_count())
    return std::unexpected(core::CoreError::validation(fmt::format(
        "a render pass gives {} colour loads for a target with {} attachments", loads.size(), target.color_count())));
  RenderPass pass(tc, target);
  g_passes_begun.fetch_add(1, std::memory_order_relaxed);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer());
  // Clears obey the scissor test and the colour mask, so settings left by earlier work could leave
  // parts of an attachment uncleared.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  for (std::size_t i = 0; i < loads.size(); ++i) {
    glDisablei(GL_BLEND, static_cast<GLuint>(i));
    // An empty load issues no GL call, which is what keeps the attachment's contents.
    if (loads[i]) glClearBufferfv(GL_COLOR, static_cast<GLint>(i), loads[i]->data());
  }
  pass.set_viewport({0, 0, target.width(), target.height()});
  return pass;
}

void RenderPass::set_viewport(PixelRect const& rect) {
  PixelRect const r = to_gl_rect(rect, target_->height());
  glViewport(r.x, r.y, static_cast<GLsizei>(r.width), static_cast<GLsizei>(r.height));
}

void RenderPass::set_scissor(std::optional<PixelRect> const& rect) {
  if (!rect) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  PixelRect const r = to_gl_rect(*rect, target_->height());
  glEnable(GL_SCISSOR_TEST);
  glScissor(r.x, r.y, static_cast<GLsizei>(r.width), static_cast<GLsizei>(r.height));
}

// The state applies to the draws that follow, on this attachment only; the others keep theirs.
core::Status RenderPass::set_blend(std::uint32_t attachment, BlendState state) {
  if (attachment >= target_->color_count())
    return std::unexpected(core::CoreError::validation(
        fmt::format("blend state for attachment {} of a target with {}", attachment, target_->color_count())));
  GLuint const i = attachment;
  if (state == BlendState::Replace) {
    glDisablei(GL_BLEND, i);
    return {};
  }
  glEnablei(GL_BLEND, i);
  glBlendEquationi(i, GL_FUNC_ADD);
  switch (state) {
    // Alpha has its own source factor of one so that coverage accumulates: 0.5 over 0.5 gives 0.5
    // + 0.5 · 0.5 = 0.75, where the colour factor would give 0.5.
    case BlendState::Alpha: glBlendFuncSeparatei(i, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    case BlendState::PremultipliedAlpha: glBlendFunci(i, GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    case BlendState::Additive: glBlendFunci(i, GL_ONE, GL_ONE); break;
    case BlendState::Replace: break;
  }
  return {};
}

// Sets up the whole vertex input anew for each call, since GL keeps it between draws. An early
// error return leaves this setup partly changed but draws nothing.
core::Status RenderPass::draw(DrawCall const& call) {
  if (!call.program) return std::unexpected(core::CoreError::validation("a draw without a program"));
  call.program->check_thread();
  glUseProgram(call.program->name());
  if (call.bindings) ORBEL_TRY_VOID(call.bindings->bind(*tc_));
  GLint max_attribs = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &max_attribs);
  std::vector<bool> used(static_cast<std::size_t>(std::max(max_attribs, 0)), false);
  for (std::size_t b = 0; b < call.vertex_buffers.size(); ++b) {
    VertexBufferLayout const& layout = call.vertex_buffers[b];
    if (!layout.buffer) return std::unexpected(core::CoreError::validation("a vertex buffer binding without a buffer"));
    layout.buffer->check_thread();
    auto const binding = static_cast<GLuint>(b);
    glBindVertexBuffer(binding, layout.buffer->name(), 0, static_cast<GLsizei>(layout.stride));
    // Set in both cases, because the binding index may still carry the divisor of an earlier draw.
    glVertexBindingDivisor(binding, layout.per_instance ? 1 : 0);
    for (VertexAttribute const& a : layout.attributes) {
      // Also guards the write to `used` below, which has one entry per location.
      if (a.location >= used.size())
        return std::unexpected(core::CoreError::limit(
            fmt::format("vertex attribute location {} is beyond the {} this GPU has", a.location, used.size())));
      AttribFormat const f = attrib_format(a.format);
      if (f.integer)
        glVertexAttribIFormat(a.location, f.components, f.type, a.offset);
      else
        glVertexAttribFormat(a.location, f.components, f.type, f.normalized ? GL_TRUE : GL_FALSE, a.offset);
      glVertexAttribBinding(a.location, binding);
      glEnableVertexAttribArray(a.location);
      used[a.location] = true;
    }
  }
  // Arrays enabled by an earlier draw stay enabled and would still be fetched from their old
  // buffers, so locations this draw does not feed are switched off.
  for (std::size_t loc = 0; loc < used.size(); ++loc)
    if (!used[loc]) glDisableVertexAttribArray(static_cast<GLuint>(loc));
  // `first_instance` shifts the per-instance attributes only; `gl_InstanceID` in the shader still
  // starts at 0.
  glDrawArraysInstancedBaseInstance(gl_topology(call.topology), static_cast<GLint>(call.first_vertex),
                                    static_cast<GLsizei>(call.vertex_count), static_cast<GLsizei>(call.instance_count),
                                    call.first_instance);
  return watch_.check(fmt::format("drawing with \"{}\"", call.program->label()));
}

// The check comes after the unbinding and so covers it too. Viewport, scissor and blend state are
// left as the pass set them.
core::Status RenderPass::finish() {
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  return watch_.check("a render pass");
}

}  // namespace orbel::gpu
