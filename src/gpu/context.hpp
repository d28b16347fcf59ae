#pragma once
// The process's one GPU: an EGL display, a root OpenGL 4.3 core context that
// anchors the share group, the description and limits (`GpuInfo`), the error
// sink and the submission lock. Clones share all of it; the root context is
// destroyed with the last clone.
//
// A GL context is current on one thread only, so each thread that calls GL
// first makes a `GpuThreadContext`: its own context in the root's share group
// (or, on the thread that owns it, the outside window context the GPU context
// was made for). Buffers, textures, programs and sync objects are shared
// across the group; framebuffers and vertex arrays are not.

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/error.hpp"
#include "gpu/budget.hpp"
#include "gpu/error_sink.hpp"
#include "gpu/info.hpp"

namespace orbel::gpu {

// What `create_gpu_context` builds on. The display is initialised by the
// call if it is not already. `share_context` is a context made outside the
// layer on that display (the window's); the root is made in its share group
// and the thread owning it adopts it with `GpuThreadContext::adopt`.
struct GpuInstance {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext share_context = EGL_NO_CONTEXT;
};

class GpuContext {
 public:
  struct Shared;

  GpuInfo const& info() const;
  GpuErrorSink& sink() const;
  // Guards no data: submitters take it shared around flush and fence,
  // `configure_surface` takes it exclusively.
  std::shared_mutex& submission_lock() const;
  EGLDisplay display() const;
  // The outside context given at creation, or EGL_NO_CONTEXT.
  EGLContext outside_context() const;
  EGLSurface surface() const;
  Shared const* shared() const { return s_.get(); }

 private:
  friend core::Result<GpuContext> create_gpu_context(GpuInstance, EGLSurface);
  friend class GpuThreadContext;
  explicit GpuContext(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  std::shared_ptr<Shared> s_;
};

// Makes the root context on the instance's display (in the outside context's
// share group when one is given), checks that it is OpenGL 4.3 core with
// enough vertex-stage storage blocks, reads the description and limits and
// computes the memory budget. Unsupported "no GPU adapter: {}" when the
// display or driver cannot serve, "request_device failed: {}" when no
// context can be made. Leaves the calling thread's current context as it was.
core::Result<GpuContext> create_gpu_context(GpuInstance instance, EGLSurface surface = EGL_NO_SURFACE);

// The address space the driver maps while it makes a context: its code, its
// compiler, and per hardware thread a worker's stack and allocator arena.
std::uint64_t driver_address_space();

// The private writable memory (what ulimit -d limits) the driver takes
// while it makes a context and renders: a fixed part and a part per
// rasterizer thread.
std::uint64_t driver_private_memory();

// What a run will have the driver hold beside its own start (render
// targets, instance buffers), admitted with it: the same limit holds both.
struct GpuWork {
  std::uint64_t bytes = 0;
  std::string what;   // "the render targets of a 1600×1200 picture at 2×2 samples"
  std::string lower;  // what the user may lower, "lower --width and --height"
};

// Whether the driver can start in this process and hold `work` beside.
// Under an address-space limit (ulimit -v) that leaves it less than
// driver_address_space(), or a data limit (ulimit -d) that leaves it less
// than driver_private_memory(), each with the work's bytes on top, a
// software driver fails inside (a crash, not an error), so every context is
// made only after this check: the window's before its window or context
// exists, the headless one in create_headless_gpu_context.
// AdmissionRefused in words, with what the driver and the work need, what
// the limit leaves, and what to lower.
core::Status admit_gpu_driver(GpuWork const& work = {});

// A context without window system: Mesa's surfaceless platform, else the
// first EGL device. Mesa's own variables (LIBGL_ALWAYS_SOFTWARE) choose the
// back-end. The display stays initialised for the rest of the process, since
// EGL displays are process-wide and other contexts may be using it.
// Admitted first with no work beside the driver's start.
core::Result<GpuContext> create_headless_gpu_context();
// The same, admitted first with `work` (admit_gpu_driver).
core::Result<GpuContext> create_headless_gpu_context_for(GpuWork const& work);

// Every thread context routes GL's debug output into the sink already, as GL
// has no default handling that stops on an error; kept for callers that
// install the handler explicitly at start-up. Idempotent.
void install_gpu_error_handler(GpuContext const& ctx);

// The lost text, after checking the calling thread's context of this GPU
// context for a reset when one is current.
std::optional<std::string> device_lost_message(GpuContext const& ctx);

// Runs the caller's surface work holding the submission lock exclusively.
void configure_surface(GpuContext const& ctx, std::function<void()> const& work);

// The fit check against the context's limits and budget.
inline core::Result<std::optional<std::string>> check_gpu_fit(GpuContext const& ctx, std::string_view label,
                                                              GpuFitRequest const& request) {
  return check_gpu_fit(ctx.info(), label, request);
}

// The text a GL reset status is stored as; none for GL_NO_ERROR.
std::optional<std::string> reset_status_message(GLenum status);

// One thread's GL context in the share group, current on the thread that made
// it for as long as it lives; the previous current context of the thread is
// restored at the end. Move-only; must end on the thread that made it.
class GpuThreadContext {
 public:
  // A new context in the root's share group, current on the calling thread.
  static core::Result<GpuThreadContext> make(GpuContext const& ctx);
  // Makes the outside context current on the calling thread (with the
  // context's surface, if any) and uses it; it is never destroyed here.
  static core::Result<GpuThreadContext> adopt(GpuContext const& ctx);

  GpuThreadContext(GpuThreadContext&& o) noexcept;
  GpuThreadContext& operator=(GpuThreadContext&&) = delete;
  GpuThreadContext(const GpuThreadContext&) = delete;
  GpuThreadContext& operator=(const GpuThreadContext&) = delete;
  ~GpuThreadContext();

  GpuContext const& context() const { return ctx_; }
  GpuInfo const& info() const { return ctx_.info(); }
  GpuErrorSink& sink() const { return ctx_.sink(); }
  EGLContext egl_context() const { return egl_; }
  bool adopted() const { return adopted_; }
  std::thread::id thread() const { return thread_; }

  // Checks this context for a GPU reset; records a loss in the sink and
  // returns its text when one happened.
  std::optional<std::string> check_reset() const;

 private:
  GpuThreadContext(GpuContext ctx) : ctx_(std::move(ctx)) {}
  core::Status start(EGLSurface surface);
  void release();

  GpuContext ctx_;
  EGLContext egl_ = EGL_NO_CONTEXT;
  bool adopted_ = false;
  bool active_ = false;
  GLuint vao_ = 0;
  std::thread::id thread_;
  EGLDisplay prev_display_ = EGL_NO_DISPLAY;
  EGLSurface prev_draw_ = EGL_NO_SURFACE;
  EGLSurface prev_read_ = EGL_NO_SURFACE;
  EGLContext prev_context_ = EGL_NO_CONTEXT;
  GpuThreadContext const* prev_thread_context_ = nullptr;
};

// The thread context current on the calling thread, or null.
GpuThreadContext const* current_thread_context();

}  // namespace orbel::gpu
