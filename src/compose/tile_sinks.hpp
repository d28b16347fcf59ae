#pragma once
// Where the offline renderer's tiles go: the band sink streams the tiles of
// a still into a PNG stream one full-width row of tiles at a time, so a still
// never holds the whole picture; the frame sink places the tiles of a film's
// frame into a whole-frame buffer for the frame writer. Both check every tile
// against the picture, so a renderer fault cannot write past a buffer. Also
// the per-frame progress record of a film.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "compose/error.hpp"
#include "compose/offline_frame.hpp"
#include "core/budget.hpp"
#include "core/png_writer.hpp"

namespace orbel::compose {

// Rows of tiles arrive top to bottom, each from x = 0 to the output width,
// all tiles of a row of one height. Lives for one still.
struct BandSink {
  core::PngStream* stream = nullptr;  // borrowed; rows go here as bands complete
  std::uint32_t width = 0;            // output pixels
  std::uint32_t height = 0;
  std::uint32_t max_band_rows = 0;    // the band buffer never grows past this
  std::filesystem::path path;         // named by write errors
  // Filled by the sink.
  std::uint32_t band_y = 0, band_height = 0;
  bool band_open = false;
  std::vector<std::uint8_t> band;
};

// The largest band a still of these settings can need, in rows: a tile's
// core is at most the largest target side over the supersampling (never
// below the renderer's 128), and never taller than the picture.
std::uint32_t band_rows_bound(RenderSettings const& settings);

// Copies the tile into its band and writes the band when the tile ends at
// the output width. Format "tile at ({}, {}) of {}×{} does not fit the
// picture" for a misplaced tile; Io with the sink's path when the stream
// cannot be written.
Status png_band_sink(BandSink& sink, RenderedTile const& tile);

struct FrameSink {
  std::span<std::uint8_t> frame;  // width × height × 4, zero-filled by the caller
  std::uint32_t width = 0, height = 0;
};

// Copies the tile into the frame; the same refusal for a misplaced tile.
Status frame_tile_sink(FrameSink const& sink, RenderedTile const& tile);

// A film's progress while a frame is rendered.
struct FrameProgress {
  std::optional<double> eta_seconds;
  std::uint64_t frame = 0;   // index being rendered; after a reused frame, frames dealt with
  std::uint64_t frames = 0;
  std::uint64_t reused = 0;
  float fraction = 0;        // of the whole film, 0..1
  bool finishing = false;
  bool operator==(FrameProgress const&) const = default;
};

// Frame i of n with f of it done; h frames rendered in this run taking
// sum_ms in all. An estimate only from three rendered frames on.
FrameProgress frame_progress(std::uint64_t i, std::uint64_t n, std::uint64_t reused, std::uint64_t h, double sum_ms,
                             double f);

}  // namespace orbel::compose
