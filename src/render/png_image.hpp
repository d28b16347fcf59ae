#pragma once
// The whole-image PNG calls under the names the render layer's callers use;
// the writer itself is core/png_writer.hpp.

#include "core/png_writer.hpp"

namespace orbel::render {

using core::encode_png;
using core::encode_png_bytes;
using core::png_channels;
using core::PngColour;

}  // namespace orbel::render
