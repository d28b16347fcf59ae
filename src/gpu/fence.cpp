#include "gpu/fence.hpp"

#include <mutex>
#include <optional>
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

namespace {

// The lost text of the context as an error: a loss recorded in the sink (by
// the reset check here or by whoever noticed it first) ends the wait.
std::optional<core::CoreError> lost_error(GpuThreadContext const& tc) {
  tc.check_reset();
  if (auto lost = tc.sink().lost())
    return core::CoreError::message(fmt::format("GPU device lost (Unknown): {}", *lost));
  return std::nullopt;
}

}  // namespace

core::Status Fence::wait_host(GpuThreadContext const& tc) const {
  if (auto lost = lost_error(tc)) return std::unexpected(std::move(*lost));
  if (!sync_) return std::unexpected(core::CoreError::message("GPU poll: the fence could not be created"));
  // Bounded waits, so that a device that stops answering is noticed through
  // its lost state instead of blocking the thread forever.
  constexpr GLuint64 kStepNs = 100'000'000;
  GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
  while (true) {
    GLenum const r = glClientWaitSync(sync_, flags, kStepNs);
    flags = 0;
    if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) break;
    if (auto lost = lost_error(tc)) return std::unexpected(std::move(*lost));
    if (r == GL_WAIT_FAILED) return std::unexpected(core::CoreError::message("GPU poll: the fence wait failed"));
  }
  if (auto lost = lost_error(tc)) return std::unexpected(std::move(*lost));
  return {};
}

void submit(GpuThreadContext const& tc) {
  std::shared_lock lock(tc.context().submission_lock());
  glFlush();
}

core::Status wait_idle(GpuThreadContext const& tc) { return Fence::insert(tc).wait_host(tc); }

}  // namespace orbel::gpu
