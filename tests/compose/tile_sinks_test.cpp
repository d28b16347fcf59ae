/*
 * Feeds tiles cut from a computed fake picture to two tile sinks and compares the result with that
 * same picture. The band sink gathers tiles side by side until they reach the picture's width,
 * then passes the rows to a PNG stream, so its tiles must arrive in row order; the frame sink puts
 * a tile at its place in one buffer. Both answer a tile that does not fit with an error. The last
 * test checks the arithmetic behind a film's progress.
 */
#include "compose/tile_sinks.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compose/fake_frame_renderer.hpp"
#include "compose/png_decode.hpp"

namespace orbel::compose {
namespace {

using testing::fake_picture;
using testing::fake_pixel;

// A tile of the fake picture at time 0.
struct TileOf {
  // Held beside the tile so that the bytes last as long as it does, even where tile.pixels merely
  // refers to them.
  std::vector<std::uint8_t> pixels;
  RenderedTile tile;
  TileOf(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    pixels.resize(std::size_t{w} * h * 4);
    for (std::uint32_t j = 0; j < h; ++j)
      for (std::uint32_t i = 0; i < w; ++i)
        for (std::uint32_t c = 0; c < 4; ++c) pixels[(std::size_t{j} * w + i) * 4 + c] = fake_pixel(x + i, y + j, c, 0);
    tile.pixels = pixels;
    tile.x = x;
    tile.y = y;
    tile.width = w;
    tile.height = h;
  }
};

struct Rect {
  std::uint32_t x, y, w, h;
};

TEST(BandSink, StreamsRowsOfTilesIntoAPngOfExactlyThePicture) {
  // Uneven tile widths within a row, a short last row, and a picture
  // narrower than one tile (every tile its own band).
  struct Case {
    char const* name;
    std::uint32_t width, height;
    std::vector<Rect> tiles;
  };
  std::vector<Case> const cases{
      {"uneven widths, short last row", 23, 11, {{0, 0, 10, 4}, {10, 0, 3, 4}, {13, 0, 10, 4}, {0, 4, 16, 4},
                                                 {16, 4, 7, 4}, {0, 8, 5, 3}, {5, 8, 18, 3}}},
      {"narrower than a tile", 5, 9, {{0, 0, 5, 4}, {0, 4, 5, 4}, {0, 8, 5, 1}}},
  };
  for (auto const& c : cases) {
    auto stream = core::start_png_stream(-1, c.width, c.height, core::PngColour::Rgba, core::PngProfile::Still);
    ASSERT_TRUE(stream);
    BandSink sink{.stream = &*stream, .width = c.width, .height = c.height, .max_band_rows = 4, .path = "pic.png"};
    for (Rect r : c.tiles) {
      TileOf t(r.x, r.y, r.w, r.h);
      // Read before the call, so the check below sees what this one tile added. In the first case
      // the tiles at x 0 and x 10 leave the count at 0, and the one at x 13 reaches 13 + 10 = 23
      // and takes it to 4.
      std::uint32_t const before = stream->rows_written();
      ASSERT_TRUE(png_band_sink(sink, t.tile)) << c.name << " at " << r.x << "," << r.y;
      // A band is written exactly when its last tile arrives.
      EXPECT_EQ(stream->rows_written(), r.x + r.w == c.width ? before + r.h : before) << c.name;
    }
    ASSERT_TRUE(core::png_stream_finish(*stream));
    auto back = testing::decode_png_bytes(stream->take_bytes());
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->width, c.width);
    EXPECT_EQ(back->height, c.height);
    EXPECT_TRUE(back->rgba == fake_picture(c.width, c.height, 0)) << c.name;
  }
}

TEST(BandSink, RefusesTilesThatDoNotFitTheirBand) {
  struct Case {
    char const* name;
    std::vector<Rect> before;  // accepted first
    Rect bad;
  };
  // A band stays pending until its tiles reach x 20, so after {0, 0, 8, 4} the next tile has to
  // start at x 8, y 0 and be 4 rows high. After a full band the next one starts at y 4, which is
  // why y 6 is refused.
  std::vector<Case> const cases{
      {"past the right edge", {}, {0, 0, 21, 4}},
      {"a band not started at x 0", {}, {4, 0, 4, 4}},
      {"another height within a band", {{0, 0, 8, 4}}, {8, 0, 8, 3}},
      {"another row within a band", {{0, 0, 8, 4}}, {8, 4, 8, 4}},
      {"a new band over a pending one", {{0, 0, 8, 4}}, {0, 4, 8, 4}},
      {"a band skipping rows", {{0, 0, 20, 4}}, {0, 6, 20, 4}},
      {"past the bottom", {{0, 0, 20, 4}}, {0, 4, 20, 9}},
      {"taller than the band bound", {}, {0, 0, 20, 5}},
  };
  for (auto const& c : cases) {
    auto stream = core::start_png_stream(-1, 20, 12, core::PngColour::Rgba, core::PngProfile::Still);
    ASSERT_TRUE(stream);
    BandSink sink{.stream = &*stream, .width = 20, .height = 12, .max_band_rows = 4, .path = "pic.png"};
    for (Rect r : c.before) ASSERT_TRUE(png_band_sink(sink, TileOf(r.x, r.y, r.w, r.h).tile)) << c.name;
    auto refused = png_band_sink(sink, TileOf(c.bad.x, c.bad.y, c.bad.w, c.bad.h).tile);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().display(), fmt::format("tile at ({}, {}) of {}×{} does not fit the picture", c.bad.x,
                                                     c.bad.y, c.bad.w, c.bad.h))
        << c.name;
  }
}

TEST(FrameSink, PlacesTilesAndRefusesOnesOutsideTheFrame) {
  std::vector<std::uint8_t> frame(std::size_t{9} * 7 * 4, 0);
  FrameSink const sink{frame, 9, 7};
  for (Rect r : {Rect{0, 0, 5, 4}, Rect{5, 0, 4, 4}, Rect{0, 4, 5, 3}, Rect{5, 4, 4, 3}})
    ASSERT_TRUE(frame_tile_sink(sink, TileOf(r.x, r.y, r.w, r.h).tile));
  EXPECT_TRUE(frame == fake_picture(9, 7, 0));
  // 5 + 5 = 10 passes the width of 9, 5 + 3 = 8 passes the height of 7, and x 9 is already one
  // past the last column.
  for (Rect r : {Rect{5, 0, 5, 4}, Rect{0, 5, 4, 3}, Rect{9, 0, 1, 1}}) {
    auto refused = frame_tile_sink(sink, TileOf(r.x, r.y, r.w, r.h).tile);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("does not fit the picture"), std::string::npos);
  }
}

TEST(FrameProgress, FractionAndEstimate) {
  struct Case {
    std::uint64_t i, n, h;
    double sum_ms, f;
    float fraction;
    std::optional<double> eta;
  };
  // The fraction is (i + f) / n, so (4 + 0.5) / 10 = 0.45. Two rendered frames give no estimate
  // yet; with three, 3000 ms / 3 = 1000 ms a frame times the 10 - 4 frames left gives 6 s, and the
  // half frame already done is not taken off.
  for (Case c : {Case{4, 10, 2, 2000, 0.5, 0.45f, std::nullopt}, Case{4, 10, 3, 3000, 0.5, 0.45f, 6.0},
                 Case{0, 1, 0, 0, 0, 0.0f, std::nullopt}, Case{9, 10, 9, 900, 1.0, 1.0f, 0.1}}) {
    FrameProgress const p = frame_progress(c.i, c.n, 2, c.h, c.sum_ms, c.f);
    EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.i << "/" << c.n;
    ASSERT_EQ(p.eta_seconds.has_value(), c.eta.has_value()) << c.i << "/" << c.n;
    if (c.eta) {
      EXPECT_DOUBLE_EQ(*p.eta_seconds, *c.eta);
    }
    EXPECT_EQ(p.frame, c.i);
    EXPECT_EQ(p.frames, c.n);
    EXPECT_EQ(p.reused, 2u);
    EXPECT_FALSE(p.finishing);
  }
}

}  // namespace
}  // namespace orbel::compose
