/*
 * Moves length-prefixed messages over a socket. Everything sent goes through send_iov, which loops
 * until all bytes have left. Reading has two forms: read_frame pulls a whole frame from the socket
 * itself, while FrameAssembler does no I/O and relies on its caller to read at most wanted()
 * bytes, pass them to feed() and repeat until complete(). Both check the announced length against
 * a limit before they take in any of the body.
 */
#include "control_api/frame.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

namespace orbel::control_api {

namespace {

// Bodies are read (and grown) this many bytes at a time.
constexpr std::size_t kReadStep = 64 * 1024;

core::CoreError over_limit(std::uint64_t length, std::uint64_t limit) {
  return core::CoreError::limit(fmt::format("frame of {} bytes exceeds the {}-byte limit", length, limit));
}

core::CoreError short_write() { return core::CoreError::message("failed to write whole buffer"); }

// Sends the iovecs whole, continuing partial sends.
core::Status send_iov(int socket, iovec* iov, std::size_t count) {
  while (count > 0) {
    // An empty send_all finishes here without calling sendmsg, whose return of zero would be
    // reported below as a failed write.
    if (iov->iov_len == 0) {
      ++iov;
      --count;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    ssize_t n = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::CoreError::io(core::SystemError::last()));
    if (n == 0) return std::unexpected(short_write());
    auto sent = static_cast<std::size_t>(n);
    // Steps over the buffers that went out whole, then moves into the one that was cut. With a
    // 4-byte header, a 10-byte body and 7 bytes sent, the header is dropped and the body resumes 3
    // bytes in with 7 left. This edits the caller's iovec array.
    while (count > 0 && sent >= iov->iov_len) {
      sent -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + sent;
      iov->iov_len -= sent;
    }
  }
  return {};
}

// Reads until `size` bytes are in or the stream ends; interrupted reads are
// repeated. The count read, or an I/O error.
core::Result<std::size_t> read_exact(int socket, char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(socket, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::CoreError::io(core::SystemError::last()));
    // End of stream is not an error at this level; the short count lets read_frame tell an end in
    // the header from one inside the body.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

core::Status send_all(int socket, std::string_view bytes) {
  // iovec has no const form; sendmsg only reads from the buffer.
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  return send_iov(socket, &iov, 1);
}

core::Status write_frame(int socket, std::string_view body) {
  // Must come before the cast to 32 bits, which would announce a body of exactly 2^32 bytes as
  // length 0.
  if (body.size() > 0xFFFFFFFFull) return std::unexpected(core::CoreError::limit("frame too large"));
  const auto n = static_cast<std::uint32_t>(body.size());
  // Most significant byte first: a body of 300 bytes gets the header 0, 0, 1, 44.
  std::array<unsigned char, 4> header{static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                      static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  // Header and body leave in one call when the socket takes them.
  std::array<iovec, 2> iov{iovec{header.data(), header.size()},
                           iovec{const_cast<char*>(body.data()), body.size()}};
  return send_iov(socket, iov.data(), iov.size());
}

core::Result<std::optional<std::string>> read_frame(int socket, std::uint64_t limit) {
  std::array<unsigned char, 4> header{};
  auto got = read_exact(socket, reinterpret_cast<char*>(header.data()), header.size());
  if (!got) return std::unexpected(std::move(got).error());
  if (*got < header.size()) return std::optional<std::string>();  // a clean end between frames
  // Each byte is widened before the shift. As a plain int, a first byte of 128 or more would reach
  // the sign bit and turn into a huge length.
  const std::uint64_t length = (std::uint64_t{header[0]} << 24) | (std::uint64_t{header[1]} << 16) |
                               (std::uint64_t{header[2]} << 8) | std::uint64_t{header[3]};
  if (length > limit) return std::unexpected(over_limit(length, limit));
  // Grown in steps as the bytes come, so a header announcing a large body
  // holds no memory for bytes that never arrive.
  std::string body;
  // A length of 150000 is read as 65536, 65536 and 18928 bytes. A length of 0 skips the loop and
  // returns an empty string, which differs from the empty optional above.
  while (body.size() < length) {
    const std::size_t done = body.size();
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kReadStep));
    body.resize(done + step);
    auto r = read_exact(socket, body.data() + done, step);
    if (!r) return std::unexpected(std::move(r).error());
    if (*r < step) return std::unexpected(core::CoreError::message("unexpected end of file"));
  }
  return std::optional<std::string>(std::move(body));
}

std::size_t FrameAssembler::wanted() const {
  // Until the header is complete only its own missing bytes are asked for, because the body length
  // is not known yet.
  if (header_done_ < 4) return 4 - header_done_;
  return static_cast<std::size_t>(length_ - body_.size());
}

// Input may be split anywhere, even inside the header. Six bytes that announce a length of 5 fill
// the header, put 2 bytes in the body and leave wanted() at 3.
core::Status FrameAssembler::feed(std::string_view bytes) {
  while (!bytes.empty() && header_done_ < 4) {
    header_[header_done_++] = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    if (header_done_ == 4) {
      length_ = (std::uint64_t{header_[0]} << 24) | (std::uint64_t{header_[1]} << 16) |
                (std::uint64_t{header_[2]} << 8) | std::uint64_t{header_[3]};
      if (length_ > limit_) return std::unexpected(over_limit(length_, limit_));
    }
  }
  // Bytes past the end of the frame are dropped without an error, so a caller that feeds more than
  // wanted() loses the start of the next frame. With the header still incomplete, nothing is left
  // to append here.
  bytes = bytes.substr(0, wanted());
  body_.append(bytes);
  return {};
}

core::Result<unsigned> peer_uid(int socket) {
  ucred cred{};
  socklen_t size = sizeof cred;
  // SO_PEERCRED is a Linux socket option; of the credentials it fills in, only the user id is
  // passed on.
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
    return std::unexpected(core::CoreError::io(core::SystemError::last()));
  return static_cast<unsigned>(cred.uid);
}

}  // namespace orbel::control_api
