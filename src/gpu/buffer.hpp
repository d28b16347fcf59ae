#pragma once
// GPU buffers: storage, uniform and vertex data, with create, grow,
// write-at-offset, buffer-to-buffer copy and blocking read-back.

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.hpp"
#include "core/try.hpp"
#include "gpu/context.hpp"
#include "gpu/fence.hpp"
#include "gpu/gl_object.hpp"

namespace orbel::gpu {

enum class BufferUsage : std::uint8_t { Storage, Uniform, Vertex };

class Buffer {
 public:
  // Exactly the contents' size, except that empty contents give 16 zero
  // bytes so that no binding is ever empty. LimitExceeded above the granted
  // largest buffer; a GL error (out of memory) fails the creation.
  static core::Result<Buffer> create(GpuThreadContext const& tc, BufferUsage usage,
                                     std::span<std::byte const> contents, std::string_view label);
  template <class T>
  static core::Result<Buffer> create_from(GpuThreadContext const& tc, BufferUsage usage, std::span<T const> values,
                                          std::string_view label) {
    static_assert(std::is_trivially_copyable_v<T>);
    return create(tc, usage, std::as_bytes(values), label);
  }
  // `size` zero bytes (16 when `size` is 0).
  static core::Result<Buffer> create_zeroed(GpuThreadContext const& tc, BufferUsage usage, std::uint64_t size,
                                            std::string_view label);

  Buffer(Buffer&& o) noexcept;
  Buffer& operator=(Buffer&& o) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // Makes the buffer at least `size` bytes, keeping its contents and zeroing
  // the new tail. The GL name changes; bindings made before must be redone.
  core::Status grow(GpuThreadContext const& tc, std::uint64_t size);
  // Writes `bytes` at `offset`; the range must lie inside the buffer.
  core::Status write(GpuThreadContext const& tc, std::uint64_t offset, std::span<std::byte const> bytes);

  // For a buffer received from another thread's context: waits (on the GPU)
  // for the sender's fence and makes the calling thread the owner.
  void take_over(GpuThreadContext const& tc, Fence const& sent);

  GLuint name() const { return name_; }
  std::uint64_t size() const { return size_; }
  BufferUsage usage() const { return usage_; }
  std::string const& label() const { return label_; }
  void check_thread() const { owner_.check_thread(); }

 private:
  Buffer() = default;
  void destroy();
  GLuint name_ = 0;
  std::uint64_t size_ = 0;
  BufferUsage usage_ = BufferUsage::Storage;
  std::string label_;
  GlOwner owner_;
};

// Copies `size` bytes; both ranges must lie inside their buffers.
core::Status copy_buffer(GpuThreadContext const& tc, Buffer const& src, std::uint64_t src_offset, Buffer& dst,
                         std::uint64_t dst_offset, std::uint64_t size);

// The first `n` bytes of the buffer, after all work submitted before has
// finished. `n` 0 returns at once without touching the GPU. The wait's
// failures are those of `wait_idle`; a GL error while reading fails with
// "GPU map: {}".
core::Result<std::vector<std::byte>> read_back(GpuThreadContext const& tc, Buffer const& buffer, std::uint64_t n);

template <class T>
core::Result<std::vector<T>> read_back_as(GpuThreadContext const& tc, Buffer const& buffer, std::uint64_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  ORBEL_TRY(std::uint64_t bytes, core::checked_array_bytes(count, sizeof(T), "GPU read-back"));
  ORBEL_TRY(std::vector<std::byte> raw, read_back(tc, buffer, bytes));
  std::vector<T> out(count);
  if (bytes != 0) std::memcpy(out.data(), raw.data(), bytes);
  return out;
}

}  // namespace orbel::gpu
