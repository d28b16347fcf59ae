/*
 * Turns GLSL text into linked GL programs that are owned by move-only objects. Both create
 * functions go through `build`, which returns either a program name or the failing stage with its
 * log, and they word that failure for the caller. The name is then put into a `Program`, whose
 * destructor deletes it. Compute kernels are also measured against the granted device limits
 * before they are handed out.
 */
#include "gpu/program.hpp"

#include <expected>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/try.hpp"

namespace orbel::gpu {

namespace {

// A shader's or program's info log, without the trailing NUL and newlines.
template <class GetIv, class GetLog>
std::string info_log(GLuint object, GetIv get_iv, GetLog get_log) {
  // GL's length includes the trailing NUL and is 0 when there is no log. The buffer then still
  // holds one NUL, which the trimming removes, leaving an empty string.
  GLint length = 0;
  get_iv(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  get_log(object, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// Holds views only, so the label and source text must stay alive until `build` returns.
struct Stage {
  GLenum kind;
  std::string_view name;
  std::string_view source;
};

// Why a program could not be built: the stage that did not compile (none
// when linking failed) and the driver's log.
struct BuildFailure {
  std::string_view stage;
  std::string log;
};

// On success the caller owns the returned name. The shader objects are released on each path,
// since a linked program no longer needs them.
std::expected<GLuint, BuildFailure> build(std::string_view label, std::initializer_list<Stage> stages) {
  std::vector<GLuint> shaders;
  auto drop_shaders = [&] {
    for (GLuint s : shaders) glDeleteShader(s);
  };
  for (Stage const& st : stages) {
    GLuint s = glCreateShader(st.kind);
    shaders.push_back(s);
    char const* text = st.source.data();
    // The length is passed explicitly because a string view need not end in a NUL.
    auto const length = static_cast<GLint>(st.source.size());
    glShaderSource(s, 1, &text, &length);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
      // The log belongs to the shader object, so it is read before the shaders are deleted.
      std::string log = info_log(s, glGetShaderiv, glGetShaderInfoLog);
      drop_shaders();
      return std::unexpected(BuildFailure{st.name, std::move(log)});
    }
  }
  GLuint program = glCreateProgram();
  for (GLuint s : shaders) glAttachShader(program, s);
  glLinkProgram(program);
  // GL only marks an attached shader for deletion; detaching first lets `drop_shaders` free it at
  // once.
  for (GLuint s : shaders) glDetachShader(program, s);
  drop_shaders();
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = info_log(program, glGetProgramiv, glGetProgramInfoLog);
    glDeleteProgram(program);
    return std::unexpected(BuildFailure{{}, std::move(log)});
  }
  label_object(GL_PROGRAM, program, label);
  return program;
}

}  // namespace

// The source is left with name 0, which its destructor skips, so the program is deleted once.
Program::Program(Program&& o) noexcept
    : name_(std::exchange(o.name_, 0)), label_(std::move(o.label_)), owner_(o.owner_) {}

Program& Program::operator=(Program&& o) noexcept {
  // Without this test a self-move would delete the program the object is meant to keep.
  if (this != &o) {
    if (name_ != 0 && eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteProgram(name_);
    name_ = std::exchange(o.name_, 0);
    label_ = std::move(o.label_);
    owner_ = o.owner_;
  }
  return *this;
}

Program::~Program() {
  // GL calls need a current context, so with none on this thread the delete is skipped.
  if (name_ != 0 && eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteProgram(name_);
}

core::Result<Program> create_render_program(GpuThreadContext const& tc, std::string_view label,
                                            std::string_view vertex_glsl, std::string_view fragment_glsl) {
  auto built = build(label, {{GL_VERTEX_SHADER, "vertex", vertex_glsl}, {GL_FRAGMENT_SHADER, "fragment", fragment_glsl}});
  if (!built) {
    BuildFailure const& f = built.error();
    // An empty stage name is how `build` marks a link failure.
    return std::unexpected(core::CoreError::message(
        f.stage.empty() ? fmt::format("GPU program \"{}\" does not link: {}", label, f.log)
                        : fmt::format("GPU program \"{}\": the {} stage does not compile: {}", label, f.stage, f.log)));
  }
  GLuint const name = *built;
  Program p;
  p.name_ = name;
  p.label_ = std::string(label);
  p.owner_ = GlOwner(tc);
  return p;
}

core::Result<ComputeKernel> create_compute_kernel(GpuThreadContext const& tc, std::string_view label,
                                                  std::string_view compute_glsl) {
  // GL reports compile errors only to code that asks, so a kernel that does
  // not build is an error here, naming its entry point.
  auto built = build(label, {{GL_COMPUTE_SHADER, "compute", compute_glsl}});
  if (!built)
    return std::unexpected(
        core::CoreError::message(fmt::format("GPU kernel `{}` did not compile: {}", label, built.error().log)));
  GLuint const name = *built;
  // The `Program` takes the name before the limit check, so the error return below deletes the
  // kernel through its destructor.
  Program p;
  p.name_ = name;
  p.label_ = std::string(label);
  p.owner_ = GlOwner(tc);
  ComputeKernel k(std::move(p));
  // The ones remain if the query writes nothing.
  GLint size[3] = {1, 1, 1};
  glGetProgramiv(name, GL_COMPUTE_WORK_GROUP_SIZE, size);
  for (int i = 0; i < 3; ++i) k.size_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(std::max(size[i], 1));
  GpuLimitsSummary const& g = tc.info().granted_limits;
  // The product is taken in 64 bits: 1024 · 1024 · 4096 is 2^32, which would wrap to 0 in 32 bits
  // and pass the check.
  std::uint64_t const invocations = std::uint64_t{k.size_[0]} * k.size_[1] * k.size_[2];
  if (invocations > g.max_compute_invocations_per_workgroup || k.size_[0] > g.max_compute_workgroup_size_x)
    return std::unexpected(core::CoreError::limit(fmt::format(
        "compute kernel \"{}\" declares a workgroup of {}x{}x{}; this GPU allows {} invocations and an x size of {}",
        label, k.size_[0], k.size_[1], k.size_[2], g.max_compute_invocations_per_workgroup,
        g.max_compute_workgroup_size_x)));
  return k;
}

}  // namespace orbel::gpu
