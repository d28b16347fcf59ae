// Whole-file reads: files of every size class read back byte for byte,
// limits respected, text already in the buffer kept, pipes (no size) read to
// their end, and a file that grows after its size was taken read to its end.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/fd_io.hpp"
#include "store/bundle_fixture.hpp"

namespace orbel::core {
namespace {

// Neighbouring letters step by 7, and every 251 bytes the sequence shifts by one more, so the text
// repeats only after 26 x 251 = 6526 bytes. A block of 65536 bytes that is lost or read twice
// therefore changes the content instead of lining up with it.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Returns void because the ASSERT macros need it; a failed one leaves this helper, not the calling
// test. Mode "wb" empties an existing file, so the cases can reuse one path.
void write_file(std::filesystem::path const& path, std::string const& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  ASSERT_EQ(std::fclose(f), 0);
}

TEST(ReadFdText, FilesOfEverySizeWithLimitsAndExistingText) {
  store::testing::ScratchDir tmp;
  struct Case {
    std::size_t size;
    std::size_t limit;
    std::string before;
  };
  // The largest size_t, which no case can reach, so it acts as no limit.
  const std::size_t none = static_cast<std::size_t>(-1);
  for (auto const& c : std::vector<Case>{{0, none, ""},
                                         {1, none, ""},
                                         {65535, none, ""},
                                         {65536, none, ""},
                                         {65537, none, ""},
                                         {2'097'152, none, ""},
                                         {3'000'001, none, "kept"},
                                         {100, 10, ""},
                                         {100, 100, ""},
                                         {200'000, 150'000, ""},
                                         {100, 12, "prefix"},
                                         {100, 3, "longer than the limit"}}) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, limit " << c.limit << ", before `" << c.before << "`");
    const auto path = tmp / "f";
    const std::string content = pattern(c.size);
    write_file(path, content);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string out = c.before;
    ASSERT_TRUE(read_fd_text(fd, out, c.limit));
    ::close(fd);
    std::string want = c.before;
    // The limit counts the text already in the buffer: with "prefix" and a limit of 12, only 6
    // bytes are read. Text that is already longer stays whole, and the test also keeps the
    // unsigned subtraction from wrapping.
    if (want.size() < c.limit) want += content.substr(0, c.limit - want.size());
    EXPECT_EQ(out.size(), want.size());
    // Compared as a bool so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(out == want);
  }
}

TEST(ReadFdText, PipesAndGrowingFilesAreReadToTheirEnd) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string content = pattern(300'000);
  // The writer needs its own thread: a pipe normally holds far less than 300,000 bytes, so writing
  // it all before reading would block. Closing the write end afterwards is what gives the reader
  // its end of file.
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < content.size()) {
      auto n = ::write(p[1], content.data() + at, std::min<std::size_t>(7000, content.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(p[1]);
  });
  std::string out;
  EXPECT_TRUE(read_fd_text(p[0], out));
  writer.join();
  ::close(p[0]);
  EXPECT_TRUE(out == content);

  // The size is taken when the read starts; what is appended before the
  // reader reaches the end is still read.
  store::testing::ScratchDir tmp;
  const auto path = tmp / "grows";
  write_file(path, pattern(1000));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string head;
  // Stops at the limit and leaves the descriptor at offset 10, where the second read carries on.
  // That read has to return the other 990 bytes and the 70,000 appended ones.
  ASSERT_TRUE(read_fd_text(fd, head, 10));
  int w = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(w, 0);
  const std::string more = pattern(70'000);
  ASSERT_EQ(::write(w, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ::close(w);
  std::string rest;
  ASSERT_TRUE(read_fd_text(fd, rest));
  ::close(fd);
  EXPECT_TRUE(head + rest == pattern(1000) + more);
}

TEST(ReadFdText, AFailedReadReportsFailure) {
  store::testing::ScratchDir tmp;
  // A folder can be opened for reading, but read() on it fails with EISDIR, which gives a
  // dependable error on a valid descriptor.
  int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string out;
  // Cleared so that the EISDIR checked below must come from this call; read_fd_text has to leave
  // errno intact when it fails.
  errno = 0;
  EXPECT_FALSE(read_fd_text(fd, out));
  EXPECT_EQ(errno, EISDIR);
  ::close(fd);
}

}  // namespace
}  // namespace orbel::core
