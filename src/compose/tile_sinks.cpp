/*
 * Copies rendered tiles of four-byte pixels into larger buffers and works out a film's progress
 * figures. The PNG sink gathers one row of tiles into a band as wide as the picture, writes it
 * when the tile at the right edge arrives, and then expects a tile at x = 0 to open the next. The
 * frame sink copies straight into a buffer its caller owns. Both test the tile's bounds first,
 * because the row copy itself checks nothing.
 */
#include "compose/tile_sinks.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace orbel::compose {
namespace {

ComposeError misplaced(RenderedTile const& t) {
  return ComposeError::format(
      fmt::format("tile at ({}, {}) of {}×{} does not fit the picture", t.x, t.y, t.width, t.height));
}

// The tile lies inside a width × height picture and carries its pixels.
bool inside(RenderedTile const& t, std::uint32_t width, std::uint32_t height) {
  // Widened to 64 bits so that a sum cannot wrap: x = 4294967295 with width 2 would come to 1 in
  // 32 bits and pass.
  return t.width > 0 && t.height > 0 && std::uint64_t{t.x} + t.width <= width &&
         std::uint64_t{t.y} + t.height <= height && t.pixels.size() == std::uint64_t{t.width} * t.height * 4;
}

// `dest` is where the tile's top left pixel goes. Source rows are packed, while destination rows
// lie a full picture row apart.
void copy_rows(RenderedTile const& t, std::uint8_t* dest, std::size_t dest_row_bytes) {
  std::size_t const tile_row = std::size_t{t.width} * 4;
  for (std::uint32_t r = 0; r < t.height; ++r)
    std::memcpy(dest + r * dest_row_bytes, t.pixels.data() + r * tile_row, tile_row);
}

}  // namespace

std::uint32_t band_rows_bound(RenderSettings const& settings) {
  // A supersample of 0 counts as 1, which keeps the division below defined. With max_tile 2048,
  // supersample 4 and height 2160 the bound is 512 rows; at height 300 it is 300.
  std::uint32_t const ss = std::max(settings.supersample, 1u);
  return std::min(settings.height, std::max(settings.max_tile / ss, 128u));
}

Status png_band_sink(BandSink& sink, RenderedTile const& tile) {
  if (!inside(tile, sink.width, sink.height) || sink.stream == nullptr) return std::unexpected(misplaced(tile));
  if (tile.x == 0) {
    // A new band: the previous one must have been written, and this one
    // must start where the stream stands.
    if (sink.band_open || tile.y != sink.stream->rows_written() || tile.height > sink.max_band_rows)
      return std::unexpected(misplaced(tile));
    sink.band_open = true;
    sink.band_y = tile.y;
    sink.band_height = tile.height;
    sink.band.assign(std::size_t{sink.width} * tile.height * 4, 0);
  } else if (!sink.band_open || tile.y != sink.band_y || tile.height != sink.band_height) {
    return std::unexpected(misplaced(tile));
  }
  std::size_t const row = std::size_t{sink.width} * 4;
  copy_rows(tile, sink.band.data() + std::size_t{tile.x} * 4, row);
  // The right edge alone completes a band, so the tile that touches it must come last in its row.
  if (tile.x + tile.width != sink.width) return {};
  sink.band_open = false;
  if (auto written = core::png_stream_write(*sink.stream, std::span(sink.band).first(row * sink.band_height));
      !written) {
    auto const& e = written.error();
    if (e.system_error()) return std::unexpected(ComposeError::io(sink.path, *e.system_error()));
    return std::unexpected(ComposeError::format(e.display()));
  }
  return {};
}

Status frame_tile_sink(FrameSink const& sink, RenderedTile const& tile) {
  if (!inside(tile, sink.width, sink.height) || sink.frame.size() != std::uint64_t{sink.width} * sink.height * 4)
    return std::unexpected(misplaced(tile));
  std::size_t const row = std::size_t{sink.width} * 4;
  copy_rows(tile, sink.frame.data() + std::size_t{tile.y} * row + std::size_t{tile.x} * 4, row);
  return {};
}

FrameProgress frame_progress(std::uint64_t i, std::uint64_t n, std::uint64_t reused, std::uint64_t h, double sum_ms,
                             double f) {
  FrameProgress p;
  double const total = n == 0 ? 1.0 : static_cast<double>(n);
  p.fraction = static_cast<float>((static_cast<double>(i) + f) / total);
  // The mean time per rendered frame, times the frames left: i = 10, n = 40, h = 5 and sum_ms =
  // 1000 give 30 × 200 ms = 6 s. The min keeps the unsigned subtraction from wrapping when i
  // exceeds n.
  if (h >= 3) p.eta_seconds = static_cast<double>(n - std::min(i, n)) * (sum_ms / static_cast<double>(h)) / 1000.0;
  p.frame = i;
  p.frames = n;
  p.reused = reused;
  return p;
}

}  // namespace orbel::compose
