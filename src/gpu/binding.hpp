#pragma once
// A recorded set of resource bindings, applied before a draw or dispatch:
// storage and uniform buffer ranges at binding points and textures at
// sampler units. The set keeps references; the resources must outlive it. A
// buffer's current GL name is read when the set is bound, so a grown buffer
// needs no new set.

#include <epoxy/gl.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "gpu/buffer.hpp"
#include "gpu/context.hpp"
#include "gpu/texture.hpp"

namespace orbel::gpu {

class BindingSet {
 public:
  // `size` none: from `offset` to the end of the buffer.
  BindingSet& storage(std::uint32_t index, Buffer const& buffer, std::uint64_t offset = 0,
                      std::optional<std::uint64_t> size = std::nullopt);
  BindingSet& uniform(std::uint32_t index, Buffer const& buffer, std::uint64_t offset = 0,
                      std::optional<std::uint64_t> size = std::nullopt);
  // With a sampler, the unit samples through it instead of the texture's
  // own state.
  BindingSet& texture(std::uint32_t unit, Texture const& texture, Sampler const* sampler = nullptr);
  // Adds every binding of `other` after this set's own.
  BindingSet& merge(BindingSet const& other);

  // Checks every range against its buffer and the granted limits (binding
  // size, offset alignment, binding points), then binds.
  core::Status bind(GpuThreadContext const& tc) const;

 private:
  struct BufferEntry {
    GLenum target;
    std::uint32_t index;
    Buffer const* buffer;
    std::uint64_t offset;
    std::optional<std::uint64_t> size;
  };
  struct TextureEntry {
    std::uint32_t unit;
    Texture const* texture;
    Sampler const* sampler;
  };
  std::vector<BufferEntry> buffers_;
  std::vector<TextureEntry> textures_;
};

}  // namespace orbel::gpu
