// Frames of the control socket: the input is the byte stream one peer sent,
// read frame by frame until the stream ends or is refused.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "control_api/frame.hpp"

using namespace orbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  // The writer runs beside the reader, so inputs larger than the socket's
  // buffer cannot block; closing its end is the stream's end.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(fds[1], data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  const std::uint64_t limit = size > 0 && (data[0] & 1) ? control_api::kHelloFrameLimit : control_api::kRequestFrameLimit;
  for (;;) {
    auto frame = control_api::read_frame(fds[0], limit);
    if (!frame || !frame->has_value()) break;
  }
  ::close(fds[0]);
  writer.join();
  return 0;
}
