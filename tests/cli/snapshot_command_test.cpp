// The snapshot command: its CPU raster checked byte for byte, against the
// worked examples and against numpy, and the written PNG decoded by libpng,
// Pillow and pngcheck.

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "cli/headless_fixture.hpp"
#include "cli/run_fixture.hpp"
#include "cli/snapshot_command.hpp"
#include "peer_script.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

// Pixels are stored row by row with three bytes each, so (10, 10) in a 64-wide image starts at
// byte (10 * 64 + 10) * 3 = 1950. y is widened before the multiply so the index is computed in
// std::size_t. Nothing is range checked: x and y must both be below size.
std::array<int, 3> pixel(std::vector<std::uint8_t> const& img, std::uint32_t size, std::uint32_t x, std::uint32_t y) {
  std::size_t const i = (std::size_t{y} * size + x) * 3;
  return {img[i], img[i + 1], img[i + 2]};
}

// Counts pixels with at least one nonzero channel, so untouched background must be pure black. The
// buffer length has to be a multiple of 3, or the last step reads past the end.
std::size_t lit(std::vector<std::uint8_t> const& img) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < img.size(); i += 3) n += img[i] || img[i + 1] || img[i + 2];
  return n;
}

TEST(SnapshotRaster, WorkedExamples) {
  // One node on all-zero bounds: span 0.000001, pixel (10, 10), one dot.
  std::vector<std::array<float, 2>> one{{0, 0}};
  auto single = rasterize_snapshot_pixels(one, {0, 0, 0, 0}, {}, {}, 64, true);
  ASSERT_TRUE(single) << single.error().display();
  // A lone node adds light (0.35, 0.2, 0.05), and each channel becomes (1 - exp(-2v)) * 255,
  // truncated: 128.4, 84.1 and 24.3 give 128, 84, 24.
  EXPECT_EQ(pixel(*single, 64, 10, 10), (std::array<int, 3>{128, 84, 24}));
  EXPECT_EQ(lit(*single), 1u);

  // Size 1000 over (0, 0)–(2, 1): scale 490, (2, 1) at (990, 10), (0, 0) at (10, 500).
  std::vector<std::array<float, 2>> two{{0, 0}, {2, 1}};
  std::vector<std::uint32_t> src{0}, dst{1};
  // The edge is passed in but the flag is false, so this shows that the flag alone holds edges
  // back. Rows count down from the top bound: y = 0 lands at 10 + (1 - 0) * 490 = 500.
  auto nodes = rasterize_snapshot_pixels(two, {0, 0, 2, 1}, src, dst, 1000, false);
  ASSERT_TRUE(nodes);
  EXPECT_EQ(pixel(*nodes, 1000, 990, 10), (std::array<int, 3>{128, 84, 24}));
  EXPECT_EQ(pixel(*nodes, 1000, 10, 500), (std::array<int, 3>{128, 84, 24}));
  EXPECT_EQ(lit(*nodes), 2u) << "without edges only nodes are drawn";
  auto with_edges = rasterize_snapshot_pixels(two, {0, 0, 2, 1}, src, dst, 1000, true);
  ASSERT_TRUE(with_edges);
  // The line crosses 980 columns, so a loose floor of 900 proves it is continuous without fixing
  // its exact pixel count.
  EXPECT_GT(lit(*with_edges), 900u);

  // An edge whose ends share a pixel: two samples there, then the two nodes.
  std::vector<std::array<float, 2>> same{{0, 0}, {0, 0}};
  auto loop = rasterize_snapshot_pixels(same, {0, 0, 0, 0}, src, dst, 32, true);
  ASSERT_TRUE(loop);
  // Repeats the light-to-byte curve, truncating cast included. The sums below come to 0.74, 0.46
  // and 0.2, giving 196, 153 and 84; rounding to nearest would turn the first into 197.
  auto tone = [](float v) { return static_cast<int>((1 - std::exp(-2 * v)) * 255); };
  EXPECT_EQ(pixel(*loop, 32, 10, 10),
            (std::array<int, 3>{tone(0.02f + 0.02f + 0.35f + 0.35f), tone(0.03f + 0.03f + 0.2f + 0.2f),
                                tone(0.05f + 0.05f + 0.05f + 0.05f)}));

  // Endpoints beyond the positions are skipped, not read.
  std::vector<std::uint32_t> bad_src{0, 7}, bad_dst{5, 0};
  EXPECT_TRUE(rasterize_snapshot_pixels(one, {0, 0, 0, 0}, bad_src, bad_dst, 32, true));
  // Sizes of 20 or less give no positive scale.
  auto small = rasterize_snapshot_pixels(one, {0, 0, 0, 0}, {}, {}, 20, false);
  ASSERT_FALSE(small);
  EXPECT_NE(small.error().display().find("--size must be at least 21"), std::string::npos);
}

TEST(SnapshotRaster, MatchesNumpyPeer) {
  if (auto missing = test::python_module_missing("numpy"); !missing.empty()) GTEST_SKIP() << missing;
  std::vector<std::array<float, 2>> pos;
  std::vector<std::uint32_t> src, dst;
  // Each node gets a chord and a ring edge. The two coincide at i = 11, 26, 41 and 56 (11 * 17 + 5
  // = 192, which is 12 mod 60), so repeated edges must add their light twice in both rasterizers.
  for (std::uint32_t i = 0; i < 60; ++i) {
    float const a = static_cast<float>(i) * 0.37f;
    pos.push_back({std::cos(a) * (3 + static_cast<float>(i % 7)), std::sin(a) * (2 + static_cast<float>(i % 5))});
    src.push_back(i);
    dst.push_back((i * 17 + 5) % 60);
    src.push_back(i);
    dst.push_back((i + 1) % 60);
  }
  // Order is min x, min y, max x, max y. Starting inside out lets the first point replace all four
  // values.
  std::array<float, 4> bounds{1e9f, 1e9f, -1e9f, -1e9f};
  for (auto const& p : pos) {
    bounds = {std::min(bounds[0], p[0]), std::min(bounds[1], p[1]), std::max(bounds[2], p[0]),
              std::max(bounds[3], p[1])};
  }
  std::uint32_t const size = 97;
  auto ours = rasterize_snapshot_pixels(pos, bounds, src, dst, size, true);
  ASSERT_TRUE(ours);
  // Nine significant digits are enough to round-trip a float, so the peer starts from the same
  // values and a byte mismatch can't come from the text form.
  std::string json = fmt::format("{{\"size\": {}, \"edges\": true, \"bounds\": [{:.9g}, {:.9g}, {:.9g}, {:.9g}], \"positions\": [",
                                 size, bounds[0], bounds[1], bounds[2], bounds[3]);
  for (std::size_t i = 0; i < pos.size(); ++i) json += fmt::format("{}[{:.9g}, {:.9g}]", i ? ", " : "", pos[i][0], pos[i][1]);
  json += fmt::format("], \"src\": [{}], \"dst\": [{}]}}", fmt::join(src, ", "), fmt::join(dst, ", "));
  auto peer = test::run_peer(test::kPython, "cli", "snapshot_numpy.py", json);
  ASSERT_TRUE(peer);
  std::string hex;
  for (auto b : *ours) hex += fmt::format("{:02x}", b);
  EXPECT_EQ(hex + "\n", *peer);
}

class SnapshotRuns : public ::testing::Test {
 protected:
  testing::ScratchDir dir_;
};

TEST_F(SnapshotRuns, WritesAPngThatOutsideReadersDecode) {
  testing::DrawFixture f;
  f.party = {"a", "b", "c"};
  f.edges = {{0, 1}, {1, 2}};
  f.positions = {{0, 0}, {1, 1}, {2, 0}};
  fs::path const b = testing::build_draw_bundle(dir_.path() / "b", f);
  // The upper-case ending checks that the extension test ignores case.
  fs::path const out = dir_.path() / "s.PNG";
  auto ran = testing::run({"snapshot", b.string(), "--out", out.string(), "--size", "40", "--edges"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "wrote " + out.string() + "\n");

  auto ds = store::open_dataset(b);
  ASSERT_TRUE(ds);
  // Edges are read back from the bundle, so the expected image uses them as stored. The bounds are
  // those of the three positions: the scale is (40 - 20) / 2 = 10, with nodes at (10, 20), (20,
  // 10) and (30, 20).
  auto expected = rasterize_snapshot_pixels(f.positions, {0, 0, 2, 1}, (*ds)->src(), (*ds)->dst(), 40, true);
  ASSERT_TRUE(expected);

  png_image image{};
  // libpng's simplified API needs the version set, and the rest zeroed, before the read begins.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, out.c_str()));
  EXPECT_EQ(image.width, 40u);
  // Must come after the header is read and before PNG_IMAGE_SIZE, which depends on the format: 40
  // * 40 * 3 = 4800 bytes here. The zero stride in the finishing call means tightly packed rows,
  // matching the raster's layout.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
  EXPECT_EQ(decoded, *expected);

  // A plain condition, not GTEST_SKIP, which would return from the test and drop the pngcheck step
  // too.
  if (auto missing = test::python_module_missing("PIL"); missing.empty()) {
    auto peer = test::run_peer(test::kPython, "cli", "png_pixels.py", out.string());
    ASSERT_TRUE(peer);
    std::string hex;
    for (auto byte : *expected) hex += fmt::format("{:02x}", byte);
    EXPECT_EQ(*peer, "RGB 40 40\n" + hex + "\n");
  }
  if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("pngcheck -q '" + out.string() + "' >/dev/null").c_str()), 0);
  }
}

TEST_F(SnapshotRuns, Refusals) {
  testing::DrawFixture f;
  f.party = {"a"};
  f.positions = {{0, 0}};
  fs::path const b = testing::build_draw_bundle(dir_.path() / "b", f);
  auto bare = f;
  // Without positions the bundle has no layout, which the fifth case relies on.
  bare.positions.clear();
  fs::path const no_layout = testing::build_draw_bundle(dir_.path() / "bare", bare);
  // The error is matched as a substring of stderr, so a case may give just the telling part, such
  // as the unknown layout's name. A file named only ".png" counts as having no extension, as in
  // std::filesystem.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } const cases[] = {
      {{b.string(), "--out", (dir_.path() / "x.svg").string()}, "snapshot writes a PNG: end --out in .png"},
      {{b.string(), "--out", (dir_.path() / ".png").string()}, "snapshot writes a PNG"},
      {{b.string(), "--out", (dir_.path() / "x").string()}, "snapshot writes a PNG"},
      {{b.string(), "--out", (dir_.path() / "x.png").string(), "--size", "20"},
       "--size must be at least 21 (the image keeps a 10-pixel margin)"},
      {{no_layout.string(), "--out", (dir_.path() / "x.png").string()},
       "dataset has no layout; run `orbel-graph layout` first"},
      {{b.string(), "--out", (dir_.path() / "x.png").string(), "--layout", "nope"}, "nope"},
      {{(dir_.path() / "missing").string(), "--out", (dir_.path() / "x.png").string()}, "missing"},
  };
  for (auto const& c : cases) {
    std::vector<std::string> words{"snapshot"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    auto ran = testing::run(words);
    EXPECT_EQ(ran.status, 1) << c.error;
    EXPECT_NE(ran.err.find(c.error), std::string::npos) << ran.err;
    // The directory is shared by all cases, so an x.png left by one refusal would also fail every
    // case after it.
    EXPECT_FALSE(fs::exists(dir_.path() / "x.png")) << c.error;
  }
}

}  // namespace
}  // namespace orbel::cli
