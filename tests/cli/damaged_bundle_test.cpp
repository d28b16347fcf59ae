// Bundles damaged in place (bit rot: opening computes no checksum) through
// every command that reads the damaged array: each one refuses in the words
// of the structural check, writes nothing, and on the intact bundle does its
// work, so the refusal is the damage's.

#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run_fixture.hpp"
#include "core/budget.hpp"
#include "store/array.hpp"
#include "store/builder.hpp"
#include "store/small_bundle.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

// Text IDs "n0" … "n11": a ring with chords, so that every analysis and
// layout has something to do.
fs::path build_ring(fs::path const& dest) {
  store::EntitySchema nodes, edges;
  auto b = store::new_dataset_builder(dest, "ring", false, nodes, edges, true);
  EXPECT_TRUE(b) << b.error().display();
  std::uint32_t const n = 12;
  std::vector<std::string> ids;
  for (std::uint32_t v = 0; v < n; ++v) ids.push_back("n" + std::to_string(v));
  for (auto const& id : ids) EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}));
  std::vector<std::uint32_t> src, dst;
  for (std::uint32_t v = 0; v < n; ++v) {
    src.push_back(v), dst.push_back((v + 1) % n);
    if (v % 3 == 0) src.push_back(v), dst.push_back((v + 5) % n);
  }
  for (std::size_t e = 0; e < src.size(); ++e) EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
  auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(root) << root.error().display();
  return *root;
}

// What of a bundle a command reads.
enum Reads : unsigned { kIds = 1, kTopology = 2, kPositions = 4 };

struct Command {
  const char* name;
  unsigned reads;
  // Its words over the bundle `b` with the intact copy `intact` and a
  // scratch folder `out`; `written` is the file it makes, if any.
  std::function<std::vector<std::string>(fs::path const& b, fs::path const& intact, fs::path const& out)> words;
  const char* written;
};

struct Damage {
  const char* file;
  std::function<void(fs::path const&)> poke;
  Reads in;  // what the file is part of
  const char* message;
};

TEST(DamagedBundle, EveryCommandReadingADamagedArrayRefusesItInWords) {
  ScratchDir tmp;
  fs::path const intact = build_ring(tmp / "intact");
  ASSERT_EQ(run({"layout", intact.string(), "--algorithm", "multilevel"}).status, 0);
  ASSERT_EQ(run({"analyze", intact.string(), "--only", "fastrp"}).status, 0);
  ASSERT_EQ(run({"export-positions", intact.string(), "--out", (tmp / "positions.csv").string()}).status, 0);
  std::string const positions = (tmp / "positions.csv").string();

  using Words = std::vector<std::string>;
  const Command commands[] = {
      {"export", kIds | kTopology | kPositions,
       [](auto& b, auto&, auto& o) { return Words{"export", b.string(), "--out", (o / "g.gexf").string()}; }, "g.gexf"},
      {"export-positions", kIds | kPositions,
       [](auto& b, auto&, auto& o) { return Words{"export-positions", b.string(), "--out", (o / "p.csv").string()}; },
       "p.csv"},
      {"import-positions", kIds, [&](auto& b, auto&, auto&) { return Words{"import-positions", b.string(), positions}; },
       nullptr},
      {"similar", kIds, [](auto& b, auto&, auto&) { return Words{"similar", b.string(), "n3"}; }, nullptr},
      {"suggest", kIds | kTopology, [](auto& b, auto&, auto&) { return Words{"suggest", b.string(), "n3"}; }, nullptr},
      {"diff", kIds | kTopology, [](auto& b, auto& i, auto&) { return Words{"diff", i.string(), b.string()}; }, nullptr},
      {"layout-quality", kIds | kTopology | kPositions,
       [](auto& b, auto&, auto&) { return Words{"layout-quality", b.string()}; }, nullptr},
      {"snapshot", kIds | kTopology | kPositions,
       [](auto& b, auto&, auto& o) { return Words{"snapshot", b.string(), "--out", (o / "s.png").string()}; }, "s.png"},
      {"analyze", kIds | kTopology,
       [](auto& b, auto&, auto&) { return Words{"analyze", b.string(), "--only", "pagerank"}; }, nullptr},
  };
  using store::testing::poke_element;
  const Damage damages[] = {
      {"ids/node.off.u64", [](fs::path const& p) { poke_element<std::uint64_t>(p, 3, 1000); }, kIds,
       "ID offsets are not monotone"},
      {"ids/node.off.u64", [](fs::path const& p) { poke_element<std::uint64_t>(p, 5, 0); }, kIds,
       "ID offsets are not monotone"},
      {"ids/node.dat.u8", [](fs::path const& p) { poke_element<std::uint8_t>(p, 2, 0xC0); }, kIds,
       "ID at row 1 is not valid UTF-8"},
      {"ids/node_sorted.u32", [](fs::path const& p) { poke_element<std::uint32_t>(p, 0, 1); }, kIds,
       "node ID index is not strictly sorted (duplicate or corrupt)"},
      {"ids/node_sorted.u32", [](fs::path const& p) { poke_element<std::uint32_t>(p, 4, 4000); }, kIds,
       "node ID index is not strictly sorted (duplicate or corrupt)"},
      {"topology/src.u32", [](fs::path const& p) { poke_element<std::uint32_t>(p, 0, 99); }, kTopology,
       "endpoint out of range"},
      {"topology/out.off.u64", [](fs::path const& p) { poke_element<std::uint64_t>(p, 2, 400); }, kTopology,
       "CSR offsets not monotone"},
      // Bit rot in a derived array: its values are all readable numbers, and
      // only the header's checksum tells them from the stored ones.
      {"derived/layout/multilevel/positions.f32", [](fs::path const& p) { poke_element<float>(p, 5, 7.5f); },
       kPositions, "checksum mismatch"},
      {"derived/layout/multilevel/positions.f32",
       [](fs::path const& p) { ASSERT_TRUE(store::write_array<float>(p, std::vector<float>(24, std::nanf("")))); },
       kPositions, "layout `multilevel` places no node: every position is NaN"},
      {"derived/layout/multilevel/positions.f32",
       [](fs::path const& p) {
         std::vector<float> xy(24, 1.0f);
         xy[7] = 3e38f;
         ASSERT_TRUE(store::write_array<float>(p, xy));
       },
       kPositions, "layout `multilevel`: node 3 is at (1, 3e+38), and 3e+38 is outside the range a position can hold"},
  };

  int copies = 0;
  for (auto const& command : commands) {
    fs::path const fresh = store::testing::copy_bundle(intact, tmp / ("c" + std::to_string(copies++)));
    fs::path const out = tmp / ("o" + std::to_string(copies));
    fs::create_directories(out);
    auto const done = run(command.words(fresh, intact, out));
    EXPECT_EQ(done.status, 0) << command.name << " on the intact bundle: " << done.err;
    for (auto const& damage : damages) {
      // A command has no word on what it does not read.
      if (!(command.reads & damage.in)) continue;
      fs::path const bundle = store::testing::copy_bundle(intact, tmp / ("d" + std::to_string(copies++)));
      fs::path const dest = tmp / ("o" + std::to_string(copies));
      fs::create_directories(dest);
      damage.poke(bundle / damage.file);
      auto const refused = run(command.words(bundle, intact, dest));
      std::string const where = std::string(command.name) + " over " + damage.file + " (" + damage.message + ")";
      EXPECT_NE(refused.status, 0) << where;
      EXPECT_NE(refused.err.find(damage.message), std::string::npos) << where << ": " << refused.err;
      if (command.written) {
        EXPECT_FALSE(fs::exists(dest / command.written)) << where;
      }
    }
  }
}

}  // namespace
}  // namespace orbel::cli
