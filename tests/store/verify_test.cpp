/*
 * Audits finished bundles: small graphs are built, changed on disk and reopened, and the first
 * error reported is compared with the expected text. Most of the damage cases recompute checksums
 * after the change, so that the fault gets past them and reaches a later rule; the expected texts
 * therefore depend on the order of the checks. The topology rule and the check of a single array
 * file are also called directly, on rows in memory and on files written for the purpose.
 */
#include "store/verify.hpp"
#include "store/staging.hpp"

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "small_bundle.hpp"
#include "core/try.hpp"
#include "store/manifest.hpp"

namespace orbel::store {
namespace {

using testing::build_small;
using testing::copy_bundle;
using testing::poke;
using testing::poke_element;
using testing::read_manifest_file;
using testing::reseal_array;
using testing::ScratchDir;
namespace fs = std::filesystem;

// Opens the bundle anew on each call, so it sees the files as they are after any damage. An error
// from opening is returned in the same way as one from the audit.
Result<std::vector<std::string>> verify_at(fs::path const& root) {
  ORBEL_TRY(auto ds, open_dataset(root));
  return verify_dataset(*ds);
}

TEST(VerifyDataset, GoodBundlesGiveSixLines) {
  ScratchDir tmp;
  testing::SmallGraph loops;
  loops.nodes = {"a", "b"};
  loops.edges = {{0, 0}, {1, 1}, {1, 1}};
  // The second graph has nothing but self-loops, and the third has no nodes or edges. Neither has
  // edge IDs, kinds or weights, so generated IDs and missing roles must pass as well.
  for (auto const& [name, graph] : {std::pair{"worked", testing::worked_graph()}, std::pair{"loops", loops},
                                    std::pair{"empty", testing::SmallGraph{}}}) {
    auto root = build_small(tmp / name, graph);
    ASSERT_TRUE(root.has_value()) << root.error().display();
    auto lines = verify_at(*root);
    ASSERT_TRUE(lines.has_value()) << name << ": " << lines.error().display();
    // The number of files depends on the graph, so it is read from the manifest. The other lines
    // are the same for all three, even where there are no role arrays to check.
    const std::vector<std::string> want = {
        fmt::format("{} inventoried files present", read_manifest_file(*root).files.size()),
        "topology checksums, ranges and CSR/endpoint agreement OK",
        "symmetric projection and edge role arrays OK",
        "ID columns and exact-ID index OK",
        "property shards OK",
        "no leftovers of interrupted writers",
    };
    EXPECT_EQ(*lines, want) << name;
  }
}

// What a writer killed outright left deep in a bundle (a result's staging
// folder) fails the audit until the next writer there removes it.
TEST(VerifyDataset, ReportsWhatAnInterruptedWriterLeftAtAnyDepth) {
  ScratchDir tmp;
  auto root = build_small(tmp / "b", testing::worked_graph());
  ASSERT_TRUE(root.has_value()) << root.error().display();
  fs::create_directories(*root / "analysis");
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto staging = create_staging_dir(*root / "analysis" / "degree");
    ::_exit(staging ? 0 : 1);  // ends without its cleanup, as a killed writer does
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto refused = verify_at(*root);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().display().find("left over from an interrupted writer"), std::string::npos)
      << refused.error().display();
  // The next writer in the bundle sweeps it, wherever it writes there.
  fs::create_directories(*root / "layouts");
  // The staging is a temporary that is dropped within this statement, so it leaves nothing of its
  // own. It is made in "layouts" while the leftover lies in "analysis", so the sweep has to cover
  // the whole bundle.
  ASSERT_TRUE(create_staging_dir(*root / "layouts" / "s").has_value());
  EXPECT_TRUE(verify_at(*root).has_value());
}

TEST(VerifyDataset, ReportsTheFirstFault) {
  struct Case {
    const char* name;
    std::function<void(fs::path const&)> damage;
    std::function<std::string(fs::path const&)> want;  // the display text, or a prefix ending in "..."
  };
  // Makes a want function for texts that do not contain the bundle's path. The inner lambda copies
  // t, because the parameter ends with this call.
  auto text = [](std::string t) { return [t](fs::path const&) { return t; }; };
  const Case cases[] = {
      {"shard byte",
       [](fs::path const& r) {
         // The shard's path is taken from the manifest. Its entry there is not updated, so the
         // changed byte shows up as a checksum mismatch.
         auto shard = read_manifest_file(r).edges.shards.at(0).path;
         const char x = 'Z';
         poke(r / shard, 12, &x, 1);
       },
       [](fs::path const& r) {
         return "format error: " + read_manifest_file(r).edges.shards.at(0).path + ": checksum mismatch";
       }},
      {"payload against header",
       [](fs::path const& r) { poke_element<std::uint32_t>(r / "topology/out.nbr.u32", 0, 3); },
       [](fs::path const& r) {
         // The text goes on with the checksums, so the trailing dots ask for a comparison of the
         // beginning only.
         return "format error: " + (r / "topology/out.nbr.u32").string() + ": checksum mismatch (header ...";
       }},
      {"header resealed, file table not",
       [](fs::path const& r) {
         // Header and payload agree again, but the manifest still has the old checksum. The
         // message then names the file by its relative path, where the case above gives the full
         // one.
         poke_element<std::uint32_t>(r / "topology/out.nbr.u32", 0, 3);
         reseal_array(r, "topology/out.nbr.u32", false);
       },
       text("format error: topology/out.nbr.u32: checksum mismatch")},
      {"rows disagree",
       [](fs::path const& r) {
         // Node 3 exists, so the entry stays in range and both checksums match; only the
         // comparison with the edge's real source, node 1, can find it.
         poke_element<std::uint32_t>(r / "topology/in.nbr.u32", 0, 3);
         reseal_array(r, "topology/in.nbr.u32");
       },
       text("format error: CSR entries disagree with original endpoints")},
      {"projection ends",
       [](fs::path const& r) {
         // The four edges between different nodes count from both ends, which makes 8; the loop
         // 2->2 adds none. Raising one multiplicity from 1 to 2 gives 9.
         poke_element<std::uint32_t>(r / "topology/sym.mult.u32", 1, 2);
         reseal_array(r, "topology/sym.mult.u32");
       },
       text("format error: symmetric projection covers 9 edge ends, expected 8")},
      {"duplicate text IDs",
       [](fs::path const& r) {
         // Each node ID is one byte, so byte 1 is all of the second ID. The index now reads a, a,
         // c, d, and strict order does not allow equal neighbours.
         poke_element<std::uint8_t>(r / "ids/node.dat.u8", 1, 'a');  // "b" becomes "a"
         reseal_array(r, "ids/node.dat.u8");
       },
       text("format error: node ID index is not strictly sorted (duplicate or corrupt)")},
      {"edge ID not UTF-8",
       [](fs::path const& r) {
         // The edge IDs are three bytes long, so the second, "e-b", takes bytes 3 to 5 and byte 4
         // is its dash. The byte 0xFF occurs nowhere in valid UTF-8.
         poke_element<std::uint8_t>(r / "ids/edge.dat.u8", 4, 0xFF);  // inside the second ID
         reseal_array(r, "ids/edge.dat.u8");
       },
       text("format error: ID at row 1 is not valid UTF-8")},
  };
  ScratchDir tmp;
  auto original = build_small(tmp / "original", testing::worked_graph());
  ASSERT_TRUE(original.has_value());
  int copies = 0;
  for (auto const& c : cases) {
    const auto root = copy_bundle(*original, tmp / ("v" + std::to_string(copies++)));
    c.damage(root);
    auto lines = verify_at(root);
    ASSERT_FALSE(lines.has_value()) << c.name;
    std::string want = c.want(root);
    if (want.ends_with("...")) {
      // Cuts off the three dots, so that only the text before them is compared.
      want.resize(want.size() - 3);
      EXPECT_EQ(lines.error().display().substr(0, want.size()), want) << c.name;
    } else {
      EXPECT_EQ(lines.error().display(), want) << c.name;
    }
  }
}

// Rows that stay in shape and in range while they no longer list the edges:
// each entry's ends agree with the endpoint arrays only in the first case, an
// edge listed twice and its twin of the same ends not at all.
TEST(CheckTopologyStructure, RowsMustListEachEdgeOnceWithItsEnds) {
  // The worked graph: 0->1, 0->1, 1->0, 2->2, 3->0.
  std::vector<std::uint32_t> const src{0, 0, 1, 2, 3}, dst{1, 1, 0, 2, 0};
  // Row i covers the entries from off[i] up to off[i + 1]. The outgoing row 0 is entries 0 and 1;
  // the incoming row 3 is empty (5 to 5), as no edge ends at node 3.
  std::vector<std::uint64_t> const out_off{0, 2, 3, 4, 5}, in_off{0, 2, 4, 5, 5};
  std::vector<std::uint32_t> const out_nbr{1, 1, 0, 2, 0}, out_eid{0, 1, 2, 3, 4};
  std::vector<std::uint32_t> const in_nbr{1, 3, 0, 0, 2}, in_eid{2, 4, 0, 1, 3};
  // Each case changes only the outgoing rows. With eid {0, 0, 2, 3, 4} every entry still matches
  // its edge's ends, because edges 0 and 1 are both 0->1, so only counting each edge once finds
  // it. Edge number 5 must be refused before it is used as an index, since the endpoint arrays
  // have five elements.
  struct Case {
    const char* name;
    std::vector<std::uint32_t> nbr, eid;
    bool agrees;
  } const cases[] = {
      {"intact", out_nbr, out_eid, true},
      {"an edge listed twice, its twin never", out_nbr, {0, 0, 2, 3, 4}, false},
      {"two edges swapped between rows", out_nbr, {0, 2, 1, 3, 4}, false},
      {"a neighbour changed within range", {2, 1, 0, 2, 0}, out_eid, false},
      {"an edge number past the edges", out_nbr, {0, 1, 2, 3, 5}, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    CompressedRows const out{out_off, c.nbr, c.eid}, in{in_off, in_nbr, in_eid};
    // The incoming rows are intact in each case, so a refusal comes from the outgoing ones.
    auto const st = check_topology_structure(4, src, dst, out, in);
    if (c.agrees) {
      EXPECT_TRUE(st) << st.error().display();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().display(), "format error: CSR entries disagree with original endpoints");
    }
  }
}

TEST(VerifyArrayFile, HeaderLengthAndChecksum) {
  ScratchDir tmp;
  const std::vector<std::uint64_t> values{1, 2, 3};
  auto sum = write_array<std::uint64_t>(tmp / "a.u64", values);
  ASSERT_TRUE(sum.has_value());
  // Comparing the result with a value holds only if the call succeeded, so this checks both
  // success and that the recomputed checksum is the one write_array returned.
  EXPECT_EQ(verify_array_file(tmp / "a.u64"), *sum);
  EXPECT_EQ(is_array_file(tmp / "a.u64"), true);

  std::ofstream(tmp / "short") << "ORBL";
  // A file too short for a header is simply not an array file, which is an answer and not an
  // error. verify_array_file, which expects an array, reports it as truncated.
  EXPECT_EQ(is_array_file(tmp / "short"), false);
  auto truncated = verify_array_file(tmp / "short");
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().display(), "format error: " + (tmp / "short").string() + ": truncated array file");

  fs::copy_file(tmp / "a.u64", tmp / "long.u64");
  // Three values of 8 bytes after a 64-byte header make the declared 88, and the appended byte
  // makes 89. Extra bytes are refused just as missing ones are.
  std::ofstream(tmp / "long.u64", std::ios::app) << 'x';
  auto longer = verify_array_file(tmp / "long.u64");
  ASSERT_FALSE(longer.has_value());
  EXPECT_EQ(longer.error().display(),
            "format error: " + (tmp / "long.u64").string() + ": file is 89 bytes but header declares 88");

  const std::uint64_t seven = 7;
  // Replaces the first value, 1, and leaves the length and the header as they were, so only the
  // checksum can show the change.
  poke(tmp / "a.u64", kArrayHeaderBytes, &seven, sizeof seven);
  auto bad = verify_array_file(tmp / "a.u64");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display().rfind("format error: " + (tmp / "a.u64").string() + ": checksum mismatch (header ", 0),
            0u);

  // Unlike the short file, a missing one gives is_array_file nothing to judge, so it returns an
  // error and not false.
  auto missing = is_array_file(tmp / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::IoAt);
}

}  // namespace
}  // namespace orbel::store
