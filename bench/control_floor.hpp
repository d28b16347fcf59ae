#pragma once
// The floor of the control socket benchmarks: a raw framed server (a thread
// per connection, fixed answers: no JSON, no checks, no hand-over to a
// window), and the plain connect both benchmarks' clients use.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "control_api/frame.hpp"

namespace orbel::bench {

// A connected Unix stream socket, or -1.
inline int connect_to(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The floor: every frame answered with fixed bytes.
class FramedFloor {
 public:
  explicit FramedFloor(std::filesystem::path path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0)
      std::abort();
    hello_reply_ = R"({"ok":true,"instance_id":"0000000000000000","process_start_unix":0,"build_version":"1.4.0",)"
                   R"("api_version":"1.0","ipc_version":1,"error":null})";
    set_response_bytes(64);
    accept_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::thread([this, fd] {
          auto hello = control_api::read_frame(fd, control_api::kHelloFrameLimit);
          if (hello && *hello && control_api::write_frame(fd, hello_reply_)) {
            for (;;) {
              auto body = control_api::read_frame(fd, control_api::kRequestFrameLimit);
              if (!body || !*body) break;
              if (!control_api::write_frame(fd, *response_.load())) break;
            }
          }
          ::close(fd);
        }).detach();
      }
    });
  }
  ~FramedFloor() {
    stop_ = true;
    accept_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  // Responses from now on are this long. Earlier texts stay alive for
  // connections still writing them.
  void set_response_bytes(std::size_t n) {
    kept_.push_back(std::make_shared<const std::string>(n, 'x'));
    response_.store(kept_.back().get());
  }

 private:
  std::filesystem::path path_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::string hello_reply_;
  std::vector<std::shared_ptr<const std::string>> kept_;
  std::atomic<const std::string*> response_{nullptr};
  std::thread accept_;
};

}  // namespace orbel::bench
