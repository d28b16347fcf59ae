#pragma once
// GL programs built from GLSL: render programs (vertex and fragment stages)
// and compute kernels with the workgroup size their source declares.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "gpu/context.hpp"
#include "gpu/gl_object.hpp"

namespace orbel::gpu {

class ComputeKernel;

// A linked program; shared by the group, deleted with the object.
class Program {
 public:
  Program(Program&& o) noexcept;
  Program& operator=(Program&& o) noexcept;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  GLuint name() const { return name_; }
  std::string const& label() const { return label_; }
  void check_thread() const { owner_.check_thread(); }

 private:
  friend core::Result<Program> create_render_program(GpuThreadContext const&, std::string_view, std::string_view,
                                                     std::string_view);
  friend class ComputeKernel;
  friend core::Result<ComputeKernel> create_compute_kernel(GpuThreadContext const&, std::string_view,
                                                           std::string_view);
  Program() = default;
  GLuint name_ = 0;
  std::string label_;
  GlOwner owner_;
};

class ComputeKernel {
 public:
  Program const& program() const { return program_; }
  std::string const& label() const { return program_.label(); }
  // The workgroup size the source declares (x, y, z).
  std::array<std::uint32_t, 3> workgroup_size() const { return size_; }

 private:
  friend core::Result<ComputeKernel> create_compute_kernel(GpuThreadContext const&, std::string_view,
                                                           std::string_view);
  explicit ComputeKernel(Program p) : program_(std::move(p)) {}
  Program program_;
  std::array<std::uint32_t, 3> size_{1, 1, 1};
};

// Compiles and links; a stage that does not compile or a program that does
// not link fails with the driver's log.
core::Result<Program> create_render_program(GpuThreadContext const& tc, std::string_view label,
                                            std::string_view vertex_glsl, std::string_view fragment_glsl);
// As above for a compute stage labelled with its entry point; one that does
// not compile or link fails with "GPU kernel `{label}` did not compile: {log}".
// LimitExceeded when the declared workgroup
// holds more invocations, or a wider x size, than the device grants.
core::Result<ComputeKernel> create_compute_kernel(GpuThreadContext const& tc, std::string_view label,
                                                  std::string_view compute_glsl);

}  // namespace orbel::gpu
