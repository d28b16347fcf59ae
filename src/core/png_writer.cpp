#include "core/png_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/durable_stream.hpp"
#include "core/fd_io.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::core {
namespace {

constexpr std::array<unsigned char, 8> kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kMaxChunkData = 2147483647u;  // 2^31 - 1
constexpr std::size_t kStreamChunkData = 4096;
// Filtered bytes per deflate piece on the pool, and the deflate window that
// primes each piece with the bytes before it.
constexpr std::size_t kDeflatePiece = std::size_t{1} << 20;
constexpr std::size_t kWindow = 32 * 1024;

int level_of(PngProfile p) { return p == PngProfile::Frame ? 1 : 6; }

void put_u32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  out.append(b, 4);
}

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

// A filtered byte read as a signed 8-bit number, made positive.
inline std::uint32_t signed_abs(std::uint8_t b) {
  return static_cast<std::uint32_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(b))));
}

// One candidate filter of a row: each byte less `predict(left, above,
// upper left)` of the raw bytes, the left ones zero for the first pixel. No
// filter reads its own output, so both loops run in vector lanes. `prev` is
// the row above, all zeros for the first row. Returns the sum of the
// filtered bytes read as signed 8-bit numbers.
template <class Predict>
std::uint32_t filter_with(std::uint8_t const* cur, std::uint8_t const* prev, std::size_t n, std::size_t bpp,
                          std::uint8_t* out, Predict predict) {
  std::uint32_t sum = 0;
  std::size_t const head = std::min(n, bpp);
  for (std::size_t i = 0; i < head; ++i) {
    auto const v = static_cast<std::uint8_t>(cur[i] - predict(0, prev[i], 0));
    out[i] = v;
    sum += signed_abs(v);
  }
  for (std::size_t i = head; i < n; ++i) {
    auto const v = static_cast<std::uint8_t>(cur[i] - predict(cur[i - bpp], prev[i], prev[i - bpp]));
    out[i] = v;
    sum += signed_abs(v);
  }
  return sum;
}

// The Paeth predictor of left a, above b and upper left c, without branches.
inline int paeth(int a, int b, int c) {
  int const pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  int const bc = pb <= pc ? b : c;
  return (pa <= pb && pa <= pc) ? a : bc;
}

// Filters one row into out[0] (type byte) and out[1 .. row_bytes]: the
// candidates in the order Up, Sub, Average, Paeth; one whose sum is 0 is
// taken at once, else the smallest sum wins and a later candidate wins a tie.
// `prev` is null for the first row (the row above counts as zeros).
void filter_row(std::uint8_t const* cur, std::uint8_t const* prev, std::size_t row_bytes, std::size_t bpp,
                std::uint8_t* out, std::vector<std::uint8_t>& scratch) {
  scratch.assign(prev ? row_bytes : 2 * row_bytes, 0);
  std::uint8_t* cand = scratch.data();
  std::uint8_t const* above = prev ? prev : scratch.data() + row_bytes;
  std::uint8_t* best = out + 1;
  auto const up = [](int, int b, int) { return b; };
  auto const sub = [](int a, int, int) { return a; };
  auto const average = [](int a, int b, int) { return (a + b) >> 1; };
  auto const paeth_of = [](int a, int b, int c) { return paeth(a, b, c); };
  // Up goes straight to the output; a better candidate is copied over it.
  std::uint32_t best_sum = filter_with(cur, above, row_bytes, bpp, best, up);
  std::uint8_t best_type = 2;
  if (best_sum == 0) {
    out[0] = best_type;
    return;
  }
  for (std::uint8_t type : {std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{4}}) {
    std::uint32_t const sum = type == 1   ? filter_with(cur, above, row_bytes, bpp, cand, sub)
                              : type == 3 ? filter_with(cur, above, row_bytes, bpp, cand, average)
                                          : filter_with(cur, above, row_bytes, bpp, cand, paeth_of);
    if (sum <= best_sum) {
      best_sum = sum;
      best_type = type;
      std::memcpy(best, cand, row_bytes);
    }
    if (sum == 0) break;
  }
  out[0] = best_type;
}

// Raw deflate of one piece, primed with `dict`; the last piece finishes the
// stream, the others end with a sync flush on a byte boundary.
Result<std::string> deflate_piece(int level, std::uint8_t const* data, std::size_t size, std::uint8_t const* dict,
                                  std::size_t dict_size, bool last) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(CoreError::message("PNG: deflate could not start"));
  if (dict_size > 0) deflateSetDictionary(&zs, dict, static_cast<uInt>(dict_size));
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(size)) + 16);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t produced = out.size() - zs.avail_out;
  deflateEnd(&zs);
  if ((last && rc != Z_STREAM_END) || (!last && (rc != Z_OK || zs.avail_out == 0)) || zs.avail_in != 0)
    return std::unexpected(CoreError::message("PNG: deflate failed"));
  out.resize(produced);
  return out;
}

// Deflates data[from, size) in pieces on the pool (each primed from the
// bytes before it, which may start before `from`), appending to `out` and
// folding the pieces' Adler-32 into `adler`. `last` finishes the stream.
Status deflate_pieces(int level, std::uint8_t const* data, std::size_t from, std::size_t size, bool last,
                      std::string& out, uLong& adler) {
  const std::size_t n = size - from;
  const std::size_t pieces = std::max<std::size_t>(1, (n + kDeflatePiece - 1) / kDeflatePiece);
  std::vector<Result<std::string>> parts(pieces, std::string{});
  std::vector<uLong> adlers(pieces, 1);
  parallel_for(0, pieces, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi; ++p) {
      const std::size_t begin = from + p * kDeflatePiece, end = std::min(size, begin + kDeflatePiece);
      const std::size_t dict = std::min(begin, kWindow);
      parts[p] = deflate_piece(level, data + begin, end - begin, data + begin - dict, dict, last && p + 1 == pieces);
      adlers[p] = adler32(1L, data + begin, static_cast<uInt>(end - begin));
    }
  });
  std::size_t total = out.size();
  for (auto const& part : parts) {
    if (!part) return std::unexpected(part.error());
    total += part->size();
  }
  out.reserve(total);
  for (std::size_t p = 0; p < pieces; ++p) {
    out.append(*parts[p]);
    const std::size_t begin = from + p * kDeflatePiece;
    const std::size_t len = std::min(size, begin + kDeflatePiece) - begin;
    adler = adler32_combine(adler, adlers[p], static_cast<z_off_t>(len));
  }
  return {};
}

// zlib's two header bytes: deflate with a 32 KiB window, the level hint
// (fastest or default), and check bits making the pair a multiple of 31.
std::array<char, 2> zlib_header(int level) {
  if (level == 1) return {static_cast<char>(0x78), static_cast<char>(0x01)};
  return {static_cast<char>(0x78), static_cast<char>(0x9C)};
}

}  // namespace

std::uint32_t png_channels(PngColour colour) { return colour == PngColour::Rgb ? 3 : 4; }

struct PngStream::State {
  int fd = -1;
  std::uint32_t width = 0, height = 0;
  PngProfile profile = PngProfile::Still;
  std::size_t bpp = 4, row_bytes = 0;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> prev;    // the last row written, unfiltered
  std::vector<std::uint8_t> window;  // Still and Frame: the last 32 KiB of filtered bytes
  std::vector<std::uint8_t> whole;   // Image: every filtered row
  std::string zdata;                 // compressed bytes not yet in an IDAT chunk
  std::string out;                   // file bytes not yet written
  uLong adler = 1;
  bool finished = false;

  Status flush(bool all) {
    if (fd < 0) return {};
    if (!all && out.size() < kPngWriteBuffer) return {};
    if (!write_all(fd, out.data(), out.size())) return std::unexpected(CoreError::io(SystemError::last()));
    out.clear();
    return {};
  }
  // Emits every full chunk of compressed data, or all of it at the end.
  Status emit_idat(bool all) {
    const std::size_t limit = profile == PngProfile::Image ? kMaxChunkData : kStreamChunkData;
    std::size_t at = 0;
    while (zdata.size() - at >= limit || (all && at < zdata.size())) {
      const std::size_t n = std::min(limit, zdata.size() - at);
      put_chunk(out, "IDAT", std::string_view(zdata).substr(at, n));
      at += n;
      ORBEL_TRY_VOID(flush(false));
    }
    zdata.erase(0, at);
    return {};
  }
};

PngStream::PngStream(std::unique_ptr<State> state) : s_(std::move(state)) {}
PngStream::PngStream(PngStream&&) noexcept = default;
PngStream& PngStream::operator=(PngStream&&) noexcept = default;
PngStream::~PngStream() = default;
std::uint32_t PngStream::width() const { return s_->width; }
std::uint32_t PngStream::height() const { return s_->height; }
std::uint32_t PngStream::rows_written() const { return s_->rows; }
std::string PngStream::take_bytes() { return std::exchange(s_->out, {}); }

Result<PngStream> start_png_stream(int fd, std::uint64_t width, std::uint64_t height, PngColour colour,
                                   PngProfile profile) {
  if (width == 0 || height == 0) return std::unexpected(CoreError::message("PNG image has zero width or height"));
  for (std::uint64_t side : {width, height})
    if (side > kPngMaxSide)
      return std::unexpected(CoreError::message(fmt::format("PNG image side {} exceeds 2147483647", side)));
  auto s = std::make_unique<PngStream::State>();
  s->fd = fd;
  s->width = static_cast<std::uint32_t>(width);
  s->height = static_cast<std::uint32_t>(height);
  s->profile = profile;
  s->bpp = png_channels(colour);
  s->row_bytes = static_cast<std::size_t>(width) * s->bpp;
  s->out.append(reinterpret_cast<char const*>(kSignature.data()), kSignature.size());
  std::string ihdr;
  put_u32(ihdr, s->width);
  put_u32(ihdr, s->height);
  ihdr.push_back(8);                                 // bit depth
  ihdr.push_back(colour == PngColour::Rgb ? 2 : 6);  // colour type
  ihdr.append(3, '\0');                              // deflate, adaptive filters, no interlace
  put_chunk(s->out, "IHDR", ihdr);
  if (profile != PngProfile::Image) put_chunk(s->out, "sRGB", std::string_view("\0", 1));  // perceptual
  const auto header = zlib_header(level_of(profile));
  s->zdata.append(header.data(), header.size());
  ORBEL_TRY_VOID(s->flush(false));
  return PngStream(std::move(s));
}

Status png_stream_write(PngStream& stream, std::span<const std::uint8_t> rows) {
  auto& s = *stream.s_;
  if (s.finished) return std::unexpected(CoreError::message("PNG stream already finished"));
  if (rows.size() % s.row_bytes != 0)
    return std::unexpected(CoreError::message(
        fmt::format("PNG rows of {} bytes do not divide {} bytes", s.row_bytes, rows.size())));
  const std::size_t n = rows.size() / s.row_bytes;
  if (n > std::size_t{s.height} - s.rows)
    return std::unexpected(CoreError::message(
        fmt::format("PNG stream given {} rows with {} of {} left", n, s.height - s.rows, s.height)));
  if (n == 0) return {};

  // Image keeps every filtered row; the streaming profiles keep the window
  // before the new rows so the first piece is primed like the others.
  std::vector<std::uint8_t>& buf = s.profile == PngProfile::Image ? s.whole : s.window;
  const std::size_t base = buf.size();
  const std::size_t stride = s.row_bytes + 1;
  buf.resize(base + n * stride);
  const std::vector<std::uint8_t> first_prev = s.prev;
  const std::size_t grain = std::max<std::size_t>(1, (256 * 1024) / stride);
  parallel_for(0, n, grain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint8_t> scratch;
    for (std::size_t y = lo; y < hi; ++y) {
      std::uint8_t const* cur = rows.data() + y * s.row_bytes;
      std::uint8_t const* prev = y > 0 ? cur - s.row_bytes : (first_prev.empty() ? nullptr : first_prev.data());
      filter_row(cur, prev, s.row_bytes, s.bpp, buf.data() + base + y * stride, scratch);
    }
  });
  s.prev.assign(rows.end() - static_cast<std::ptrdiff_t>(s.row_bytes), rows.end());
  s.rows += static_cast<std::uint32_t>(n);
  if (s.profile == PngProfile::Image) return {};

  ORBEL_TRY_VOID(deflate_pieces(level_of(s.profile), buf.data(), base, buf.size(), false, s.zdata, s.adler));
  if (buf.size() > kWindow) buf.erase(buf.begin(), buf.end() - static_cast<std::ptrdiff_t>(kWindow));
  return s.emit_idat(false);
}

Status png_stream_finish(PngStream& stream) {
  auto& s = *stream.s_;
  if (s.finished) return std::unexpected(CoreError::message("PNG stream already finished"));
  if (s.rows != s.height)
    return std::unexpected(
        CoreError::message(fmt::format("PNG stream ended after {} of {} rows", s.rows, s.height)));
  if (s.profile == PngProfile::Image) {
    ORBEL_TRY_VOID(deflate_pieces(level_of(s.profile), s.whole.data(), 0, s.whole.size(), true, s.zdata, s.adler));
    s.whole = {};
  } else {
    // An empty final block after the last sync flush ends the stream.
    ORBEL_TRY(auto tail, deflate_piece(level_of(s.profile), nullptr, 0, nullptr, 0, true));
    s.zdata += tail;
  }
  put_u32(s.zdata, static_cast<std::uint32_t>(s.adler));
  ORBEL_TRY_VOID(s.emit_idat(true));
  put_chunk(s.out, "IEND", {});
  ORBEL_TRY_VOID(s.flush(true));
  s.finished = true;
  return {};
}

Result<std::string> encode_png_bytes(std::uint32_t width, std::uint32_t height, PngColour colour,
                                     std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0) return std::unexpected(CoreError::validation("PNG image has zero width or height"));
  const std::size_t expected = std::size_t{width} * png_channels(colour) * height;
  if (pixels.size() != expected)
    return std::unexpected(
        CoreError::validation(fmt::format("PNG buffer holds {} bytes, expected {}", pixels.size(), expected)));
  ORBEL_TRY(auto stream, start_png_stream(-1, width, height, colour, PngProfile::Image));
  ORBEL_TRY_VOID(png_stream_write(stream, pixels));
  ORBEL_TRY_VOID(png_stream_finish(stream));
  return stream.take_bytes();
}

Status encode_png(std::filesystem::path const& path, std::uint32_t width, std::uint32_t height, PngColour colour,
                  std::span<const std::uint8_t> pixels) {
  ORBEL_TRY(auto bytes, encode_png_bytes(width, height, colour, pixels));
  ORBEL_TRY(auto out, DurableStream::open_output(path));
  ORBEL_TRY_VOID(out.write(bytes));
  return out.commit();
}

}  // namespace orbel::core
