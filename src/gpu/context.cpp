/*
 * Opens EGL displays, creates the shared root context and gives threads their own GL contexts. A
 * headless start first checks that the process has room for the driver, then finds a display and
 * hands it to create_gpu_context, which makes the root current just long enough to read its
 * capabilities and limits. Threads then use GpuThreadContext::make, or adopt for a context made
 * outside, and both go through start. These contexts share one Shared record holding the info, the
 * error sink and the submission lock. Ending a thread context restores whatever was current before
 * it.
 */
#include "gpu/context.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <array>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/budget.hpp"
#include "core/numeric.hpp"
#include "core/log.hpp"
#include "core/try.hpp"

namespace orbel::gpu {

// The record behind a GpuContext. It owns the root, while the outside context and the surface are
// borrowed from the caller and not destroyed here. The sink and the lock are mutable so that they
// can be used through a const reference.
struct GpuContext::Shared {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = EGL_NO_CONFIG_KHR;
  EGLContext root = EGL_NO_CONTEXT;
  EGLContext outside = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  // The attribute list the root was made with; thread contexts must match its
  // reset strategy to share with it.
  std::vector<EGLint> attribs;
  GpuInfo info;
  mutable GpuErrorSink sink;
  mutable std::shared_mutex submission;

  // Also cleans up after a failed create_gpu_context: the root is stored here as soon as it
  // exists, so later error returns release it.
  ~Shared() {
    if (root != EGL_NO_CONTEXT) eglDestroyContext(display, root);
  }
};

GpuInfo const& GpuContext::info() const { return s_->info; }
GpuErrorSink& GpuContext::sink() const { return s_->sink; }
std::shared_mutex& GpuContext::submission_lock() const { return s_->submission; }
EGLDisplay GpuContext::display() const { return s_->display; }
EGLContext GpuContext::outside_context() const { return s_->outside; }
EGLSurface GpuContext::surface() const { return s_->surface; }

// A software driver runs one worker per hardware thread. Measured with the
// software driver: about 2.8 GiB mapped at the peak of a small render on 15
// threads.
std::uint64_t driver_address_space() {
  // hardware_concurrency may return 0 when the count is unknown, which counts as one thread. With
  // 8 threads the result is 512 + 8 * 144 = 1664 MiB.
  std::uint64_t const threads = std::max(1u, std::thread::hardware_concurrency());
  return 512 * (std::uint64_t{1} << 20) + threads * 144 * (std::uint64_t{1} << 20);
}

namespace {

// The software driver starts one rasterizer per processor this process may
// run on, or LP_NUM_THREADS of them.
std::uint64_t driver_threads() {
  // The variable counts only if the whole text is a number: "4" gives 4 and "0" is raised to 1,
  // while "4x" or an empty value falls through to the processor count.
  if (char const* v = std::getenv("LP_NUM_THREADS"); v && *v) {
    char* end = nullptr;
    unsigned long const n = std::strtoul(v, &end, 10);
    if (end && *end == '\0') return std::max<std::uint64_t>(1, n);
  }
  // The affinity mask respects pinning: a process allowed on 4 of 16 processors counts 4. The
  // hardware count serves only when the mask cannot be read.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string gib_text(std::uint64_t bytes) {
  return fmt::format("{:.2f} GiB", static_cast<double>(bytes) / static_cast<double>(core::kGiB));
}

}  // namespace

// Measured with Mesa's software driver through EGL, a 1600 x 1200 render:
// 97 MiB of private memory with one rasterizer, 171 MiB with 4, 348 MiB
// with 15 (the peak of VmData less the process's own before the context).
// The figure asked for is about a quarter above each.
std::uint64_t driver_private_memory() {
  // With 4 rasterizers this is 112 + 4 * 24 = 208 MiB.
  return 112 * (std::uint64_t{1} << 20) + driver_threads() * 24 * (std::uint64_t{1} << 20);
}

// Compares two needs with the room the process has left, address space first and then private
// memory, and refuses with a text that says which limit to raise. It makes no EGL call, so it can
// run before the driver is loaded.
core::Status admit_gpu_driver(GpuWork const& work) {
  // The run's own objects are counted beside the driver's start, against
  // the same room: both come out of one limit.
  auto const also = [&] {
    return work.bytes == 0 ? std::string()
                           : fmt::format(", and about {} more for {}", gib_text(work.bytes), work.what);
  };
  // Optional advice from the caller, added to the refusal; it is left out when empty.
  auto const lower = [&] { return work.lower.empty() ? std::string() : fmt::format(", {}", work.lower); };
  // Saturating keeps a huge work.bytes from wrapping to a small need that would pass.
  std::uint64_t const address_need = core::saturating_add(driver_address_space(), work.bytes);
  // When no headroom figure comes back, the test is skipped and the work admitted. A need exactly
  // equal to the room passes.
  if (auto const room = core::address_space_headroom_bytes(); room && *room < address_need)
    return std::unexpected(core::CoreError::admission(fmt::format(
        "the GPU driver needs about {} of address space to start{}; this process may map {} more under its "
        "address-space limit (ulimit -v){}",
        gib_text(driver_address_space()), also(), gib_text(*room),
        work.lower.empty() ? std::string() : fmt::format(". Raise that limit{}", lower()))));
  // Below this the driver fails inside: a freed block freed twice, or a
  // worker it cannot start.
  std::uint64_t const private_need = core::saturating_add(driver_private_memory(), work.bytes);
  if (auto const room = core::private_memory_headroom_bytes(); room && *room < private_need)
    return std::unexpected(core::CoreError::admission(fmt::format(
        "the GPU driver needs about {} of private memory to start with {} rasterizer threads{}; this process may "
        "take {} more under its data limit (ulimit -d). Raise that limit{}, or set LP_NUM_THREADS to fewer threads",
        gib_text(driver_private_memory()), driver_threads(), also(), gib_text(*room), lower())));
  return {};
}

namespace {

// The innermost thread context on this thread, or null. start sets it, the move constructor makes
// it follow the object, and release puts the previous one back.
thread_local GpuThreadContext const* t_current = nullptr;

// eglGetError resets the stored code when read, so callers read it once, right after the failing
// call, and pass the value here.
std::string egl_error_text(EGLint code) {
  switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return fmt::format("EGL error 0x{:x}", code);
  }
}

core::CoreError no_adapter(std::string_view reason) {
  return core::CoreError::unsupported(fmt::format("no GPU adapter: {}", reason));
}
core::CoreError request_failed(std::string_view reason) {
  return core::CoreError::unsupported(fmt::format("request_device failed: {}", reason));
}

// Attribute lists tried in order: robust with reset notification and debug
// output, debug output alone, then the bare 4.3 core request. A context must
// use the same reset strategy as the one it shares with, hence the fallbacks.
std::vector<std::vector<EGLint>> context_attribute_lists(EGLDisplay display) {
  std::vector<EGLint> const base = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 3,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
  EGLint major = 0;
  EGLint minor = 0;
  // On a display already initialized this only reports the version, which decides how the debug
  // and robustness attributes are spelled.
  eglInitialize(display, &major, &minor);
  bool const egl15 = major > 1 || (major == 1 && minor >= 5);
  std::vector<std::vector<EGLint>> lists;
  if (egl15) {
    std::vector<EGLint> robust = base;
    robust.insert(robust.end(), {EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE, EGL_CONTEXT_OPENGL_ROBUST_ACCESS, EGL_TRUE,
                                 EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY, EGL_LOSE_CONTEXT_ON_RESET});
    lists.push_back(robust);
    std::vector<EGLint> debug = base;
    debug.insert(debug.end(), {EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE});
    lists.push_back(debug);
  } else if (epoxy_has_egl_extension(display, "EGL_KHR_create_context")) {
    // EGL 1.4 names the same version and profile attributes; debug output
    // and robustness come as flags and an extension there.
    std::vector<EGLint> debug = base;
    debug.insert(debug.end(), {EGL_CONTEXT_FLAGS_KHR, EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR});
    if (epoxy_has_egl_extension(display, "EGL_EXT_create_context_robustness")) {
      // Built on top of the debug list but pushed before it, so the stronger request is tried
      // first.
      std::vector<EGLint> robust = debug;
      robust.insert(robust.end(), {EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT, EGL_TRUE,
                                   EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT, EGL_LOSE_CONTEXT_ON_RESET_EXT});
      lists.push_back(robust);
    }
    lists.push_back(debug);
  }
  lists.push_back(base);
  // The terminator is added last because the lists above are built by appending; one already in
  // base would hide what follows it.
  for (auto& l : lists) l.push_back(EGL_NONE);
  return lists;
}

// Tries `first` (when given) and then the usual lists; returns the context
// and the list that made it.
std::pair<EGLContext, std::vector<EGLint>> create_egl_context(EGLDisplay display, EGLConfig config,
                                                               EGLContext share, std::vector<EGLint> const* first,
                                                               EGLint& last_error) {
  // The bound API is per-thread state and decides what kind of context eglCreateContext makes.
  // Thread contexts are created on threads that may not have bound it yet.
  eglBindAPI(EGL_OPENGL_API);
  std::vector<std::vector<EGLint>> lists;
  // For a thread context this is the list that made the root, so the first attempt matches its
  // reset strategy.
  if (first) lists.push_back(*first);
  for (auto& l : context_attribute_lists(display)) lists.push_back(std::move(l));
  for (auto const& attribs : lists) {
    EGLContext c = eglCreateContext(display, config, share, attribs.data());
    // The returned list still ends in EGL_NONE, so it can be passed back as the first list later.
    if (c != EGL_NO_CONTEXT) return {c, attribs};
    // Overwritten by each failed attempt, so the caller reports the error of the last and plainest
    // request.
    last_error = eglGetError();
  }
  return {EGL_NO_CONTEXT, {}};
}

// Captures the calling thread's current context through its member initializers, so it must be
// constructed before eglMakeCurrent. Restoring is an explicit call, not done by a destructor,
// because start keeps the captured values for release.
struct SavedCurrent {
  EGLDisplay display = eglGetCurrentDisplay();
  EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface read = eglGetCurrentSurface(EGL_READ);
  EGLContext context = eglGetCurrentContext();
  void restore() const {
    if (context == EGL_NO_CONTEXT) {
      // With nothing current before, the saved display is EGL_NO_DISPLAY, so the display now
      // current is the one to release from.
      EGLDisplay d = eglGetCurrentDisplay();
      if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else {
      eglMakeCurrent(display, draw, read, context);
    }
  }
};

GLint get_int(GLenum name) {
  // A query that GL rejects leaves the variable alone, so an unknown name reads as 0.
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v;
}
GLint get_int_i(GLenum name, GLuint index) {
  GLint v = 0;
  glGetIntegeri_v(name, index, &v);
  return v;
}
// Limits are unsigned in the summary; a negative value would turn into a huge limit if cast
// directly.
std::uint32_t as_u32(GLint v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; }

GlCapabilities query_capabilities() {
  GlCapabilities caps;
  caps.major = get_int(GL_MAJOR_VERSION);
  caps.minor = get_int(GL_MINOR_VERSION);
  caps.core_profile = (get_int(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
  // The query exists only from 4.3 on; an older context leaves it at 0.
  bool const has_ssbo = caps.major > 4 || (caps.major == 4 && caps.minor >= 3);
  caps.vertex_storage_blocks = has_ssbo ? get_int(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS) : 0;
  return caps;
}

std::string gl_string(GLenum name) {
  // glGetString returns null on an error, and building a std::string from null is undefined.
  auto const* s = reinterpret_cast<char const*>(glGetString(name));
  return s ? std::string(s) : std::string();
}

GpuLimitsSummary query_limits() {
  GpuLimitsSummary l;
  // GL has no query for the largest buffer; 2 GiB is what every driver takes.
  l.max_buffer_size = 1ull << 31;
  // Read as 64 bits because a driver may report a block size beyond the range of GLint.
  GLint64 block = 0;
  glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &block);
  l.max_storage_buffer_binding_size = block > 0 ? static_cast<std::uint64_t>(block) : 0;
  // One figure stands for the vertex, fragment and compute stages, so it has to be the smallest of
  // the three. With 16, 16 and 8 the result is 8.
  l.max_storage_buffers_per_shader_stage =
      as_u32(std::min({get_int(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS), get_int(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS),
                       get_int(GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS)}));
  // Dispatches use x and y only.
  l.max_compute_workgroups_per_dimension =
      as_u32(std::min(get_int_i(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0), get_int_i(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 1)));
  l.max_compute_invocations_per_workgroup = as_u32(get_int(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS));
  l.max_compute_workgroup_storage_size = as_u32(get_int(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE));
  l.max_texture_dimension_2d = as_u32(get_int(GL_MAX_TEXTURE_SIZE));
  l.min_storage_buffer_offset_alignment = as_u32(get_int(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT));
  // GL has no bind groups to query, so this is a fixed figure.
  l.max_bind_groups = 4;
  l.max_compute_workgroup_size_x = as_u32(get_int_i(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 0));
  return l;
}

// Sends GL errors to the sink passed as the user pointer and logs other messages at debug level,
// except notifications. GL does not own that pointer, so the sink has to outlive the callback's
// registration. A negative length means that the text ends at its null character.
void GLAPIENTRY on_debug_message(GLenum /*source*/, GLenum type, GLuint /*id*/, GLenum severity, GLsizei length,
                                 GLchar const* message, void const* user) {
  std::string_view const text =
      length >= 0 ? std::string_view(message, static_cast<std::size_t>(length)) : std::string_view(message);
  auto* sink = static_cast<GpuErrorSink*>(const_cast<void*>(user));
  if (type == GL_DEBUG_TYPE_ERROR) {
    sink->record_error(gpu_error_text(text));
    return;
  }
  if (severity != GL_DEBUG_SEVERITY_NOTIFICATION) core::log_debug(kGpuLogTarget, "GL: {}", text);
}

// Synchronous, so that an error is in the sink when the call that caused it
// returns and operations can compare the error count around their work.
void enable_debug_output(GpuErrorSink& sink) {
  // Debug state belongs to the context that is current, so each thread context has to switch it on
  // for itself, after being made current.
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(on_debug_message, &sink);
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
}

bool can_query_reset() {
  // The reset query is core from GL 4.5 and comes from either extension before that.
  return epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_KHR_robustness") ||
         epoxy_has_gl_extension("GL_ARB_robustness");
}

GLenum reset_status() {
  // Picks the entry point that the context offers. Without one it answers GL_NO_ERROR, which
  // reset_status_message reads as no reset.
  if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_KHR_robustness")) return glGetGraphicsResetStatus();
  if (epoxy_has_gl_extension("GL_ARB_robustness")) return glGetGraphicsResetStatusARB();
  return GL_NO_ERROR;
}

// Finds the config an outside context was made with, so that the root can be created with the same
// one and share with it.
EGLConfig config_of(EGLDisplay display, EGLContext context) {
  EGLint id = 0;
  // A context created without a config reports id 0, so the root is then made without one too.
  if (!eglQueryContext(display, context, EGL_CONFIG_ID, &id) || id == 0) return EGL_NO_CONFIG_KHR;
  // When a config id is given, eglChooseConfig ignores other attributes, so at most one config can
  // match.
  EGLint const attribs[] = {EGL_CONFIG_ID, id, EGL_NONE};
  EGLConfig config = EGL_NO_CONFIG_KHR;
  EGLint n = 0;
  if (!eglChooseConfig(display, attribs, &config, 1, &n) || n < 1) return EGL_NO_CONFIG_KHR;
  return config;
}

core::Result<EGLConfig> headless_config(EGLDisplay display) {
  // With either extension a context needs no config, which suits rendering without a surface.
  // Otherwise the first config that supports desktop OpenGL and pbuffers is taken.
  if (epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") ||
      epoxy_has_egl_extension(display, "EGL_MESA_configless_context"))
    return EGL_NO_CONFIG_KHR;
  EGLint const attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = EGL_NO_CONFIG_KHR;
  EGLint n = 0;
  if (!eglChooseConfig(display, attribs, &config, 1, &n) || n < 1)
    return std::unexpected(no_adapter("the EGL display offers no OpenGL configuration"));
  return config;
}

}  // namespace

std::optional<std::string> reset_status_message(GLenum status) {
  switch (status) {
    case GL_NO_ERROR: return std::nullopt;
    case GL_GUILTY_CONTEXT_RESET: return "guilty context reset (this context caused the GPU reset)";
    case GL_INNOCENT_CONTEXT_RESET: return "innocent context reset (another context caused the GPU reset)";
    // A status code not listed here still counts as a loss; only GL_NO_ERROR gives no message.
    default: return "unknown context reset (the GPU was reset for an unknown cause)";
  }
}

// Creates the root context, reads what the GPU offers while the root is briefly current, and packs
// the result into a Shared record. The caller's own current context is put back on the failure
// paths as well as on success. The display is borrowed and is not terminated here.
core::Result<GpuContext> create_gpu_context(GpuInstance instance, EGLSurface surface) {
  if (instance.display == EGL_NO_DISPLAY) return std::unexpected(no_adapter("no EGL display"));
  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(instance.display, &major, &minor))
    return std::unexpected(no_adapter(fmt::format("eglInitialize: {}", egl_error_text(eglGetError()))));
  if (!eglBindAPI(EGL_OPENGL_API))
    return std::unexpected(no_adapter("the EGL display does not offer desktop OpenGL"));
  // Needed because the root, and the contexts that make creates, are made current with no surface.
  if (!epoxy_has_egl_extension(instance.display, "EGL_KHR_surfaceless_context"))
    return std::unexpected(no_adapter("the EGL display lacks EGL_KHR_surfaceless_context"));

  auto shared = std::make_shared<GpuContext::Shared>();
  shared->display = instance.display;
  shared->outside = instance.share_context;
  shared->surface = surface;
  // An outside context dictates the config; without one, any config fit for headless work will do.
  if (instance.share_context != EGL_NO_CONTEXT) {
    shared->config = config_of(instance.display, instance.share_context);
  } else {
    auto config = headless_config(instance.display);
    if (!config) return std::unexpected(config.error());
    shared->config = *config;
  }

  EGLint egl_error = EGL_SUCCESS;
  auto [root, attribs] =
      create_egl_context(instance.display, shared->config, instance.share_context, nullptr, egl_error);
  if (root == EGL_NO_CONTEXT)
    return std::unexpected(request_failed(fmt::format("eglCreateContext for OpenGL 4.3 core: {}",
                                                      egl_error_text(egl_error))));
  // Stored at once so that the returns below leave the root to Shared's destructor.
  shared->root = root;
  shared->attribs = std::move(attribs);

  SavedCurrent const saved;
  if (!eglMakeCurrent(instance.display, EGL_NO_SURFACE, EGL_NO_SURFACE, root)) {
    // Read before restoring, since restore makes EGL calls that would replace the code.
    EGLint const err = eglGetError();
    saved.restore();
    return std::unexpected(request_failed(fmt::format("eglMakeCurrent: {}", egl_error_text(err))));
  }
  GlCapabilities const caps = query_capabilities();
  // Checked before query_limits, whose storage and compute queries exist only from GL 4.3 on.
  if (auto ok = check_gl_capabilities(caps); !ok) {
    saved.restore();
    return std::unexpected(ok.error());
  }
  GpuInfo& info = shared->info;
  info.adapter_name = gl_string(GL_RENDERER);
  info.driver = gl_string(GL_VENDOR);
  info.driver_info = fmt::format("{} (GLSL {})", gl_string(GL_VERSION), gl_string(GL_SHADING_LANGUAGE_VERSION));
  info.backend = "Gl";
  info.device_type = device_type_from_gl(info.adapter_name, info.driver);
  info.adapter_limits = query_limits();
  // Buffer sizes and dispatch grids are checked against the granted limits, not against the raw
  // adapter limits.
  info.granted_limits = granted_limits(info.adapter_limits);
  // Timer queries and blendable float targets are core in 4.3.
  info.timestamp_query = true;
  info.subgroups = epoxy_has_gl_extension("GL_KHR_shader_subgroup");
  info.features = {"TIMESTAMP_QUERY", "FLOAT32_BLENDABLE"};
  if (info.subgroups) info.features.emplace_back("SUBGROUP");
  // What follows needs no GL, and the strings read above are already copied, so they do not depend
  // on the root staying current.
  saved.restore();

  // The description holds views into info's strings, which live in Shared and outlast the call. A
  // RAM figure of 0 is counted as 8 GiB.
  info.memory_budget = gpu_memory_budget({info.device_type, info.backend, info.adapter_name},
                                         core::physical_memory_bytes());
  core::log_info(kGpuLogTarget, "GPU memory budget: {} ({})", format_gpu_size(info.memory_budget.bytes),
                 info.memory_budget.basis);
  return GpuContext(std::move(shared));
}

core::Result<GpuContext> create_headless_gpu_context() { return create_headless_gpu_context_for({}); }

core::Result<GpuContext> create_headless_gpu_context_for(GpuWork const& work) {
  // Runs before any EGL call, because opening a display can already load the driver.
  ORBEL_TRY_VOID(admit_gpu_driver(work));
  std::vector<std::string> tried;
  // Asking with EGL_NO_DISPLAY queries client extensions, which tell what platforms exist before a
  // display does.
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    // The first display that initializes settles the choice: an error from create_gpu_context goes
    // to the caller and the device platform is not tried.
    if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return create_gpu_context({d, EGL_NO_CONTEXT});
    tried.push_back(fmt::format("surfaceless platform: {}", egl_error_text(eglGetError())));
  } else {
    tried.emplace_back("no surfaceless platform");
  }
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") &&
      epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device")) {
    std::array<EGLDeviceEXT, 16> devices{};
    EGLint n = 0;
    if (eglQueryDevicesEXT(static_cast<EGLint>(devices.size()), devices.data(), &n) && n > 0) {
      // Only the first device reported is tried.
      EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
      EGLint major = 0;
      EGLint minor = 0;
      if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return create_gpu_context({d, EGL_NO_CONTEXT});
      tried.push_back(fmt::format("EGL device: {}", egl_error_text(eglGetError())));
    } else {
      tried.emplace_back("no EGL device");
    }
  } else {
    tried.emplace_back("no EGL device enumeration");
  }
  // Joins the reason from each attempt, for example "no surfaceless platform; no EGL device
  // enumeration".
  return std::unexpected(no_adapter(fmt::format("no headless EGL display ({})", fmt::join(tried, "; "))));
}

void install_gpu_error_handler(GpuContext const& ctx) {
  // Debug output can be set up only on the current context, so nothing happens unless this
  // thread's current context belongs to ctx. Contexts sharing one GpuContext compare equal by
  // their Shared record.
  if (GpuThreadContext const* tc = current_thread_context(); tc && tc->context().shared() == ctx.shared())
    enable_debug_output(ctx.sink());
}

std::optional<std::string> device_lost_message(GpuContext const& ctx) {
  // Polling needs a current context of this group. The sink is read either way, so a loss recorded
  // by another thread is also found.
  if (GpuThreadContext const* tc = current_thread_context(); tc && tc->context().shared() == ctx.shared())
    tc->check_reset();
  return ctx.sink().lost();
}

void configure_surface(GpuContext const& ctx, std::function<void()> const& work) {
  // Takes the lock exclusively, while submit_commands holds it shared for its flush. The work
  // therefore runs with no flush in progress, and must not itself submit on this lock, which would
  // deadlock.
  std::unique_lock lock(ctx.submission_lock());
  work();
}

GpuThreadContext const* current_thread_context() { return t_current; }

// Creates a context sharing objects with the root and makes it current here, so it must be called
// on the thread that will use it.
core::Result<GpuThreadContext> GpuThreadContext::make(GpuContext const& ctx) {
  GpuContext::Shared const& s = *ctx.s_;
  EGLint egl_error = EGL_SUCCESS;
  auto [egl, attribs] = create_egl_context(s.display, s.config, s.root, &s.attribs, egl_error);
  if (egl == EGL_NO_CONTEXT)
    return std::unexpected(request_failed(fmt::format("eglCreateContext for a thread: {}", egl_error_text(egl_error))));
  GpuThreadContext tc(ctx);
  tc.egl_ = egl;
  // On failure start has already destroyed the EGL context and left the object inactive, so its
  // destructor has nothing to release.
  if (auto ok = tc.start(EGL_NO_SURFACE); !ok) return std::unexpected(ok.error());
  return tc;
}

core::Result<GpuThreadContext> GpuThreadContext::adopt(GpuContext const& ctx) {
  if (ctx.outside_context() == EGL_NO_CONTEXT)
    return std::unexpected(core::CoreError::message("this GPU context was not made for an outside context"));
  GpuThreadContext tc(ctx);
  tc.egl_ = ctx.outside_context();
  // Set before start, so that neither its failure path nor release destroys a context that belongs
  // to someone else.
  tc.adopted_ = true;
  if (auto ok = tc.start(ctx.surface()); !ok) return std::unexpected(ok.error());
  // The outside context was made by someone else; hold it to the same
  // requirements as the root.
  if (auto ok = check_gl_capabilities(query_capabilities()); !ok) return std::unexpected(ok.error());
  return tc;
}

// Makes the context current and records what was current before, for release to restore. The order
// matters: the debug callback and the vertex array need the new context current, and active_ is
// set only once there is something to undo.
core::Status GpuThreadContext::start(EGLSurface surface) {
  SavedCurrent const saved;
  prev_display_ = saved.display;
  prev_draw_ = saved.draw;
  prev_read_ = saved.read;
  prev_context_ = saved.context;
  thread_ = std::this_thread::get_id();
  if (!eglMakeCurrent(ctx_.display(), surface, surface, egl_)) {
    EGLint const err = eglGetError();
    if (!adopted_) eglDestroyContext(ctx_.display(), egl_);
    egl_ = EGL_NO_CONTEXT;
    return std::unexpected(request_failed(fmt::format("eglMakeCurrent: {}", egl_error_text(err))));
  }
  active_ = true;
  // Links to the context it covers, so nested contexts form a stack on the thread.
  prev_thread_context_ = t_current;
  t_current = this;
  enable_debug_output(ctx_.sink());
  // The core profile draws nothing without a vertex array bound; vertex
  // arrays are per context, so each thread context keeps its own.
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  return {};
}

GpuThreadContext::GpuThreadContext(GpuThreadContext&& o) noexcept
    : ctx_(o.ctx_),
      egl_(o.egl_),
      adopted_(o.adopted_),
      active_(o.active_),
      vao_(o.vao_),
      thread_(o.thread_),
      prev_display_(o.prev_display_),
      prev_draw_(o.prev_draw_),
      prev_read_(o.prev_read_),
      prev_context_(o.prev_context_),
      prev_thread_context_(o.prev_thread_context_) {
  // start stored the address of the object it ran on. When make or adopt returns by move, the
  // pointer has to follow, or it would refer to a destroyed local.
  if (t_current == &o) t_current = this;
  // An inactive source does nothing in release, so the EGL context is released once, by the new
  // object.
  o.active_ = false;
  o.egl_ = EGL_NO_CONTEXT;
}

GpuThreadContext::~GpuThreadContext() { release(); }

// Undoes start, and does nothing on a second call or after a move. It works on the calling
// thread's current context, so it belongs on the thread that started it, with nested contexts
// ending in reverse order.
void GpuThreadContext::release() {
  if (!active_) return;
  active_ = false;
  // Has to precede the switch below, since vertex arrays are not shared and the name means
  // something only in this context.
  if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
  // The outside context lives on after us; our sink must not be called from
  // it once this context is gone.
  if (adopted_) glDebugMessageCallback(nullptr, nullptr);
  if (t_current == this) t_current = prev_thread_context_;
  if (prev_context_ != EGL_NO_CONTEXT)
    eglMakeCurrent(prev_display_, prev_draw_, prev_read_, prev_context_);
  else
    eglMakeCurrent(ctx_.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  // Done after the switch, because EGL puts off destroying a context that is still current.
  if (!adopted_) eglDestroyContext(ctx_.display(), egl_);
  egl_ = EGL_NO_CONTEXT;
}

std::optional<std::string> GpuThreadContext::check_reset() const {
  if (!active_ || !can_query_reset()) return std::nullopt;
  auto message = reset_status_message(reset_status());
  // The sink is shared, so recording the loss here lets device_lost_message report it on other
  // threads too.
  if (message) ctx_.sink().record_loss(GpuLossReason::Unknown, *message);
  return message;
}

}  // namespace orbel::gpu
