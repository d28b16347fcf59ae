#pragma once
// A prepared view drawn as one flat SVG picture: background, group discs with
// radial gradients, original edges, aggregate connections, node discs, the
// legend and a caption, in that fixed order and in canvas pixels, so that the
// same bundle, view and options always give the same bytes. An element with
// a number that is not finite (a node at a NaN position) is left out.

#include <filesystem>

#include "cli/command_error.hpp"
#include "cli/headless/prepare.hpp"
#include "cli/headless/svg_writer.hpp"

namespace orbel::cli::headless {

// Streams the picture into `sink`.
core::Status write_svg(PreparedView const& prepared, CanvasSize canvas, render::Rgb background, bool legend,
                       SvgWriter::Sink sink);

// Writes the picture to `out` durably: a temporary file renamed into place,
// so a failure leaves an earlier file as it was.
std::expected<void, CommandError> render_headless(PreparedView const& prepared, CanvasSize canvas,
                                                  std::filesystem::path const& out, render::Rgb background,
                                                  bool legend);

}  // namespace orbel::cli::headless
