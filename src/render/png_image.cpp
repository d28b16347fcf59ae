/*
 * Encodes 8-bit RGB or RGBA pixels as a PNG, in memory or written to a file. Rows are filtered in
 * parallel into one buffer, which is then deflated in parallel pieces and joined into a single
 * zlib stream. That stream is wrapped in checksummed chunks between the header and end chunks.
 * Rows and pieces can run independently because they take their context from the uncompressed
 * input, not from a neighbour's output. Failures are returned as errors at the step where they
 * occur.
 */
#include "render/png_image.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/durable_stream.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::render {
namespace {

constexpr std::array<unsigned char, 8> kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The PNG format's limit on the data of one chunk; a longer stream is split over several IDAT
// chunks.
constexpr std::size_t kMaxChunkData = 2147483647u;  // 2^31 - 1
constexpr int kLevel = 6;
// Above this many filtered bytes the deflate stream is built in independent
// pieces on the pool; each piece is primed with the 32 KiB before it, so the
// result is one ordinary zlib stream of nearly the serial size.
constexpr std::size_t kDeflatePiece = std::size_t{1} << 20;
// The furthest back that deflate can refer, so a longer dictionary would not help.
constexpr std::size_t kWindow = 32 * 1024;

// Most significant byte first, as PNG chunk fields and the zlib checksum require.
void put_u32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  out.append(b, 4);
}

// Writes length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data. The array parameter admits only four-letter literals with their terminator.
void put_chunk(std::string& out, char const (&type)[5], std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  out.append(type, 4);
  uLong crc = crc32(0L, reinterpret_cast<Bytef const*>(type), 4);
  // crc32 takes a uInt length; feed large data in slices.
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 1u << 30);
    crc = crc32(crc, reinterpret_cast<Bytef const*>(data.data() + at), static_cast<uInt>(n));
    at += n;
  }
  out.append(data);
  put_u32(out, static_cast<std::uint32_t>(crc));
}

// Size of a filtered byte read as signed: 255 is -1 and counts 1, 128 counts 128. Widening to int
// first keeps abs(-128) in range.
inline std::uint32_t signed_abs(std::uint8_t b) {
  return static_cast<std::uint32_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(b))));
}

// Picks the neighbour (left a, above b, upper left c) closest to a + b - c, with ties going to a,
// then b. For a = 100, b = 120, c = 110 the estimate is 110, so c is returned. A decoder repeats
// this choice, so the tie order must not change.
inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Filters one row into out[0] (type byte) and out[1 .. row_bytes].
void filter_row(std::uint8_t const* cur, std::uint8_t const* prev, std::size_t row_bytes, std::size_t bpp,
                std::uint8_t* out, std::vector<std::uint8_t>& scratch) {
  scratch.resize(row_bytes);
  std::uint8_t* cand = scratch.data();
  std::uint8_t* best = out + 1;
  // The highest possible start value lets the first candidate always be accepted, so the output
  // row is filled whatever its sum.
  std::uint32_t best_sum = UINT32_MAX;
  std::uint8_t best_type = 2;
  // Candidates in the order Up, Sub, Average, Paeth.
  for (std::uint8_t type : {std::uint8_t{2}, std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{4}}) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      // a is the same channel of the pixel to the left, hence the step of bpp bytes. Neighbours
      // outside the image count as 0.
      const int a = i >= bpp ? cur[i - bpp] : 0;
      const int b = prev ? prev[i] : 0;
      const int c = (i >= bpp && prev) ? prev[i - bpp] : 0;
      std::uint8_t v;
      switch (type) {
        case 1: v = static_cast<std::uint8_t>(cur[i] - a); break;
        case 2: v = static_cast<std::uint8_t>(cur[i] - b); break;
        // The sum is taken in int, so 200 + 100 halves to 150 instead of wrapping at 256 first.
        case 3: v = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1)); break;
        default: v = static_cast<std::uint8_t>(cur[i] - paeth(a, b, c)); break;
      }
      cand[i] = v;
      sum += signed_abs(v);
    }
    if (sum <= best_sum) {  // a later candidate wins a tie
      best_sum = sum;
      best_type = type;
      std::memcpy(best, cand, row_bytes);
    }
    // Nothing can beat all zeros. A row equal to the one above stops after the first candidate,
    // Up.
    if (sum == 0) break;
  }
  out[0] = best_type;
}

// Compresses one piece in a single deflate call. Only the last piece ends the stream; the others
// stop at a byte boundary with the stream still open, so the outputs can simply be appended.
core::Result<std::string> deflate_piece(std::uint8_t const* data, std::size_t size, std::uint8_t const* dict,
                                        std::size_t dict_size, bool last) {
  z_stream zs{};
  // Negative window bits select raw deflate with a 32 KiB window. A zlib header and checksum on
  // each piece would break the joined stream, so zlib_stream adds them once.
  if (deflateInit2(&zs, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(core::CoreError::message("PNG: deflate could not start"));
  if (dict_size > 0) deflateSetDictionary(&zs, dict, static_cast<uInt>(dict_size));
  std::string out;
  // The extra bytes leave room for the empty block that a sync flush appends.
  out.resize(deflateBound(&zs, static_cast<uLong>(size)) + 16);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t produced = out.size() - zs.avail_out;
  deflateEnd(&zs);
  // After a sync flush, a full output buffer may mean that more output is pending, so it counts as
  // a failure even when rc is Z_OK.
  if ((last && rc != Z_STREAM_END) || (!last && (rc != Z_OK || zs.avail_out == 0)) || zs.avail_in != 0)
    return std::unexpected(core::CoreError::message("PNG: deflate failed"));
  out.resize(produced);
  return out;
}

// One zlib stream (header, deflate data, Adler-32) of `data`.
core::Result<std::string> zlib_stream(std::vector<std::uint8_t> const& data) {
  const std::size_t n = data.size();
  // Rounds up: 2.5 MiB makes pieces of 1, 1 and 0.5 MiB. Empty input still gets one piece, so that
  // a valid stream is closed.
  const std::size_t pieces = std::max<std::size_t>(1, (n + kDeflatePiece - 1) / kDeflatePiece);
  std::vector<core::Result<std::string>> parts(pieces, std::string{});
  std::vector<uLong> adlers(pieces, 1);
  core::parallel_for(0, pieces, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi; ++p) {
      const std::size_t begin = p * kDeflatePiece, end = std::min(n, begin + kDeflatePiece);
      // Piece 0 has nothing before it and gets no dictionary; later pieces get the full 32 KiB.
      const std::size_t dict = std::min(begin, kWindow);
      parts[p] = deflate_piece(data.data() + begin, end - begin, data.data() + begin - dict, dict, p + 1 == pieces);
      adlers[p] = adler32(1L, data.data() + begin, static_cast<uInt>(end - begin));
    }
  });
  std::string out;
  // Two header bytes and four checksum bytes.
  std::size_t total = 6;
  for (auto const& part : parts) {
    if (!part) return std::unexpected(part.error());
    total += part->size();
  }
  out.reserve(total);
  out.push_back(static_cast<char>(0x78));  // deflate, 32 KiB window
  out.push_back(static_cast<char>(0x9C));  // default level; header check bits
  uLong adler = adlers[0];
  for (std::size_t p = 0; p < pieces; ++p) {
    out.append(*parts[p]);
    if (p > 0) {
      const std::size_t len = std::min(n, (p + 1) * kDeflatePiece) - p * kDeflatePiece;
      // Merges the checksums without rereading the data, which needs the uncompressed length of
      // the piece being added.
      adler = adler32_combine(adler, adlers[p], static_cast<z_off_t>(len));
    }
  }
  put_u32(out, static_cast<std::uint32_t>(adler));
  return out;
}

}  // namespace

std::uint32_t png_channels(PngColour colour) { return colour == PngColour::Rgb ? 3 : 4; }

// The pixels must be tightly packed, top row first, with exactly width x height x channels bytes.
core::Result<std::string> encode_png_bytes(std::uint32_t width, std::uint32_t height, PngColour colour,
                                           std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0)
    return std::unexpected(core::CoreError::validation("PNG image has zero width or height"));
  const std::size_t bpp = png_channels(colour);
  const std::size_t row_bytes = std::size_t{width} * bpp;
  const std::size_t expected = row_bytes * height;
  if (pixels.size() != expected)
    return std::unexpected(
        core::CoreError::validation(fmt::format("PNG buffer holds {} bytes, expected {}", pixels.size(), expected)));

  // One byte more per row, for the filter type in front of it.
  std::vector<std::uint8_t> filtered(std::size_t{height} * (row_bytes + 1));
  // About 256 KiB of rows per task: a 4096-pixel RGBA row takes 16385 bytes, which gives 15 rows.
  const std::size_t grain = std::max<std::size_t>(1, (256 * 1024) / (row_bytes + 1));
  core::parallel_for(0, height, grain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint8_t> scratch;
    for (std::size_t y = lo; y < hi; ++y) {
      std::uint8_t const* cur = pixels.data() + y * row_bytes;
      std::uint8_t const* prev = y == 0 ? nullptr : cur - row_bytes;
      filter_row(cur, prev, row_bytes, bpp, filtered.data() + y * (row_bytes + 1), scratch);
    }
  });
  ORBEL_TRY(auto zdata, zlib_stream(filtered));
  filtered = {};

  std::string out;
  // Each chunk adds 12 bytes for length, type and CRC. The 64 cover the signature (8), IHDR (25),
  // the first IDAT's frame (12) and IEND (12), 57 in all.
  out.reserve(zdata.size() + zdata.size() / kMaxChunkData * 12 + 64);
  out.append(reinterpret_cast<char const*>(kSignature.data()), kSignature.size());
  std::string ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.push_back(8);                                          // bit depth
  ihdr.push_back(colour == PngColour::Rgb ? 2 : 6);           // colour type
  ihdr.append(3, '\0');                                       // deflate, adaptive filters, no interlace
  put_chunk(out, "IHDR", ihdr);
  std::string_view rest(zdata);
  do {
    const std::size_t n = std::min(rest.size(), kMaxChunkData);
    put_chunk(out, "IDAT", rest.substr(0, n));
    rest.remove_prefix(n);
  } while (!rest.empty());
  put_chunk(out, "IEND", {});
  return out;
}

// Encoding finishes before the path is opened, so bad dimensions or a failed deflate never reach
// the file. commit comes last and is skipped if the write fails.
core::Status encode_png(std::filesystem::path const& path, std::uint32_t width, std::uint32_t height,
                        PngColour colour, std::span<const std::uint8_t> pixels) {
  ORBEL_TRY(auto bytes, encode_png_bytes(width, height, colour, pixels));
  ORBEL_TRY(auto out, core::DurableStream::open_output(path));
  ORBEL_TRY_VOID(out.write(bytes));
  return out.commit();
}

}  // namespace orbel::render
