/*
 * Encodes pictures, then takes the results apart in two ways: a hand-written chunk walk with zlib
 * checks layout, CRCs and filter bytes, while libpng decodes the whole back to pixels. Three
 * routes are covered: bytes in memory, a file on disk, and a stream that is fed whole rows band by
 * band and then finished. Pixels come from fixed values, formulas or seeded generators, so sizes,
 * checksums and failures repeat from run to run.
 */
#include "core/png_writer.hpp"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "core/random.hpp"

namespace orbel::core {
namespace {

namespace fs = std::filesystem;

// Reads a big-endian number; the caller must ensure that four bytes exist at the offset. Each char
// goes through uint8_t first, because a signed char of 0x80 or more would otherwise sign-extend
// and fill the upper bits. The bytes 00 00 00 0D give 13.
std::uint32_t be32(std::string const& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

struct Chunk {
  std::string type;
  std::string data;
  bool crc_ok;
};

// Walks the chunks after the 8-byte signature. A chunk takes 12 bytes plus its data: length, type
// and CRC of four bytes each. IHDR with its 13 data bytes therefore moves the offset from 8 to 33.
// A bad CRC is recorded for the caller to check and does not stop the walk.
std::vector<Chunk> chunks_of(std::string const& png) {
  std::vector<Chunk> out;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t len = be32(png, at);
    Chunk c{png.substr(at + 4, 4), png.substr(at + 8, len), false};
    // The CRC covers type and data but not the length field, hence the start at offset 4 and the 4
    // + len bytes.
    uLong crc = crc32(0L, reinterpret_cast<Bytef const*>(png.data() + at + 4), 4 + len);
    c.crc_ok = crc == be32(png, at + 8 + len);
    out.push_back(std::move(c));
    at += 12 + len;
  }
  EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
  return out;
}

// The unpacked size is not known beforehand, so this starts with 1 MiB and retries from the
// beginning with four times the room whenever zlib reports that the buffer was too small.
std::string inflate_all(std::string const& z) {
  std::string out(1 << 20, '\0');
  uLongf n = out.size();
  for (;;) {
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<Bytef const*>(z.data()),
                              z.size());
    if (rc == Z_BUF_ERROR) {
      out.resize(out.size() * 4);
      // uncompress uses n both ways, as capacity going in and as byte count coming out, so it has
      // to be set again before each retry.
      n = out.size();
      continue;
    }
    EXPECT_EQ(rc, Z_OK);
    out.resize(n);
    return out;
  }
}

// Decodes with libpng into straight RGBA or RGB as asked.
std::optional<std::vector<std::uint8_t>> decode(std::string const& png, bool rgba, std::uint32_t& w,
                                                std::uint32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // The first call fills in the format found in the file; overwriting it here makes libpng
  // convert. It must happen before the buffer is sized, since PNG_IMAGE_SIZE depends on the
  // format.
  image.format = rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return std::nullopt;
  w = image.width;
  h = image.height;
  return out;
}

TEST(PngWriter, OnePixelRgbaHasExactlyTheFourPartsAndValidCrcs) {
  const std::vector<std::uint8_t> px{10, 20, 30, 40};
  auto png = encode_png_bytes(1, 1, PngColour::Rgba, px);
  ASSERT_TRUE(png) << png.error().display();
  ASSERT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto cs = chunks_of(*png);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[0].type, "IHDR");
  EXPECT_EQ(cs[1].type, "IDAT");
  EXPECT_EQ(cs[2].type, "IEND");
  for (auto const& c : cs) EXPECT_TRUE(c.crc_ok) << c.type;
  ASSERT_EQ(cs[0].data.size(), 13u);
  EXPECT_EQ(be32(cs[0].data, 0), 1u);
  EXPECT_EQ(be32(cs[0].data, 4), 1u);
  // After width and height come bit depth 8, colour type 6 (RGBA), then zero for compression,
  // filter method and interlace. The explicit length is needed because the literal contains zero
  // bytes.
  EXPECT_EQ(cs[0].data.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
  EXPECT_TRUE(cs[2].data.empty());
  const std::string raw = inflate_all(cs[1].data);
  // One filter byte precedes the four bytes of the single pixel.
  ASSERT_EQ(raw.size(), 5u);
  // Against the zero row above, Up leaves the pixel unchanged while Sub,
  // Average and Paeth do too; a later filter wins the tie, so Paeth.
  EXPECT_EQ(std::uint8_t(raw[0]), 4);
  EXPECT_EQ(raw.substr(1), std::string("\x0a\x14\x1e\x28", 4));
}

TEST(PngWriter, RowFilterChoice) {
  // Row 1 is a ramp: Sub gives the smallest sum, and on the first row Paeth
  // (its predictor is then the left byte) gives the same bytes and wins the
  // tie as the later filter. Row 2 repeats row 1: Up gives all zeros and is
  // taken at once.
  const std::uint32_t w = 8;
  // A row holds 24 bytes. Sub leaves 100, 50, 7 and then seven pixels of 1, 0, 0, which sum to
  // 164; unfiltered, the same row sums to 1284.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < w; ++x) px.insert(px.end(), {std::uint8_t(100 + x), 50, 7});
  auto png = encode_png_bytes(w, 2, PngColour::Rgb, px);
  ASSERT_TRUE(png);
  auto cs = chunks_of(*png);
  const std::string raw = inflate_all(cs[1].data);
  ASSERT_EQ(raw.size(), 2 * (1 + w * 3));
  EXPECT_EQ(std::uint8_t(raw[0]), 4);          // Paeth = Sub on the first row
  // The second row's filter byte sits at offset 25, after the first row's filter byte and 24 data
  // bytes; its own data starts at 26.
  EXPECT_EQ(std::uint8_t(raw[1 + w * 3]), 2);  // Up on the repeat
  EXPECT_EQ(raw.substr(2 + w * 3), std::string(w * 3, '\0'));
}

TEST(PngWriter, RoundTripsThroughLibpngAtEverySize) {
  // Random pixels (incompressible) and a gradient, in both colour kinds; the
  // large one spans several parallel deflate pieces.
  struct Case {
    std::uint32_t w, h;
    PngColour colour;
    bool noise;
  };
  for (Case c : {Case{1, 1, PngColour::Rgb, true}, Case{3, 7, PngColour::Rgba, true},
                 Case{257, 3, PngColour::Rgb, false}, Case{1200, 900, PngColour::Rgba, true},
                 Case{1500, 700, PngColour::Rgb, false}}) {
    const std::uint32_t ch = png_channels(c.colour);
    std::vector<std::uint8_t> px(std::size_t{c.w} * c.h * ch);
    // The seed depends only on the picture's size, so a failing case gets the same noise again.
    Xoshiro256 rng(c.w * 31 + c.h);
    for (std::size_t i = 0; i < px.size(); ++i)
      px[i] = c.noise ? std::uint8_t(rng.next()) : std::uint8_t((i / ch) % c.w + 3 * (i % ch));
    auto png = encode_png_bytes(c.w, c.h, c.colour, px);
    ASSERT_TRUE(png) << c.w << "x" << c.h;
    for (auto const& chunk : chunks_of(*png)) EXPECT_TRUE(chunk.crc_ok) << chunk.type;
    std::uint32_t w = 0, h = 0;
    auto back = decode(*png, c.colour == PngColour::Rgba, w, h);
    ASSERT_TRUE(back) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // Compared inside EXPECT_TRUE so that a mismatch prints the size instead of millions of byte
    // values.
    EXPECT_TRUE(*back == px) << c.w << "x" << c.h;
  }
}

TEST(PngWriter, SameBytesOnOneThreadAndOnMany) {
  // Several deflate pieces and many filter rows: the bytes must not depend
  // on how the pool splits the work.
  const std::uint32_t w = 900, h = 800;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  Xoshiro256 rng(7);
  // In every run of 97 pixels the first 60 hold their row number, modulo 256, and the other 37
  // hold noise, so both compressible and incompressible stretches occur throughout the picture.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i / 4) % 97 < 60 ? std::uint8_t(i / 4 / w) : std::uint8_t(rng.next());
  auto many = encode_png_bytes(w, h, PngColour::Rgba, px);
  // An arena of one slot confines the encoder's parallel work to a single thread; the call above
  // uses whatever the surrounding pool offers.
  auto one = tbb::task_arena(1).execute([&] { return encode_png_bytes(w, h, PngColour::Rgba, px); });
  ASSERT_TRUE(many);
  ASSERT_TRUE(one);
  EXPECT_TRUE(*many == *one);
}

TEST(PngWriter, RefusesBadShapesAndLeavesTheFileAlone) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("orbel-png-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "image.png";
  { std::ofstream(out) << "old"; }
  // One byte short: a 2 by 2 RGB picture needs 12 bytes and this holds 11, the two numbers the
  // message must name.
  std::vector<std::uint8_t> px(2 * 2 * 3 - 1);
  auto short_buf = encode_png(out, 2, 2, PngColour::Rgb, px);
  ASSERT_FALSE(short_buf);
  EXPECT_NE(short_buf.error().display().find("11"), std::string::npos) << short_buf.error().display();
  EXPECT_NE(short_buf.error().display().find("12"), std::string::npos) << short_buf.error().display();
  EXPECT_NE(short_buf.error().display().find("PNG buffer holds 11 bytes, expected 12"), std::string::npos);
  auto zero = encode_png(out, 0, 2, PngColour::Rgb, {});
  ASSERT_FALSE(zero);
  EXPECT_NE(zero.error().display().find("PNG image has zero width or height"), std::string::npos);
  EXPECT_FALSE(encode_png(out, 2, 0, PngColour::Rgba, {}));
  std::ifstream in(out);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "old");
  // Exactly one entry, image.png itself, may remain after the three refusals.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1) << "temporary file left";

  // The twelfth byte completes the picture, so the same path that was refused above is now
  // overwritten.
  px.push_back(9);
  ASSERT_TRUE(encode_png(out, 2, 2, PngColour::Rgb, px));
  std::ifstream again(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(again)), {});
  std::uint32_t w = 0, h = 0;
  auto back = decode(bytes, false, w, h);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, px);

  auto missing = encode_png(dir / "no-such-folder" / "x.png", 2, 2, PngColour::Rgb, px);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display().find("no-such-folder"), std::string::npos);
  fs::remove_all(dir);
}

TEST(PngWriter, WholeImageBytesAreTheGoldenOnes) {
  // Sizes and CRC-32 of whole files taken from the encoder before it became
  // the streaming writer; the callers' exported pictures must not change.
  struct Case {
    std::uint32_t w, h;
    PngColour colour;
    std::size_t size;
    std::uint32_t crc;
  };
  // These values pin every choice that shapes the output: filter selection, compression settings
  // and how the data is divided. A zlib that compresses differently would shift them as well, even
  // though the pictures still decode correctly.
  for (Case c : {Case{1, 1, PngColour::Rgba, 70, 0xa6d5e396u}, Case{7, 5, PngColour::Rgb, 156, 0xabddd35fu},
                 Case{1100, 1000, PngColour::Rgba, 706046, 0x39dfcf0du}}) {
    const std::uint32_t ch = png_channels(c.colour);
    std::vector<std::uint8_t> px(std::size_t{c.w} * c.h * ch);
    // Three pixels in seven keep all eight bits of the mixed index and the rest only the low four.
    // The expected sizes and CRCs belong to this exact formula.
    for (std::size_t i = 0; i < px.size(); ++i)
      px[i] = std::uint8_t(((i * 2654435761u) >> 13) & (((i / ch) % 7 < 3) ? 0xFF : 0x0F));
    auto png = encode_png_bytes(c.w, c.h, c.colour, px);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->size(), c.size) << c.w << "x" << c.h;
    // This CRC runs over the complete file, signature included, unlike the per-chunk ones.
    EXPECT_EQ(crc32(0L, reinterpret_cast<Bytef const*>(png->data()), static_cast<uInt>(png->size())), c.crc)
        << c.w << "x" << c.h;
  }
}

// Streams `px` in bands of `band` rows through a profile; the file bytes.
std::string stream_png(std::uint32_t w, std::uint32_t h, PngProfile profile, std::vector<std::uint8_t> const& px,
                       std::uint32_t band) {
  // With -1 in place of a descriptor the stream's output is collected through take_bytes. Each
  // call must hand over only what is new, since the pieces are simply appended.
  auto s = start_png_stream(-1, w, h, PngColour::Rgba, profile);
  EXPECT_TRUE(s);
  std::string bytes = s->take_bytes();
  const std::size_t row = std::size_t{w} * 4;
  for (std::uint32_t y = 0; y < h; y += band) {
    // The last band may be shorter: 61 rows in bands of 7 make eight full bands and one of 5.
    const std::uint32_t n = std::min(band, h - y);
    EXPECT_TRUE(png_stream_write(*s, std::span(px).subspan(y * row, n * row)));
    bytes += s->take_bytes();
  }
  EXPECT_TRUE(png_stream_finish(*s));
  // Taken after finish, because the end of the compressed data and IEND exist only then.
  return bytes + s->take_bytes();
}

TEST(PngWriter, StreamedStillsAndFramesDecodeWithSrgbAndSmallIdats) {
  // Noise spans many IDAT chunks and, in the tall case, several pool pieces
  // per band; bands of one row and of uneven height must join seamlessly.
  struct Case {
    std::uint32_t w, h, band;
    PngProfile profile;
  };
  for (Case c : {Case{3, 2, 1, PngProfile::Still}, Case{3, 2, 2, PngProfile::Frame}, Case{97, 61, 7, PngProfile::Still},
                 Case{640, 900, 128, PngProfile::Frame}, Case{640, 900, 900, PngProfile::Still}}) {
    std::vector<std::uint8_t> px(std::size_t{c.w} * c.h * 4);
    Xoshiro256 rng(c.w + c.band);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i / 4) % 5 ? std::uint8_t(i / 4 / c.w) : std::uint8_t(rng.next());
    const std::string png = stream_png(c.w, c.h, c.profile, px, c.band);
    auto cs = chunks_of(png);
    // The minimum is IHDR, sRGB, one IDAT and IEND.
    ASSERT_GE(cs.size(), 4u);
    EXPECT_EQ(cs[0].type, "IHDR");
    EXPECT_EQ(be32(cs[0].data, 0), c.w);
    EXPECT_EQ(be32(cs[0].data, 4), c.h);
    EXPECT_EQ(cs[1].type, "sRGB");
    EXPECT_EQ(cs[1].data, std::string(1, '\0'));
    EXPECT_EQ(cs.back().type, "IEND");
    std::string z;
    // Starts after IHDR and sRGB and stops before IEND. The IDAT contents are joined because
    // together they form one zlib stream, which may be cut at any byte.
    for (std::size_t i = 2; i + 1 < cs.size(); ++i) {
      EXPECT_EQ(cs[i].type, "IDAT") << "no other ancillary chunk";
      EXPECT_TRUE(cs[i].crc_ok);
      // The last IDAT is exempt: it carries the remainder and may be shorter than 4096 bytes.
      if (i + 2 < cs.size()) {
        EXPECT_EQ(cs[i].data.size(), 4096u) << "chunk " << i;
      }
      EXPECT_LE(cs[i].data.size(), 4096u);
      z += cs[i].data;
    }
    // The second byte of a zlib header reflects the compression level: 0x01 for the fastest, 0x9C
    // for the default. Frames thus trade size for speed, while stills do not.
    EXPECT_EQ(std::uint8_t(z[1]), c.profile == PngProfile::Frame ? 0x01 : 0x9C);
    std::uint32_t w = 0, h = 0;
    auto back = decode(png, true, w, h);
    ASSERT_TRUE(back) << c.w << "x" << c.h;
    EXPECT_TRUE(*back == px) << c.w << "x" << c.h << " band " << c.band;
  }
}

TEST(PngWriter, StreamRefusals) {
  EXPECT_EQ(start_png_stream(-1, 0, 5, PngColour::Rgba, PngProfile::Still).error().display(),
            "PNG image has zero width or height");
  // One past the largest side that PNG's 31-bit fields allow; the next check shows that the limit
  // itself is accepted.
  EXPECT_EQ(start_png_stream(-1, 5, 2147483648ull, PngColour::Rgba, PngProfile::Frame).error().display(),
            "PNG image side 2147483648 exceeds 2147483647");
  EXPECT_TRUE(start_png_stream(-1, 2147483647ull, 1, PngColour::Rgba, PngProfile::Still));

  auto s = start_png_stream(-1, 2, 2, PngColour::Rgba, PngProfile::Still);
  ASSERT_TRUE(s);
  const std::vector<std::uint8_t> row(8, 1);
  // A refusal must leave the stream usable: the full row right after it succeeds, and so does the
  // last row after an early finish and an oversized write.
  EXPECT_FALSE(png_stream_write(*s, std::span(row).first(7))) << "part of a row";
  ASSERT_TRUE(png_stream_write(*s, row));
  EXPECT_EQ(png_stream_finish(*s).error().display(), "PNG stream ended after 1 of 2 rows");
  const std::vector<std::uint8_t> two(16, 1);
  // Two rows are offered while one is still due, and neither may be taken, or the single-row write
  // below would fail.
  EXPECT_FALSE(png_stream_write(*s, two)) << "more rows than the picture holds";
  ASSERT_TRUE(png_stream_write(*s, row));
  EXPECT_TRUE(png_stream_finish(*s));

  // A write error carries the system's error: /dev/full refuses every write.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto full = start_png_stream(fd, 2, 2, PngColour::Rgba, PngProfile::Still);
  ASSERT_TRUE(full) << "the header waits in the write buffer";
  ASSERT_TRUE(png_stream_write(*full, two));
  // So small a picture fits in the buffer, so the device's refusal surfaces only when finish
  // flushes it.
  auto st = png_stream_finish(*full);
  ::close(fd);
  ASSERT_FALSE(st);
  ASSERT_TRUE(st.error().system_error());
  EXPECT_EQ(st.error().system_error()->code, ENOSPC);
}

}  // namespace
}  // namespace orbel::core
