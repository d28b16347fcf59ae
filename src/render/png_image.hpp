#pragma once
// Lossless 8-bit PNG output of an image held in memory: RGB or straight-alpha
// RGBA rows, top to bottom, packed back to back. The file carries the
// signature, IHDR, the IDAT chunk(s) of one zlib stream and IEND, nothing
// else. Rows are filtered adaptively (Up, Sub, Average, Paeth; smallest sum
// of the filtered bytes read as signed, later filter wins a tie, a zero sum
// ends the search) and the stream is deflated at level 6.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/error.hpp"

namespace orbel::render {

enum class PngColour : std::uint8_t { Rgb, Rgba };

// Bytes per pixel of a colour kind: 3 or 4.
std::uint32_t png_channels(PngColour colour);

// The whole PNG file as bytes. Refuses a zero width or height, and a pixel
// buffer whose length is not width x height x channels (naming both lengths).
core::Result<std::string> encode_png_bytes(std::uint32_t width, std::uint32_t height, PngColour colour,
                                           std::span<const std::uint8_t> pixels);

// Writes the PNG to `path` (permission bits 0666 before the umask). The file
// goes to a temporary name first and is renamed into place only when complete,
// so a refused image or a failed write leaves whatever was at `path` before.
core::Status encode_png(std::filesystem::path const& path, std::uint32_t width, std::uint32_t height,
                        PngColour colour, std::span<const std::uint8_t> pixels);

}  // namespace orbel::render
