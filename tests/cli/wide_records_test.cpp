// A node-link record with more keys than the Arrow reader's fixed table
// bound once allowed (half a million on one node) makes a bundle that its
// own audit reads back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
}

}  // namespace
}  // namespace orbel::cli
