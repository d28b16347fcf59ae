#include "control_api/frame.hpp"

#include <array>
#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

namespace orbel::control_api {

namespace {

core::CoreError short_write() { return core::CoreError::message("failed to write whole buffer"); }

// Sends the iovecs whole, continuing partial sends.
core::Status send_iov(int socket, iovec* iov, std::size_t count) {
  while (count > 0) {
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
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

core::Status send_all(int socket, std::string_view bytes) {
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  return send_iov(socket, &iov, 1);
}

core::Status write_frame(int socket, std::string_view body) {
  if (body.size() > 0xFFFFFFFFull) return std::unexpected(core::CoreError::limit("frame too large"));
  const auto n = static_cast<std::uint32_t>(body.size());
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
  const std::uint64_t length = (std::uint64_t{header[0]} << 24) | (std::uint64_t{header[1]} << 16) |
                               (std::uint64_t{header[2]} << 8) | std::uint64_t{header[3]};
  if (length > limit)
    return std::unexpected(core::CoreError::limit(fmt::format("frame of {} bytes exceeds the {}-byte limit", length, limit)));
  // Sized first and read in place. (resize_and_overwrite is not used: the
  // libstdc++ of GCC 12 hands its callback the grown capacity rather than the
  // requested size, which would read past the frame.)
  std::string body(length, '\0');
  auto r = read_exact(socket, body.data(), body.size());
  if (!r) return std::unexpected(std::move(r).error());
  if (*r < body.size()) return std::unexpected(core::CoreError::message("unexpected end of file"));
  return std::optional<std::string>(std::move(body));
}

core::Result<unsigned> peer_uid(int socket) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
    return std::unexpected(core::CoreError::io(core::SystemError::last()));
  return static_cast<unsigned>(cred.uid);
}

}  // namespace orbel::control_api
