#include "gpu/fence.hpp"

#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

namespace orbel::gpu {

Fence Fence::insert(GpuThreadContext const& tc) {
  std::shared_lock lock(tc.context().submission_lock());
  GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  return Fence(sync);
}

Fence& Fence::operator=(Fence&& o) noexcept {
  if (this != &o) {
    if (sync_) glDeleteSync(sync_);
    sync_ = o.sync_;
    o.sync_ = nullptr;
  }
  return *this;
}

Fence::~Fence() {
  if (sync_) glDeleteSync(sync_);
}

void Fence::wait_gpu(GpuThreadContext const& /*tc*/) const {
  if (sync_) glWaitSync(sync_, 0, GL_TIMEOUT_IGNORED);
}

core::Status Fence::wait_host(GpuThreadContext const& tc) const {
  if (!sync_) return std::unexpected(core::CoreError::message("GPU poll: the fence could not be created"));
  // GL allows no unlimited client wait; wait a second at a time instead.
  constexpr GLuint64 kStepNs = 1'000'000'000;
  GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
  while (true) {
    GLenum const r = glClientWaitSync(sync_, flags, kStepNs);
    flags = 0;
    if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) break;
    if (r == GL_WAIT_FAILED) {
      if (auto lost = tc.check_reset())
        return std::unexpected(core::CoreError::message(fmt::format("GPU poll: GPU device lost: {}", *lost)));
      return std::unexpected(core::CoreError::message("GPU poll: the fence wait failed"));
    }
    if (auto lost = tc.check_reset())
      return std::unexpected(core::CoreError::message(fmt::format("GPU poll: GPU device lost: {}", *lost)));
  }
  if (auto lost = tc.check_reset())
    return std::unexpected(core::CoreError::message(fmt::format("GPU poll: GPU device lost: {}", *lost)));
  return {};
}

void submit(GpuThreadContext const& tc) {
  std::shared_lock lock(tc.context().submission_lock());
  glFlush();
}

core::Status wait_idle(GpuThreadContext const& tc) { return Fence::insert(tc).wait_host(tc); }

}  // namespace orbel::gpu
