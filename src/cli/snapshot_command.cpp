/*
 * Turns a stored layout into a PNG in two passes over one shared float buffer. The command checks
 * its arguments, opens the bundle, loads a layout slot and hands the positions, stored bounds and
 * edge endpoints to the rasterizer, whose bytes go to the encoder. The rasterizer first sums light
 * per channel, then tone-maps the finished sums into bytes, so the second pass must not start
 * before the first has ended. A failing step returns its error at once, and encoding comes last.
 */
#include "cli/snapshot_command.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cli/bundle_checks.hpp"
#include "core/budget.hpp"
#include "core/fd_io.hpp"
#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "core/png_writer.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::cli {

namespace {

constexpr float kMargin = 10.0f;
constexpr std::array<float, 3> kEdgeLight{0.02f, 0.03f, 0.05f};
constexpr std::array<float, 3> kNodeLight{0.35f, 0.2f, 0.05f};

// Looks only at the text after the last dot, in any letter case: "a.PNG" passes, "a.png.gz" does
// not. A name that merely starts with its only dot, such as ".png", counts as having no extension.
bool has_png_extension(std::filesystem::path const& out) {
  std::string const name = out.filename().string();
  auto const dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "png";
}

// A pixel coordinate: truncated toward zero, negative values and NaN giving 0.
std::uint64_t pixel_of(float v) { return core::saturating_cast<std::uint64_t>(v); }

// Maps layout coordinates to pixels. Subtracting y from max_y flips the axis, because image rows
// grow downward. With min_x 0 and scale 20, x = 1 lands at 1 * 20 + 10 = 30.
struct Mapping {
  float min_x, max_y, scale;
  float x(float v) const { return (v - min_x) * scale + kMargin; }
  float y(float v) const { return (max_y - v) * scale + kMargin; }
};

}  // namespace

core::Result<std::vector<std::uint8_t>> rasterize_snapshot_pixels(std::span<std::array<float, 2> const> positions,
                                                                  std::array<float, 4> const& bounds,
                                                                  std::span<std::uint32_t const> src,
                                                                  std::span<std::uint32_t const> dst,
                                                                  std::uint32_t size, bool edges) {
  // Repeated from the command because this function can be called on its own; it also keeps the
  // drawable width below positive.
  if (size <= 2 * static_cast<std::uint32_t>(kMargin))
    return std::unexpected(core::CoreError::validation("--size must be at least 21 (the image keeps a 10-pixel margin)"));
  // Widened before multiplying: a size of 65536 squared would wrap to 0 in 32 bits.
  std::uint64_t const pixels = std::uint64_t{size} * size;
  // 12 bytes of summed light and 3 bytes of image per pixel.
  ORBEL_TRY(auto bytes, core::checked_array_bytes(pixels, 15, "snapshot raster"));
  core::MemoryBudget const budget(core::default_memory_limit_bytes());
  // Taken before either buffer is allocated, so a size beyond the budget comes back as an error.
  ORBEL_TRY(auto reservation, budget.reserve(bytes, "snapshot raster"));
  std::vector<float> light(pixels * 3, 0.0f);

  float const width = bounds[2] - bounds[0];
  float const height = bounds[3] - bounds[1];
  // The longer side sets the scale for both axes, which keeps the proportions. A NaN on one side
  // leaves the other side in charge.
  float const span = (width > height || std::isnan(height)) ? width : height;
  // The lower bound avoids dividing by zero when all nodes share one point. For size 120 and
  // bounds 50 wide and 25 high the scale is 100 / 50 = 2, so the drawing fills rows 10 to 60 and
  // is not centred.
  Mapping const map{bounds[0], bounds[3], (static_cast<float>(size) - 2 * kMargin) / std::max(span, 0.000001f)};
  // Caps the work for an edge that reaches far outside the bounds: at size 100 it gets at most 400
  // steps.
  std::uint64_t const max_steps = 4 * std::uint64_t{size};
  std::size_t const edge_count = edges ? std::min(src.size(), dst.size()) : 0;

  // Does no range check of its own; callers must have passed the pixel through in_band.
  auto add = [&](std::uint64_t px, std::uint64_t py, std::array<float, 3> const& rgb) {
    float* p = light.data() + (py * size + px) * 3;
    p[0] += rgb[0];
    p[1] += rgb[1];
    p[2] += rgb[2];
  };

  // Bands of rows are drawn in parallel; each band walks every edge and node
  // in order and keeps only the samples that land in its rows, so every
  // pixel sums the same values in the same order as one sequential pass.
  std::size_t const bands = std::clamp<std::size_t>(core::thread_count() * 2, 1, size);
  // The bands write to disjoint rows of the light buffer, which is why the additions need no lock.
  core::parallel_pieces(size, bands, [&](std::size_t, std::size_t row_lo, std::size_t row_hi) {
    auto in_band = [&](std::uint64_t px, std::uint64_t py) { return px < size && py >= row_lo && py < row_hi; };
    // Rows above the image clamp onto row 0, so the first band takes them.
    double const y_low = row_lo == 0 ? -std::numeric_limits<double>::infinity() : static_cast<double>(row_lo) - 1;
    // One row of slack on each side absorbs rounding in the solved sample range; in_band still
    // makes the exact decision.
    double const y_high = static_cast<double>(row_hi) + 1;
    for (std::size_t e = 0; e < edge_count; ++e) {
      std::uint32_t const s = src[e], t = dst[e];
      // An edge that names a node without a position is skipped.
      if (s >= positions.size() || t >= positions.size()) continue;
      float const x0 = map.x(positions[s][0]), y0 = map.y(positions[s][1]);
      float const dx = map.x(positions[t][0]) - x0, dy = map.y(positions[t][1]) - y0;
      // One step per pixel along the longer axis: dx = 30.7 and dy = -12 give n = 30, hence 31
      // samples with both ends included. The minimum of 1 keeps the division by n valid, so an
      // edge with coinciding ends lights its pixel twice.
      std::uint64_t const n = std::clamp<std::uint64_t>(pixel_of(std::max(std::abs(dx), std::abs(dy))), 1, max_steps);
      auto const fn = static_cast<float>(n);
      std::uint64_t j_lo = 0, j_hi = n;
      if (std::isfinite(y0) && std::isfinite(dy) && dy != 0) {
        // The samples whose y lies near the band, by solving y0 + dy j / n = y.
        double const ja = (y_low - y0) * static_cast<double>(n) / dy;
        double const jb = (y_high - y0) * static_cast<double>(n) / dy;
        // A rising edge has ja above jb, hence min and max. With y0 = 10, dy = 80, n = 80 and rows
        // 50 to 74, ja is 39 and jb is 66, so samples 38 to 67 are tried. Negative starts saturate
        // to 0.
        j_lo = core::saturating_cast<std::uint64_t>(std::floor(std::min(ja, jb)) - 1);
        j_hi = std::min<std::uint64_t>(n, core::saturating_cast<std::uint64_t>(std::ceil(std::max(ja, jb)) + 1));
      } else if (std::isfinite(y0) && dy == 0) {
        // All samples of a horizontal edge share one row, so a single comparison settles whether
        // this band needs it.
        std::uint64_t const py = pixel_of(y0);
        if (py < row_lo || py >= row_hi) continue;
      }
      for (std::uint64_t j = j_lo; j <= j_hi; ++j) {
        // Computed from j rather than accumulated, so a band that starts midway gets the same
        // positions as one that starts at 0.
        auto const fj = static_cast<float>(j);
        std::uint64_t const px = pixel_of(x0 + dx * fj / fn);
        std::uint64_t const py = pixel_of(y0 + dy * fj / fn);
        if (in_band(px, py)) add(px, py, kEdgeLight);
      }
    }
    for (auto const& p : positions) {
      std::uint64_t const px = pixel_of(map.x(p[0]));
      std::uint64_t const py = pixel_of(map.y(p[1]));
      if (in_band(px, py)) add(px, py, kNodeLight);
    }
  });

  std::vector<std::uint8_t> image(pixels * 3);
  core::parallel_for(0, image.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      // The curve approaches 255 without wrapping, however much light overlaps. A single node on
      // black gives 128, 84, 24: for red, 1 - exp(-0.7) is about 0.503, times 255 is 128.4,
      // truncated.
      float const tone = (1.0f - std::exp(-2.0f * light[i])) * 255.0f;
      image[i] = static_cast<std::uint8_t>(std::clamp(core::saturating_cast<int>(tone), 0, 255));
    }
  });
  return image;
}

CommandOutcome snapshot_command(Snapshot const& args, CommandContext const& context) {
  if (!has_png_extension(args.out))
    return std::unexpected(error_from_static_msg("snapshot writes a PNG: end --out in .png (`render` also writes SVG)"));
  // Same limit as in the rasterizer, tested here so that a bad size fails before the dataset is
  // opened.
  if (args.size <= 2 * static_cast<std::uint32_t>(kMargin))
    return std::unexpected(error_from_static_msg("--size must be at least 21 (the image keeps a 10-pixel margin)"));
  auto dataset = open_bundle(args.dataset);
  if (!dataset) return std::unexpected(std::move(dataset).error());
  auto chosen = layout_to_read(**dataset, args.layout, args.dataset);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  std::optional<std::string> const slot = std::move(*chosen);
  // Choosing a layout can succeed and still yield no slot; that case gets its own message telling
  // the user what to run.
  if (!slot) return std::unexpected(error_from_static_msg("dataset has no layout; run `orbel-graph layout` first"));
  auto layout = store::load_layout_slot(**dataset, *slot);
  if (!layout) return std::unexpected(error_from_typed(std::move(layout).error()));

  auto image = rasterize_snapshot_pixels(layout->positions, layout->meta.bounds, (*dataset)->src(), (*dataset)->dst(),
                                         args.size, args.edges);
  if (!image) return std::unexpected(error_from_typed(std::move(image).error()));
  if (auto written = core::encode_png(args.out, args.size, args.size, core::PngColour::Rgb, *image); !written)
    return std::unexpected(error_from_typed(std::move(written).error()));
  context.err << fmt::format("wrote {}\n", core::path_text(args.out));
  return {};
}

}  // namespace orbel::cli
