#pragma once
// A GL sync object: the point after the commands issued so far. Used for
// device waits and to hand a buffer or texture to another thread's context of
// the share group, whose commands must not start before the sender's finish.

#include <epoxy/gl.h>

#include "core/error.hpp"
#include "gpu/context.hpp"

namespace orbel::gpu {

class Fence {
 public:
  // Inserts the fence and flushes, holding the submission lock shared, so
  // that other contexts can wait on it.
  static Fence insert(GpuThreadContext const& tc);

  Fence(Fence&& o) noexcept : sync_(o.sync_) { o.sync_ = nullptr; }
  Fence& operator=(Fence&& o) noexcept;
  Fence(const Fence&) = delete;
  Fence& operator=(const Fence&) = delete;
  ~Fence();

  // The calling thread's context waits on the GPU (the host goes on).
  void wait_gpu(GpuThreadContext const& tc) const;
  // The host waits until the fence has passed, in steps of 100 ms between
  // which it checks the context's lost state. Fails with "GPU poll: {}" when
  // the wait fails, and with "GPU device lost (Unknown): {}" when the context
  // is lost (before or during the wait).
  core::Status wait_host(GpuThreadContext const& tc) const;

 private:
  explicit Fence(GLsync sync) : sync_(sync) {}
  GLsync sync_ = nullptr;
};

// Flushes the calling thread's commands holding the submission lock shared.
void submit(GpuThreadContext const& tc);
// Waits until all work the calling thread's context submitted has finished.
core::Status wait_idle(GpuThreadContext const& tc);

}  // namespace orbel::gpu
