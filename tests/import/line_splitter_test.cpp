/*
 * Checks how an edge list is cut into lines and pieces, and that line numbers, skipped lines and
 * counts stay right across the borders between them. Each test writes a text file through split(),
 * which opens it, runs split_edge_list into a new sink and returns the status with the sink's edge
 * and node counts. The counts are read even after a failure, so the tests can tell how much was
 * stored before it.
 */
#include "import/line_splitter.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "import/test_util.hpp"
#include "store/dataset.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;

Dialect int_pairs() {
  Dialect d;
  d.delimiter = Delimiter::Whitespace;
  d.width = 2;
  d.id_type = store::IdType::I64;
  d.comments = "#";
  return d;
}

struct Split {
  PassStatus status;
  std::uint64_t edges = 0;
  std::uint64_t nodes = 0;
};

// The bundle is named after the file, so one directory can serve several calls as long as their
// names differ.
Split split(TempDir const& dir, std::string const& name, std::string const& text, Dialect const& d,
            std::atomic<bool> const* cancel = nullptr) {
  auto path = dir.write(name, text);
  auto sink = sink_begin(dir.path() / (name + ".bundle"), SinkOptions{.node_id_type = d.id_type});
  EXPECT_TRUE(sink.has_value());
  auto input = open_input(path, make_byte_counter());
  EXPECT_TRUE(input.has_value());
  Split out;
  out.status = split_edge_list(std::move(*input), path, d, cancel, *sink);
  out.edges = sink->edge_count();
  out.nodes = sink->ids.size();
  return out;
}

TEST(LineSplitter, FailureInALaterPieceCountsEveryEarlierLine) {
  TempDir dir;
  // 4-byte lines: the first two pieces of the block hold 65,537 lines each.
  std::string text;
  for (int i = 1; i < 150000; ++i) text += "1 2\n";
  text += "1 2 3\n";
  for (int i = 0; i < 1000; ++i) text += "1 2\n";
  auto d = int_pairs();
  auto got = split(dir, "third.txt", text, d);
  ASSERT_FALSE(got.status.has_value());
  auto const* err = std::get_if<core::CoreError>(&got.status.error());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->display(), fmt::format("validation error: {}: line 150000: 3 columns where the file has 2",
                                        (dir.path() / "third.txt").string()));
  // The first two pieces are stored whole, 131,074 edges. The good lines before the bad one in the
  // third piece are not counted.
  EXPECT_EQ(got.edges, 2u * 65537u);

  // Conflicts carry the absolute line, comments and blank lines included.
  auto conflict = split(dir, "id.txt", "# c\n\n1 2\n   \n2 x3\n", d);
  ASSERT_FALSE(conflict.status.has_value());
  EXPECT_EQ(std::get<IdConflict>(conflict.status.error()), (IdConflict{"x3", 5}));
}

TEST(LineSplitter, SkippedLinesCarryAcrossBlocks) {
  TempDir dir;
  auto d = int_pairs();
  d.skip_lines = 3000000;  // 9 MB of skipped lines: more than the first block
  std::string text;
  text.reserve(10 << 20);
  // Comment lines do not count as skipped. 3,000 of these lines are comments, so 3,000 more "xy"
  // lines are needed below to reach 3,000,000. The final "7 8" has no line break and still gives
  // an edge.
  for (int i = 0; i < 3000000; ++i) text += (i % 1000 == 0) ? "# c\n" : "xy\n";
  text += "xy\n";
  for (int i = 0; i < 2999; ++i) text += "xy\n";  // the rest of the skipped lines
  text += "5 6\n7 8";
  auto got = split(dir, "skip.txt", text, d);
  ASSERT_TRUE(got.status.has_value()) << std::get<core::CoreError>(got.status.error()).display();
  EXPECT_EQ(got.edges, 2u);
  EXPECT_EQ(got.nodes, 4u);
}

TEST(LineSplitter, LongLinesUpToTheLimit) {
  TempDir dir;
  Dialect d = int_pairs();
  d.id_type = store::IdType::Utf8;
  const std::string ten_mb(10u << 20, 'n');
  auto long_ok = split(dir, "long.txt", "a " + ten_mb + "\nc d\n", d);
  ASSERT_TRUE(long_ok.status.has_value());
  EXPECT_EQ(long_ok.edges, 2u);
  EXPECT_EQ(long_ok.nodes, 4u);

  // 70 MB is above the limit of 64 MB, while the 10 MB line above passes.
  auto too_long = split(dir, "huge.txt", "a " + std::string(70u << 20, 'n') + "\n", d);
  ASSERT_FALSE(too_long.status.has_value());
  auto const& err = std::get<core::CoreError>(too_long.status.error());
  EXPECT_EQ(err.kind(), core::CoreError::Kind::LimitExceeded);
  EXPECT_EQ(err.display(),
            fmt::format("limit exceeded: {}: a line longer than 64 MB", (dir.path() / "huge.txt").string()));
}

TEST(LineSplitter, CancelledBeforeTheFirstBlockIsUsed) {
  TempDir dir;
  std::atomic<bool> cancel{true};
  // The flag is set before the call, so even this valid line must not reach the sink.
  auto got = split(dir, "c.txt", "1 2\n", int_pairs(), &cancel);
  ASSERT_FALSE(got.status.has_value());
  EXPECT_EQ(std::get<core::CoreError>(got.status.error()).kind(), core::CoreError::Kind::Cancelled);
  EXPECT_EQ(got.edges, 0u);
}

}  // namespace
}  // namespace orbel::import
