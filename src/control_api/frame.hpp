#pragma once
// The frame of the control socket: a 4-byte big-endian body length, then the
// body (one compact JSON document). One codec serves both ends of the wire.
//
// read_frame reads the socket with exact-length reads and keeps no read-ahead
// buffer, so it never consumes a byte past the frame it returns. After any
// error of read_frame the stream is out of step (a length was refused before
// its body, or the stream broke inside a frame): the caller closes the
// connection. Sends never raise SIGPIPE; a closed peer is an error value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orbel::control_api {

// The largest body each reader accepts.
inline constexpr std::uint64_t kHelloFrameLimit = 65536;
inline constexpr std::uint64_t kHelloReplyFrameLimit = 65536;
inline constexpr std::uint64_t kRequestFrameLimit = 4194304;
inline constexpr std::uint64_t kResponseFrameLimit = 16777216;

// Sends all bytes: interrupted sends are repeated, partial sends continued; a
// send of zero bytes fails with "failed to write whole buffer".
core::Status send_all(int socket, std::string_view bytes);

// One frame. A body of 2^32 bytes or more sends nothing and fails with the
// limit error "frame too large".
core::Status write_frame(int socket, std::string_view body);

// One frame's body (empty for a length of 0), or none when the stream ends
// cleanly before a frame (after 0 to 3 header bytes). A length above `limit`
// is refused before its body with the limit error "frame of {} bytes exceeds
// the {}-byte limit"; the stream ending inside the body is "unexpected end of
// file"; failing reads are I/O errors.
core::Result<std::optional<std::string>> read_frame(int socket, std::uint64_t limit);

// One frame put together from the bytes as they arrive: the body grows with
// what came, so a length announced in the header costs nothing until its
// bytes are here. `wanted` never reaches past the frame, so a reader that
// asks for at most that many bytes keeps no read-ahead.
class FrameAssembler {
 public:
  explicit FrameAssembler(std::uint64_t limit) : limit_(limit) {}
  // Bytes still missing from the frame (header first); 0 once complete.
  std::size_t wanted() const;
  // Takes up to `wanted()` bytes. A header above the limit fails with the
  // limit error of read_frame.
  core::Status feed(std::string_view bytes);
  bool started() const { return header_done_ > 0; }
  bool header_complete() const { return header_done_ == 4; }
  bool complete() const { return header_done_ == 4 && body_.size() == length_; }
  // The finished body; the assembler is spent.
  std::string take() { return std::move(body_); }
  // Memory the body holds now.
  std::size_t held_bytes() const { return body_.capacity(); }

 private:
  std::uint64_t limit_;
  unsigned char header_[4] = {};
  std::size_t header_done_ = 0;
  std::uint64_t length_ = 0;
  std::string body_;
};

// The user id of the process at the other end of a connected Unix socket, as
// the kernel recorded it when the connection was made.
core::Result<unsigned> peer_uid(int socket);

}  // namespace orbel::control_api
