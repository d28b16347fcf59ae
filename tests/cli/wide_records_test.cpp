// Wide records: a node-link record with more keys than the Arrow reader's
// fixed table bound once allowed (half a million on one node) makes a bundle
// that its own audit reads back, and a table wider than memory is refused by
// the budget rather than exhausting it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "cli/run_fixture.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

TEST(WideRecords, HalfAMillionKeysOnOneNodeImportIntoABundleThatVerifies) {
  ScratchDir dir;
  fs::path const input = dir.path() / "wide.json";
  {
    std::ofstream out(input, std::ios::binary);
    out << R"({"directed":false,"nodes":[{"id":"a")";
    for (int k = 0; k < 500000; ++k) out << fmt::format(R"(,"k{}":{})", k, k % 7);
    out << R"(},{"id":"b"}],"links":[{"source":"a","target":"b"}]})";
  }
  fs::path const bundle = dir.path() / "wide.orbel";
  auto const imported = run({"import", input.string(), "--out", bundle.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  auto const verified = run({"verify", bundle.string()});
  EXPECT_EQ(verified.status, 0) << verified.err;
  // And exports: every column from one read of the shard (a read per column
  // parsed the whole schema half a million times).
  fs::path const exported = dir.path() / "wide.graphml";
  auto const written = run({"export", bundle.string(), "--out", exported.string()});
  ASSERT_EQ(written.status, 0) << written.err;
  std::ifstream in(exported, std::ios::binary);
  std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(">5</data>"), std::string::npos);
  EXPECT_NE(text.find("attr.name=\"k499999\""), std::string::npos);
}

// Two hundred thousand nodes with one key of their own each: a table of
// 200,000 columns over 200,000 rows, every cell stored. The budget refuses it
// in words before the batches exist, and nothing is left at the destination.
TEST(WideRecords, ManyNodesWithAKeyOfTheirOwnAreRefusedByTheBudget) {
  ScratchDir dir;
  fs::path const input = dir.path() / "sparse.json";
  constexpr int kNodes = 200'000;
  {
    std::ofstream out(input, std::ios::binary);
    out << R"({"directed":false,"nodes":[)";
    for (int k = 0; k < kNodes; ++k) out << fmt::format(R"({}{{"id":{},"k{}":1}})", k ? "," : "", k, k);
    out << R"(],"links":[{"source":0,"target":1}]})";
  }
  fs::path const bundle = dir.path() / "sparse.orbel";
  auto const imported = run({"import", input.string(), "--out", bundle.string()});
  EXPECT_EQ(imported.status, 1);
  EXPECT_NE(imported.err.find("a table of 200000 node properties needs "), std::string::npos) << imported.err;
  EXPECT_FALSE(fs::exists(bundle));
  std::size_t left = 0;
  for (auto const& e : fs::directory_iterator(dir.path())) left += e.path() != input;
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace orbel::cli
