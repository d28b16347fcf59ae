/*
 * Checks that a durable write either replaces its target whole or leaves it as it was. The fixture
 * provides an empty scratch folder; the tests write there through write_file_durable or
 * DurableStream, read the target back and count the folder's entries, because a leftover temporary
 * would raise the count. A stream goes through open, write and commit in that order, and the
 * target changes only at the last step.
 */
#include "core/durable.hpp"
#include "core/durable_stream.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbel::core {
namespace {

namespace fs = std::filesystem;

class Durable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("orbel-durable-{}", ::getpid());
    // The folder name depends only on the process id, so whatever an earlier run with the same id
    // left is cleared before the entries are counted.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Counts direct children only: a folder with something inside it adds one.
  std::size_t entries() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

TEST_F(Durable, ReplacesTheTargetWithTheGivenMode) {
  auto target = dir_ / "prefs.json";
  ASSERT_TRUE(write_file_durable(target, std::string_view("old")));
  ASSERT_TRUE(write_file_durable(target, std::string_view("{\"new\": 1}"), 0600));
  EXPECT_EQ(read(target), "{\"new\": 1}");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(), 1u);  // no temporary file left
}

TEST_F(Durable, FailuresLeaveNothingBehind) {
  auto missing = dir_ / "no" / "x.json";
  auto r = write_file_durable(missing, std::string_view("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::IoAt);

  // A folder in the target's place: the rename fails, the temporary goes.
  auto blocked = dir_ / "blocked";
  fs::create_directories(blocked / "inside");
  auto b = write_file_durable(blocked, std::string_view("x"));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text(), blocked.string());
  // The one entry is the blocked folder, so the first failed write did not create the missing
  // parent "no" either.
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

TEST_F(Durable, StreamPiecesAcrossTheBufferArriveInOrderOnlyAtCommit) {
  auto target = dir_ / "out.txt";
  ASSERT_TRUE(write_file_durable(target, std::string_view("old")));
  // With a size of 8, the first two pieces make 7 bytes, the third has 14 and exceeds the buffer
  // by itself, and an empty piece comes later.
  auto out = DurableStream::open(target, 0666, 8);
  ASSERT_TRUE(out);
  std::string expected;
  for (std::string piece : {"ab", "cdefg", "hijklmnopqrstu", "v", "", "wxyz0123"}) {
    ASSERT_TRUE(out->write(piece));
    expected += piece;
  }
  EXPECT_EQ(read(target), "old");  // untouched until the commit
  // The old target and the temporary beside it, which the commit turns into one file.
  EXPECT_EQ(entries(), 2u);
  ASSERT_TRUE(out->commit());
  EXPECT_EQ(read(target), expected);
  EXPECT_EQ(entries(), 1u);
  EXPECT_FALSE(out->write("more"));  // spent
}

TEST_F(Durable, StreamDroppingOrFailingLeavesNoTemporaryAndTheTargetAlone) {
  auto target = dir_ / "keep.txt";
  ASSERT_TRUE(write_file_durable(target, std::string_view("kept")));
  {
    auto out = DurableStream::open(target);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("half"));
  }
  EXPECT_EQ(read(target), "kept");
  EXPECT_EQ(entries(), 1u);

  fs::create_directories(dir_ / "blocked" / "inside");
  auto out = DurableStream::open(dir_ / "blocked");
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("x"));
  // Opening and writing succeed even with a folder in the way; the failure shows only here, and it
  // names the destination, not the temporary.
  auto r = out->commit();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), (dir_ / "blocked").string());
  EXPECT_EQ(entries(), 2u);

  auto missing = DurableStream::open(dir_ / "no" / "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), (dir_ / "no" / "x").string());
}

}  // namespace
}  // namespace orbel::core
