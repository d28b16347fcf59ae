#pragma once
// The one PNG writer: lossless 8-bit RGB or straight-alpha RGBA, not
// interlaced, fed rows top to bottom as they are produced. Rows are filtered
// adaptively (Up, Sub, Average, Paeth; smallest sum of the filtered bytes
// read as signed, a later filter wins a tie, a zero sum ends the search) and
// deflated into one zlib stream. A profile fixes the chunks and the DEFLATE
// level:
//
//   Still  sRGB chunk, IDAT chunks of 4096 bytes, level 6, streamed;
//   Frame  the same at level 1 (fastest), for frames of a film;
//   Image  no sRGB chunk, IDAT chunks of up to 2^31 - 1 bytes, level 6, the
//          filtered rows buffered whole until finish (whole-image exports).
//
// Filtering and deflating run on the shared pool in pieces of about 1 MiB;
// each piece is primed with the 32 KiB of filtered bytes before it and ends
// on a byte boundary, so the pieces join into one ordinary zlib stream whose
// bytes do not depend on the thread count.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/error.hpp"

namespace orbel::core {

enum class PngColour : std::uint8_t { Rgb, Rgba };
enum class PngProfile : std::uint8_t { Still, Frame, Image };

// Bytes per pixel of a colour kind: 3 or 4.
std::uint32_t png_channels(PngColour colour);

inline constexpr std::uint64_t kPngMaxSide = 2147483647u;  // 2^31 - 1
inline constexpr std::size_t kPngWriteBuffer = 8 * 1024;

class PngStream {
 public:
  PngStream(PngStream&&) noexcept;
  PngStream& operator=(PngStream&&) noexcept;
  ~PngStream();

  std::uint32_t width() const;
  std::uint32_t height() const;
  std::uint32_t rows_written() const;
  // The file bytes produced so far, for a stream with no file (fd -1).
  std::string take_bytes();

 private:
  struct State;
  explicit PngStream(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
  friend Result<PngStream> start_png_stream(int fd, std::uint64_t width, std::uint64_t height, PngColour colour,
                                            PngProfile profile);
  friend Status png_stream_write(PngStream& stream, std::span<const std::uint8_t> rows);
  friend Status png_stream_finish(PngStream& stream);
};

// Writes the signature, IHDR and (by profile) sRGB into `fd`, which the
// caller keeps open and closes; fd -1 collects the bytes in memory instead.
// Refuses a zero side ("PNG image has zero width or height") and a side
// above PNG's limit ("PNG image side {} exceeds 2147483647"). A failed write
// is an I/O error.
Result<PngStream> start_png_stream(int fd, std::uint64_t width, std::uint64_t height, PngColour colour,
                                   PngProfile profile);

// Whole rows (width × channels bytes each), at most the rows still missing.
// A failed write is an I/O error carrying the system error; a wrong length
// or too many rows is refused with a message.
Status png_stream_write(PngStream& stream, std::span<const std::uint8_t> rows);

// Ends the zlib stream, writes the last IDAT and IEND, flushes the write
// buffer. Refuses a stream that has not received every row.
Status png_stream_finish(PngStream& stream);

// The whole PNG file (Image profile) as bytes. Refuses a zero width or
// height, and a pixel buffer whose length is not width × height × channels
// (naming both lengths).
Result<std::string> encode_png_bytes(std::uint32_t width, std::uint32_t height, PngColour colour,
                                     std::span<const std::uint8_t> pixels);

// Writes the PNG (Image profile) to `path` (permission bits 0666 before the
// umask). The file goes to a temporary name first and is renamed into place
// only when complete, so a refused image or a failed write leaves whatever
// was at `path` before.
Status encode_png(std::filesystem::path const& path, std::uint32_t width, std::uint32_t height, PngColour colour,
                  std::span<const std::uint8_t> pixels);

}  // namespace orbel::core
