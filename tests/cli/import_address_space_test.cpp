// `orbel-graph import` and `generate` under an address-space limit
// (ulimit -v), end to end: the program runs in a child limited with
// setrlimit before execv, over a range of limits from below what the
// program needs to well above what the run maps, for an edge list, a table
// set and a generated bundle. Each run either completes, or is refused in
// words before its first step, and at the limit such a refusal suggests the
// same run completes. None may fail after its work began ("Cannot allocate
// memory" on a mapped output, "ran out of memory", a bundle that "does not
// read back"), nor name a staging folder, nor leave a bundle.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/run_fixture.hpp"
#include "import/knn_tables.hpp"
#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

// An edge list of `edges` lines with text IDs, a node for about every five
// edges, as `generate` spells them; the same file on every run.
void write_edge_list(fs::path const& path, std::uint64_t edges) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t const nodes = edges / 5;
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % nodes;
  };
  for (std::uint64_t e = 0; e < edges; ++e) out << fmt::format("n{:022},n{:022}\n", next(), next());
}

TEST(ImportAddressSpace, UnderALimitAnImportCompletesOrIsRefusedBeforeItReads) {
  testing::ScratchDir dir;
  fs::path const edge_list = dir / "edges.csv";
  write_edge_list(edge_list, 200'000);
  // Tables with properties, whose need follows their size more than their
  // edge count.
  fs::path const tables = dir / "tables";
  auto const generated = testing::run({"generate", "--nodes", "20000", "--edges", "100000", "--format", "csv",
                                       "--out", tables.string()});
  ASSERT_EQ(generated.status, 0) << generated.err;
  fs::path const bundle = dir / "out.orbel";
  // A table of vectors, whose kNN graph is imported as a table set.
  fs::path const vectors = dir / "vectors.arrow";
  {
    std::vector<double> values;
    std::vector<std::optional<std::string>> ids;
    for (int r = 0; r < 2000; ++r) {
      for (int d = 0; d < 4; ++d) values.push_back(static_cast<double>((r * 7919 + d * 104729) % 1000) / 500.0 - 1.0);
      ids.push_back("doc-" + std::to_string(r));
    }
    namespace kt = import::knn_tables;
    std::ofstream(vectors, std::ios::binary)
        << kt::file({{kt::utf8("doc_id", ids), kt::fixed_list("embedding", 4, values)}});
  }

  constexpr std::uint64_t kMiB = 1ull << 20;
  // Each run writes the bundle at `bundle`; a generated one is admitted
  // from its --nodes and --edges as an import is from its input.
  struct Writer {
    std::string what;
    std::vector<std::string> words;
    bool before_any_line = false;  // refused before its first progress line
  };
  std::vector<Writer> const writers{
      {"import " + edge_list.filename().string(),
       {ORBEL_GRAPH_BIN, "import", edge_list.string(), "--out", bundle.string()},
       true},
      {"import graph.json", {ORBEL_GRAPH_BIN, "import", (tables / "graph.json").string(), "--out", bundle.string()}},
      {"generate",
       {ORBEL_GRAPH_BIN, "generate", "--nodes", "60000", "--edges", "300000", "--out", bundle.string()},
       true},
      {"knn",
       {ORBEL_GRAPH_BIN, "knn", vectors.string(), "--vector", "embedding", "--id", "doc_id", "--no-layout", "--out",
        bundle.string()}},
  };
  for (auto const& writer : writers) {
    std::map<std::string, int> outcome;
    std::set<std::uint64_t> suggested;  // bytes
    for (std::uint64_t limit = 128 * kMiB; limit <= 640 * kMiB; limit += 32 * kMiB) {
      SCOPED_TRACE(fmt::format("{} under ulimit -v {} MiB", writer.what, limit / kMiB));
      auto ran = test::run_program_under_address_limit(writer.words, limit, dir.path());
      ASSERT_TRUE(ran) << "not started";
      bool const completed = ran->status == 0 && fs::exists(bundle / "manifest.json");
      bool const refused_first = ran->status > 0 && !fs::exists(bundle) && !fs::exists(dir / "out.knn-tables") &&
                                 ran->err.find("address-space limit (ulimit -v") != std::string::npos &&
                                 ran->err.find("nothing was written") != std::string::npos &&
                                 ran->err.find("read edge list") == std::string::npos &&
                                 ran->err.find("parse edges") == std::string::npos &&
                                 ran->err.find("generate edges") == std::string::npos &&
                                 ran->err.find("write edges") == std::string::npos &&
                                 (!writer.before_any_line || ran->err.starts_with("Error: "));
      EXPECT_TRUE(completed || refused_first) << "status " << ran->status << ": " << ran->err;
      EXPECT_EQ(ran->err.find("Cannot allocate memory"), std::string::npos) << ran->err;
      EXPECT_EQ(ran->err.find("ran out of memory"), std::string::npos) << ran->err;
      EXPECT_EQ(ran->err.find("format error"), std::string::npos) << ran->err;
      EXPECT_EQ(ran->err.find(".staging-"), std::string::npos) << ran->err;
      ++outcome[completed ? "completed" : refused_first ? "refused first" : "other"];
      if (refused_first) {
        // The limit the refusal suggests, in KiB for ulimit -v.
        constexpr std::string_view kMark = "(ulimit -v ";
        auto const at = ran->err.find(kMark);
        ASSERT_NE(at, std::string::npos) << ran->err;
        suggested.insert(std::stoull(ran->err.substr(at + kMark.size())) * 1024);
      }
      std::error_code ec;
      fs::remove_all(bundle, ec);
      fs::remove_all(dir / "out.knn-tables", ec);
    }
    // Each limit a refusal suggests admits the same import, which completes.
    for (std::uint64_t const limit : suggested) {
      SCOPED_TRACE(fmt::format("{} under the suggested ulimit -v {} KiB", writer.what, limit / 1024));
      auto ran = test::run_program_under_address_limit(writer.words, limit, dir.path());
      ASSERT_TRUE(ran) << "not started";
      EXPECT_EQ(ran->status, 0) << ran->err;
      EXPECT_TRUE(fs::exists(bundle / "manifest.json"));
      std::error_code ec;
      fs::remove_all(bundle, ec);
      fs::remove_all(dir / "out.knn-tables", ec);
    }
    EXPECT_FALSE(suggested.empty());
    // The range holds both sides of the admission, or it proved nothing.
    EXPECT_GT(outcome["refused first"], 0) << writer.what;
    EXPECT_GT(outcome["completed"], 0) << writer.what;
    EXPECT_EQ(outcome["other"], 0) << writer.what;
    std::cout << fmt::format("[ import under ulimit -v ] {}: completed {}, refused first {}, other {}\n",
                             writer.what, outcome["completed"], outcome["refused first"],
                             outcome["other"]);
  }
}

}  // namespace
}  // namespace orbel::cli
