/*
 * Decodes a PNG from a file or from memory into one tightly packed pixel buffer, giving nullopt
 * when libpng refuses the input. Both entry points only begin the read and share the step that
 * sizes the buffer and fills it.
 */
#pragma once
// Written PNG files read back with libpng, a standard reader, as straight
// 8-bit RGBA rows.

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbel::compose::testing {

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

inline std::optional<DecodedPng> finish_decode(png_image& image) {
  // Must be set before PNG_IMAGE_SIZE, which works out the byte count from it.
  image.format = PNG_FORMAT_RGBA;
  DecodedPng out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

inline std::optional<DecodedPng> decode_png_file(std::filesystem::path const& path) {
  png_image image{};
  // libpng refuses an image whose version is not set before reading begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  return finish_decode(image);
}

inline std::optional<DecodedPng> decode_png_bytes(std::string const& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  return finish_decode(image);
}

}  // namespace orbel::compose::testing
