/*
 * Creates, grows, writes, copies and reads back GL buffers, with sizes and ranges checked on the
 * host before GL sees them. Both create functions go through check_size and allocate, and a Buffer
 * takes the GL name only once allocation has succeeded. Later operations first check that the
 * calling thread owns the buffer, then bind it to the copy targets, do the work under an error
 * watch and unbind. Using the copy targets leaves the bindings that draws and dispatches depend on
 * untouched. A Buffer is move-only and deletes its name when destroyed.
 */
#include "gpu/buffer.hpp"

#include <utility>

#include <fmt/format.h>

namespace orbel::gpu {

namespace {

constexpr std::uint64_t kEmptyBufferBytes = 16;

GLenum usage_hint(BufferUsage usage) {
  // Uniform records are written once at creation; storage and vertex data
  // are rewritten by the GPU or by later writes.
  return usage == BufferUsage::Uniform ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
}

core::Status check_size(GpuThreadContext const& tc, std::uint64_t size, std::string_view label) {
  // Tested before allocation, so an oversized request gets an error naming both sizes instead of a
  // GL failure. A size equal to the limit passes.
  std::uint64_t const limit = tc.info().granted_limits.max_buffer_size;
  if (size > limit)
    return std::unexpected(core::CoreError::limit(fmt::format("GPU buffer \"{}\" of {} bytes is larger than this GPU allows ({} bytes)",
                                                              label, size, limit)));
  return {};
}

core::Status check_range(Buffer const& b, std::uint64_t offset, std::uint64_t size, std::string_view what) {
  // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
  // overflow. In a buffer of 100 bytes, offset 90 with size 20 fails because 20 > 10, while offset
  // 100 with size 0 passes.
  if (offset > b.size() || size > b.size() - offset)
    return std::unexpected(core::CoreError::validation(fmt::format(
        "{}: bytes {}..{} lie outside GPU buffer \"{}\" of {} bytes", what, offset, offset + size, b.label(), b.size())));
  return {};
}

// Allocates `size` bytes in a fresh buffer name, filled from `data` or with
// zeros when `data` is null.
core::Result<GLuint> allocate(GpuThreadContext const& tc, BufferUsage usage, std::uint64_t size, void const* data,
                              std::string_view label) {
  // Made before the first GL call so that the check further down covers everything in between.
  GpuErrorWatch const watch(tc.sink());
  GLuint name = 0;
  glGenBuffers(1, &name);
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size), data, usage_hint(usage));
  // glBufferData with null data leaves the contents undefined. A clear with a null value writes
  // zeros, which grow relies on for the new tail.
  if (!data) glClearBufferData(GL_COPY_WRITE_BUFFER, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  // A generated name becomes a buffer object only at its first bind, so the label has to come
  // after that.
  label_object(GL_BUFFER, name, label);
  if (auto ok = watch.check(fmt::format("creating GPU buffer \"{}\" of {} bytes", label, size)); !ok) {
    // No Buffer holds the name yet, so it would leak if it were not deleted here.
    glDeleteBuffers(1, &name);
    return std::unexpected(ok.error());
  }
  return name;
}

}  // namespace

core::Result<Buffer> Buffer::create(GpuThreadContext const& tc, BufferUsage usage,
                                    std::span<std::byte const> contents, std::string_view label) {
  if (contents.empty()) return create_zeroed(tc, usage, 0, label);
  ORBEL_TRY_VOID(check_size(tc, contents.size(), label));
  ORBEL_TRY(GLuint name, allocate(tc, usage, contents.size(), contents.data(), label));
  Buffer b;
  b.name_ = name;
  b.size_ = contents.size();
  b.usage_ = usage;
  b.label_ = std::string(label);
  b.owner_ = GlOwner(tc);
  return b;
}

core::Result<Buffer> Buffer::create_zeroed(GpuThreadContext const& tc, BufferUsage usage, std::uint64_t size,
                                           std::string_view label) {
  // Raised before the check and the allocation, so size() later reports the real 16 bytes and not
  // 0.
  if (size == 0) size = kEmptyBufferBytes;
  ORBEL_TRY_VOID(check_size(tc, size, label));
  ORBEL_TRY(GLuint name, allocate(tc, usage, size, nullptr, label));
  Buffer b;
  b.name_ = name;
  b.size_ = size;
  b.usage_ = usage;
  b.label_ = std::string(label);
  b.owner_ = GlOwner(tc);
  return b;
}

// The source is left with name 0, which makes its destructor skip the delete; otherwise both
// objects would delete the same GL name.
Buffer::Buffer(Buffer&& o) noexcept
    : name_(std::exchange(o.name_, 0)), size_(std::exchange(o.size_, 0)), usage_(o.usage_),
      label_(std::move(o.label_)), owner_(o.owner_) {}

Buffer& Buffer::operator=(Buffer&& o) noexcept {
  if (this != &o) {
    // Frees the buffer held so far, whose name would be lost once overwritten. The self-move test
    // above keeps this from deleting the very name being moved.
    destroy();
    name_ = std::exchange(o.name_, 0);
    size_ = std::exchange(o.size_, 0);
    usage_ = o.usage_;
    label_ = std::move(o.label_);
    owner_ = o.owner_;
  }
  return *this;
}

Buffer::~Buffer() { destroy(); }

void Buffer::destroy() {
  // Buffer names are shared by the whole group, so any of its contexts may
  // delete; with none current there is nothing to call.
  if (name_ != 0 && eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteBuffers(1, &name_);
  name_ = 0;
}

// GL cannot resize a buffer in place and keep its contents, so a larger zeroed one is allocated
// and the old bytes are copied over its start. Growing 100 bytes to 256 copies 100 and leaves 156
// zeros. A smaller or equal size changes nothing.
core::Status Buffer::grow(GpuThreadContext const& tc, std::uint64_t size) {
  check_thread();
  if (size <= size_) return {};
  ORBEL_TRY_VOID(check_size(tc, size, label_));
  ORBEL_TRY(GLuint name, allocate(tc, usage_, size, nullptr, label_));
  GpuErrorWatch const watch(tc.sink());
  glBindBuffer(GL_COPY_READ_BUFFER, name_);
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, static_cast<GLsizeiptr>(size_));
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  if (auto ok = watch.check(fmt::format("growing GPU buffer \"{}\"", label_)); !ok) {
    glDeleteBuffers(1, &name);
    return ok;
  }
  // The old name goes only after the copy has passed its check; on the failure paths above, the
  // Buffer still holds its old name, size and contents.
  glDeleteBuffers(1, &name_);
  name_ = name;
  size_ = size;
  return {};
}

core::Status Buffer::write(GpuThreadContext const& tc, std::uint64_t offset, std::span<std::byte const> bytes) {
  check_thread();
  // Comes before the empty test, so an offset past the end fails even with no bytes to write.
  ORBEL_TRY_VOID(check_range(*this, offset, bytes.size(), "GPU buffer write"));
  if (bytes.empty()) return {};
  GpuErrorWatch const watch(tc.sink());
  glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
  glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()),
                  bytes.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return watch.check(fmt::format("writing GPU buffer \"{}\"", label_));
}

void Buffer::take_over(GpuThreadContext const& tc, Fence const& sent) {
  // The GPU wait is issued before ownership changes, so commands the new owner issues afterwards
  // come behind the sender's work. There is no thread check here, since the caller is not yet the
  // owner.
  sent.wait_gpu(tc);
  owner_.take_over();
}

core::Status copy_buffer(GpuThreadContext const& tc, Buffer const& src, std::uint64_t src_offset, Buffer& dst,
                         std::uint64_t dst_offset, std::uint64_t size) {
  src.check_thread();
  dst.check_thread();
  // Both ranges are checked even for size 0. Overlapping ranges within one buffer are an error in
  // GL itself, which the watch picks up.
  ORBEL_TRY_VOID(check_range(src, src_offset, size, "GPU buffer copy source"));
  ORBEL_TRY_VOID(check_range(dst, dst_offset, size, "GPU buffer copy destination"));
  if (size == 0) return {};
  GpuErrorWatch const watch(tc.sink());
  glBindBuffer(GL_COPY_READ_BUFFER, src.name());
  glBindBuffer(GL_COPY_WRITE_BUFFER, dst.name());
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(src_offset),
                      static_cast<GLintptr>(dst_offset), static_cast<GLsizeiptr>(size));
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return watch.check(fmt::format("copying GPU buffer \"{}\" to \"{}\"", src.label(), dst.label()));
}

core::Result<std::vector<std::byte>> read_back(GpuThreadContext const& tc, Buffer const& buffer, std::uint64_t n) {
  if (n == 0) return std::vector<std::byte>();
  buffer.check_thread();
  ORBEL_TRY_VOID(check_range(buffer, 0, n, "GPU read-back"));
  GpuErrorWatch const watch(tc.sink());
  ORBEL_TRY_VOID(wait_idle(tc));
  // Allocated after the range check, so a request larger than the buffer fails before taking host
  // memory for it.
  std::vector<std::byte> out(n);
  glBindBuffer(GL_COPY_READ_BUFFER, buffer.name());
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(n), out.data());
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  if (auto ok = watch.check(fmt::format("reading back GPU buffer \"{}\"", buffer.label())); !ok)
    return std::unexpected(core::CoreError::message(fmt::format("GPU map: {}", ok.error().text())));
  return out;
}

}  // namespace orbel::gpu
