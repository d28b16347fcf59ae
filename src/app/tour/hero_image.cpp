/*
 * Decodes PNG bytes held in memory into RGBA pixels with libpng's simplified API, checking the
 * header's dimensions before allocating the pixel buffer.
 */
#include "app/tour/hero_image.hpp"

#include <png.h>

#include <cstring>

namespace orbel::app::tour {

std::optional<DecodedImage> decode_png_rgba(std::span<std::uint8_t const> bytes, std::uint32_t max_side) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side) {
    // A successful begin leaves libpng state allocated, so this early return has to release it.
    png_image_free(&image);
    return std::nullopt;
  }
  // Has to precede PNG_IMAGE_SIZE, which derives the byte count from it: 920 × 518 needs 1,906,240
  // bytes.
  image.format = PNG_FORMAT_RGBA;
  DecodedImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A truncated or corrupt stream fails here and frees the image itself.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

}  // namespace orbel::app::tour
