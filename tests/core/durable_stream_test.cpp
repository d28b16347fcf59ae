// The streaming durable write of user-named outputs: permission bits from the
// umask, links kept, earlier files untouched by failures and dropped writers,
// pipes and devices written in place.

#include "core/durable_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "store/bundle_fixture.hpp"

namespace orbel::core {
namespace {

namespace fs = std::filesystem;

std::string slurp(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t entries(fs::path const& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

Status write_all(DurableStream& out, std::string_view text) {
  // Small pieces, so that the buffer fills and flushes more than once.
  for (std::size_t i = 0; i < text.size(); i += 1000)
    if (auto st = out.write(text.substr(i, 1000)); !st) return st;
  return out.commit();
}

TEST(DurableOutput, ModeIsTheUmasksAndContentArrivesWhole) {
  store::testing::ScratchDir dir;
  std::string const text(20000, 'x');
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    fs::path const p = dir.path() / ("m" + std::to_string(mask) + ".svg");
    mode_t const old = ::umask(mask);
    auto out = DurableStream::open_output(p);
    ::umask(old);
    ASSERT_TRUE(out) << out.error().display();
    ASSERT_TRUE(write_all(*out, text));
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << mask;
    EXPECT_EQ(slurp(p), text);
  }
}

// A link at the destination is replaced by the new file, never followed:
// whoever left it there cannot send the write elsewhere.
TEST(DurableOutput, ALinkAtTheDestinationIsReplacedAndItsTargetUntouched) {
  store::testing::ScratchDir dir;
  fs::create_directories(dir.path() / "real");
  std::ofstream(dir.path() / "real" / "map.svg") << "old";
  fs::create_symlink("real/map.svg", dir.path() / "link.svg");
  fs::create_symlink("link.svg", dir.path() / "link2.svg");  // a chain of links
  fs::create_symlink("real/fresh.svg", dir.path() / "dangling.svg");
  for (char const* name : {"link2.svg", "dangling.svg"}) {
    SCOPED_TRACE(name);
    auto out = DurableStream::open_output(dir.path() / name);
    ASSERT_TRUE(out) << out.error().display();
    ASSERT_TRUE(write_all(*out, name));
    EXPECT_FALSE(fs::is_symlink(dir.path() / name));
    EXPECT_EQ(slurp(dir.path() / name), name);
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.svg"));
  EXPECT_EQ(slurp(dir.path() / "real" / "map.svg"), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "real" / "fresh.svg"));
  EXPECT_EQ(entries(dir.path() / "real"), 1u);
}

TEST(DurableOutput, DroppedOrFailedWritersLeaveTheEarlierFile) {
  store::testing::ScratchDir dir;
  fs::path const p = dir.path() / "map.svg";
  std::ofstream(p) << "earlier";
  {
    auto out = DurableStream::open_output(p);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write(std::string(50000, 'y')));
  }  // dropped before commit
  EXPECT_EQ(slurp(p), "earlier");
  EXPECT_EQ(entries(dir.path()), 1u);

  // The rename fails (the destination became a folder): the temporary goes too.
  fs::path const q = dir.path() / "q.svg";
  auto out = DurableStream::open_output(q);
  ASSERT_TRUE(out);
  fs::create_directories(q / "inside");
  ASSERT_TRUE(out->write("data"));
  EXPECT_FALSE(out->commit());
  EXPECT_TRUE(fs::is_directory(q));
  EXPECT_EQ(entries(dir.path()), 2u);

  // A folder that does not exist: the error names the path as given.
  auto missing = DurableStream::open_output(dir.path() / "no" / "map.svg");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display().find((dir.path() / "no" / "map.svg").string()), std::string::npos);
}

TEST(DurableOutput, PipesAndDevicesAreWrittenInPlace) {
  store::testing::ScratchDir dir;
  fs::path const fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = slurp(fifo); });
  std::string const text(30000, 'z');
  auto out = DurableStream::open_output(fifo);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_TRUE(write_all(*out, text));
  reader.join();
  EXPECT_EQ(got, text);
  EXPECT_EQ(entries(dir.path()), 1u);  // no temporary file beside the pipe

  if (::access("/dev/full", W_OK) == 0) {  // a device that refuses every write
    auto full = DurableStream::open_output("/dev/full");
    ASSERT_TRUE(full) << full.error().display();
    EXPECT_FALSE(write_all(*full, text));
  }
  auto null = DurableStream::open_output("/dev/null");
  ASSERT_TRUE(null) << null.error().display();
  EXPECT_TRUE(write_all(*null, text));

  // Behind a link (as /dev/stdout is), a pipe is still written through it.
  fs::create_symlink(fifo, dir.path() / "to-pipe");
  std::thread again([&] { got = slurp(fifo); });
  auto linked = DurableStream::open_output(dir.path() / "to-pipe");
  ASSERT_TRUE(linked) << linked.error().display();
  EXPECT_TRUE(write_all(*linked, "through the link"));
  again.join();
  EXPECT_EQ(got, "through the link");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "to-pipe"));
}

// A process's open descriptor, by any of its names, is written in place even
// when it is open on a regular file: through the descriptor itself, so that
// an append keeps what the file held and no rename hides the file it names.
TEST(DurableOutput, AnOpenDescriptorIsWrittenInPlaceWhateverItIsOpenOn) {
  store::testing::ScratchDir dir;
  fs::path const log = dir.path() / "log.txt";
  std::ofstream(log) << "earlier\n";
  int const fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fs::create_symlink(fmt::format("/proc/self/fd/{}", fd), dir.path() / "to-fd");
  struct Case {
    std::string name;
    std::string text;
  };
  std::vector<Case> const cases{
      {fmt::format("/proc/self/fd/{}", fd), "one\n"},
      {fmt::format("/proc/{}/fd/{}", ::getpid(), fd), "two\n"},
      {fmt::format("/dev/fd/{}", fd), "three\n"},
      {(dir.path() / "to-fd").string(), "four\n"},
  };
  std::string expected = "earlier\n";
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(writes_in_place(c.name));
    auto out = DurableStream::open_output(c.name);
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_TRUE(write_all(*out, c.text));
    expected += c.text;
    EXPECT_EQ(slurp(log), expected);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "to-fd"));
  EXPECT_EQ(entries(dir.path()), 2u);  // no temporary file anywhere
  ::close(fd);

  // A descriptor open for reading only is refused, not written around.
  int const reading = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reading, 0);
  EXPECT_FALSE(DurableStream::open_output(fmt::format("/proc/self/fd/{}", reading)));
  ::close(reading);
  EXPECT_EQ(slurp(log), expected);

  // Plain files, links to them, missing names and folders are replaced as before.
  fs::create_symlink(log, dir.path() / "to-log");
  for (fs::path const& p : {log, dir.path() / "to-log", dir.path() / "absent", dir.path()})
    EXPECT_FALSE(writes_in_place(p)) << p;
}

}  // namespace
}  // namespace orbel::core
