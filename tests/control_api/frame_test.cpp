#include "control_api/frame.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "control_api/agent_files.hpp"
#include "control_api/wire_records.hpp"
#include "test_paths.hpp"

namespace orbel::control_api {
namespace {

namespace fs = std::filesystem;

// A connected pair of stream sockets; `ours` reads, `theirs` plays the peer.
struct SocketPair {
  int ours = -1;
  int theirs = -1;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours = fds[0];
    theirs = fds[1];
  }
  ~SocketPair() {
    if (ours >= 0) ::close(ours);
    if (theirs >= 0) ::close(theirs);
  }
  void close_theirs() {
    ::close(theirs);
    theirs = -1;
  }
};

std::string header(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Everything still unread on the socket once the peer has closed.
std::string drain(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// What read_frame made of the stream: "body:<bytes>", "end", or the error.
std::string outcome(const core::Result<std::optional<std::string>>& r) {
  if (!r) return "error: " + bare_message(r.error());
  return *r ? "body:" + **r : "end";
}

TEST(Frame, ReadsWhatThePeerSent) {
  struct Case {
    std::string sent;  // then the peer closes
    std::uint64_t limit;
    std::string first, second, left_unread;
  } cases[] = {
      // End of stream before a whole header is a clean end.
      {"", 16, "end", "end", ""},
      {std::string(1, '\0'), 16, "end", "end", ""},
      {std::string(2, '\0'), 16, "end", "end", ""},
      {std::string(3, '\0'), 16, "end", "end", ""},
      // A zero length is a frame with an empty body.
      {header(0), 16, "body:", "end", ""},
      // A complete frame whose body is unfinished JSON is still a frame.
      {header(5) + R"({"a":)", 16, R"(body:{"a":)", "end", ""},
      // A length equal to the limit is read; the next frame stays in the socket.
      {header(8) + "12345678" + header(1) + "x", 8, "body:12345678", "body:x", ""},
      // Bodies longer than a short string's inline room, each followed by a
      // frame: the read stops at the announced length.
      {header(16) + std::string(16, 'a') + header(1) + "x", 64, "body:" + std::string(16, 'a'), "body:x", ""},
      {header(22) + std::string(22, 'b') + header(2) + "yz", 64, "body:" + std::string(22, 'b'), "body:yz", ""},
      // One byte over the limit is refused before its body, which stays unread.
      {header(9) + "123456789", 8, "error: frame of 9 bytes exceeds the 8-byte limit", "", "123456789"},
      // The stream ending inside a body is an error, not a clean end.
      {header(5) + "abc", 16, "error: unexpected end of file", "", ""},
      {header(1), 16, "error: unexpected end of file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    SocketPair p;
    ASSERT_TRUE(send_all(p.theirs, c.sent));
    p.close_theirs();
    auto first = read_frame(p.ours, c.limit);
    EXPECT_EQ(outcome(first), c.first);
    if (!first) {
      EXPECT_EQ(drain(p.ours), c.left_unread);
      continue;
    }
    EXPECT_EQ(outcome(read_frame(p.ours, c.limit)), c.second);
  }
}

// A header announcing a large body holds memory only for the bytes that came.
TEST(Frame, TheAssemblerGrowsWithTheBytesNotWithTheHeader) {
  FrameAssembler frame(kRequestFrameLimit);
  EXPECT_EQ(frame.wanted(), 4u);
  ASSERT_TRUE(frame.feed(header(static_cast<std::uint32_t>(kRequestFrameLimit)).substr(0, 3)));
  EXPECT_TRUE(frame.started());
  ASSERT_TRUE(frame.feed(header(static_cast<std::uint32_t>(kRequestFrameLimit)).substr(3) + "0123456789"));
  EXPECT_EQ(frame.wanted(), kRequestFrameLimit - 10);
  EXPECT_FALSE(frame.complete());
  EXPECT_LT(frame.held_bytes(), std::size_t{1} << 16);

  // Bytes past the frame's end are not taken.
  FrameAssembler small(16);
  ASSERT_TRUE(small.feed(header(3) + "abcdef"));
  ASSERT_TRUE(small.complete());
  EXPECT_EQ(small.wanted(), 0u);
  EXPECT_EQ(small.take(), "abc");

  FrameAssembler over(16);
  auto refused = over.feed(header(17));
  ASSERT_FALSE(refused);
  EXPECT_EQ(bare_message(refused.error()), "frame of 17 bytes exceeds the 16-byte limit");
}

TEST(Frame, ErrorKinds) {
  SocketPair p;
  ASSERT_TRUE(send_all(p.theirs, header(9) + "x"));
  auto over = read_frame(p.ours, 8);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), core::CoreError::Kind::LimitExceeded);

  SocketPair q;
  ASSERT_TRUE(send_all(q.theirs, header(3) + "x"));
  q.close_theirs();
  auto cut = read_frame(q.ours, 8);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), core::CoreError::message("unexpected end of file"));
}

// The request limit itself, with bodies larger than a socket buffer: a writer
// thread feeds the socket while the reader takes whole frames.
TEST(Frame, RequestLimitAndLargeBodies) {
  SocketPair p;
  const std::string at_limit(kRequestFrameLimit, 'a');
  std::string medium(300000, 'm');
  medium[0] = '{';
  std::thread writer([&] {
    EXPECT_TRUE(write_frame(p.theirs, at_limit));
    EXPECT_TRUE(write_frame(p.theirs, medium));
    EXPECT_TRUE(write_frame(p.theirs, ""));
    EXPECT_TRUE(send_all(p.theirs, header(kRequestFrameLimit + 1) + "tail"));
    p.close_theirs();
  });
  auto a = read_frame(p.ours, kRequestFrameLimit);
  auto b = read_frame(p.ours, kRequestFrameLimit);
  auto c = read_frame(p.ours, kRequestFrameLimit);
  auto d = read_frame(p.ours, kRequestFrameLimit);
  writer.join();
  ASSERT_TRUE(a && *a);
  EXPECT_EQ(**a, at_limit);
  ASSERT_TRUE(b && *b);
  EXPECT_EQ(**b, medium);
  ASSERT_TRUE(c && *c);
  EXPECT_EQ(**c, "");
  ASSERT_FALSE(d);
  EXPECT_EQ(bare_message(d.error()), "frame of 4194305 bytes exceeds the 4194304-byte limit");
  EXPECT_EQ(drain(p.ours), "tail");
}

TEST(Frame, SendingToAClosedPeerIsAnErrorNotASignal) {
  SocketPair p;
  ::close(p.ours);
  p.ours = -1;
  auto st = write_frame(p.theirs, "{}");
  ASSERT_FALSE(st);
  ASSERT_TRUE(st.error().system_error());
  EXPECT_EQ(st.error().system_error()->code, EPIPE);
}

TEST(Frame, ABodyOfFourGibibytesSendsNothing) {
  // Address space only: the length is refused before any byte is touched.
  const std::size_t size = std::size_t{1} << 32;
  void* region = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  SocketPair p;
  auto st = write_frame(p.theirs, std::string_view(static_cast<const char*>(region), size));
  ::munmap(region, size);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), core::CoreError::limit("frame too large"));
  p.close_theirs();
  EXPECT_EQ(drain(p.ours), "");
}

fs::path source_dir() {
  if (const char* env = std::getenv("ORBEL_SOURCE_DIR")) return env;
  return ORBEL_SOURCE_DIR;
}

// A second implementation of the frame, in Python's standard library, on the
// other end of the socket: it answers our request, sends a Hello of its own
// and an empty frame, then closes.
TEST(Frame, PythonPeerSpeaksTheSameFrame) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
  SocketPair p;
  const auto script = (source_dir() / "tests/control_api/peers/frame_peer.py").string();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(p.theirs, 3);  // dup2 clears close-on-exec on the copy
    ::execl("/usr/bin/python3", "python3", script.c_str(), "3", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  p.close_theirs();

  auto args = json::parse(R"({"text":"å ▸ \"q\" \\ \n","list":[1,-2,2.5,null,true],"big":")" +
                          std::string(200000, 'z') + R"("})");
  ASSERT_TRUE(args);
  ASSERT_TRUE(send_record(p.ours, WireRequest{41, "orbel_query", *args}));

  auto response = receive_record<IpcResponse>(p.ours, kResponseFrameLimit);
  ASSERT_TRUE(response && *response) << (response ? "end" : response.error().display());
  EXPECT_EQ((*response)->id, 41u);
  const json::Value& envelope = (*response)->envelope;
  ASSERT_TRUE(envelope.find("args"));
  EXPECT_EQ(*envelope.find("args"), *args);
  EXPECT_EQ(*envelope.find("tool"), json::Value("orbel_query"));

  auto hello = receive_record<Hello>(p.ours, kHelloFrameLimit);
  ASSERT_TRUE(hello && *hello) << (hello ? "end" : hello.error().display());
  EXPECT_EQ((*hello)->ipc_version, 1u);
  EXPECT_EQ((*hello)->profile, "desktop");
  EXPECT_EQ((*hello)->client, "python peer ✓");

  EXPECT_EQ(outcome(read_frame(p.ours, kHelloFrameLimit)), "body:");
  EXPECT_EQ(outcome(read_frame(p.ours, kHelloFrameLimit)), "end");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python peer failed";
}

}  // namespace
}  // namespace orbel::control_api
