// Fingerprints of a composition's inputs, read from array headers only.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compose/fingerprints.hpp"
#include "compose/store.hpp"
#include "compose_fixture.hpp"

namespace orbel::compose {
namespace {

namespace fs = std::filesystem;
using testing::Bundle;
using testing::put_array;

// A bundle with the layout slot "main" and the results leiden and pagerank.
struct Inputs : Bundle {
  // The three sums are what put_array returned for the files written below. Tests fold and format
  // them into the expected fingerprints, so an expectation never depends on the code under test
  // reading a file.
  std::uint64_t positions_sum = 0;
  std::vector<std::uint64_t> leiden_sums;  // by file name order
  std::uint64_t pagerank_sum = 0;

  Inputs() {
    positions_sum = put_array<float>(layout("main"), {0, 0, 1, 0, 0, 1, 1, 1});
    // Written out of name order; other files beside the arrays.
    leiden_sums.resize(2);
    // This goes in slot 1 because "membership.u32" sorts after "level_scores.f64". The fold
    // depends on order, so swapping the two slots would change the expected digest.
    leiden_sums[1] = put_array<std::uint32_t>(result("leiden") / "membership.u32", {0, 0, 1, 1});
    leiden_sums[0] = put_array<double>(result("leiden") / "level_scores.f64", {0.5, 0.25});
    std::ofstream(result("leiden") / "meta.json") << "{}";
    // A directory named like an array file. The expected leiden digest folds only two sums, so it
    // holds only if this entry is skipped.
    fs::create_directories(result("leiden") / "sub.f64");
    pagerank_sum = put_array<double>(result("pagerank") / "score.f64", {0.1, 0.2, 0.3, 0.4});
  }
  fs::path layout(std::string const& slot) const { return root() / "derived" / "layout" / slot / "positions.f32"; }
  fs::path result(std::string const& name) const { return root() / "derived" / "analysis" / name; }

  // A composition whose style colours by pagerank and whose filters test
  // pagerank and leiden.
  Composition composition() const {
    auto c = read_composition_text(testing::minimal_doc({}, id()), "x");
    EXPECT_TRUE(c) << c.error();
    c->style.color.source = render::MappingSource::analysis("pagerank");
    // Pagerank is now read twice, by the colour source and by a filter that names one of its
    // arrays after a slash. Both must end in the single key "analysis:pagerank".
    c->scope.filters = {
        render::Predicate{{render::Field::Kind::Analysis, "pagerank/score"}, render::PredicateOp::Gt, "0.1"},
        render::Predicate{{render::Field::Kind::Analysis, "leiden"}, render::PredicateOp::Eq, "1"},
    };
    return *c;
  }
};

// Zero-padded to the 16 lowercase digits that recorded fingerprints have: 1 becomes
// "0000000000000001".
std::string hex(std::uint64_t v) { return fmt::format("{:016x}", v); }

TEST(Fingerprints, KeysOfTheLayoutAndEveryResultRead) {
  Inputs in;
  Composition c = in.composition();
  refresh_fingerprints(c, *in.dataset);
  std::vector<std::string> keys;
  for (auto const& [k, v] : c.fingerprints) {
    keys.push_back(k);
    EXPECT_TRUE(std::regex_match(v, std::regex("[0-9a-f]{16}"))) << v;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"analysis:leiden", "analysis:pagerank", "layout:main"}));
  EXPECT_EQ(c.fingerprints["layout:main"], hex(in.positions_sum));
  EXPECT_EQ(c.fingerprints["analysis:leiden"], hex(fold_checksums(in.leiden_sums)));
  // A result with a single array is still folded, so its fingerprint is not the bare checksum. The
  // layout's is, as it covers one fixed file.
  EXPECT_EQ(c.fingerprints["analysis:pagerank"], hex(fold_checksums(std::vector<std::uint64_t>{in.pagerank_sum})));
  EXPECT_TRUE(changed_inputs(c, *in.dataset).empty());
}

TEST(Fingerprints, FoldFollowsTheFixedConstants) {
  // d = F((d XOR c*M) + gamma) from the seed, F SplitMix64's output mix.
  std::uint64_t d = 0x6f7262656c2d6670ull;
  // A zero checksum leaves d unchanged in the XOR but still goes through the addition and the mix,
  // so it counts as an entry. The all-ones value makes the product wrap modulo 2^64.
  for (std::uint64_t c : {3ull, 0ull, 0xffffffffffffffffull})
    d = core::splitmix64_finalize((d ^ (c * 0xd6e8feb86659fd93ull)) + 0x9e3779b97f4a7c15ull);
  EXPECT_EQ(fold_checksums(std::vector<std::uint64_t>{3, 0, 0xffffffffffffffffull}), d);
  // With nothing to fold, the seed comes back unmixed.
  EXPECT_EQ(fold_checksums({}), kFingerprintSeed);
}

TEST(Fingerprints, ChangedInputsReportRecomputedMissingAndUnrecorded) {
  Inputs in;
  Composition c = in.composition();
  refresh_fingerprints(c, *in.dataset);

  // Only the record is emptied. The inputs are still found through the composition's layout, style
  // and filters, which is why all three are reported.
  Composition unrecorded = c;
  unrecorded.fingerprints.clear();
  EXPECT_EQ(changed_inputs(unrecorded, *in.dataset),
            (std::vector<ChangedInput>{{"analysis:leiden", "not recorded"},
                                       {"analysis:pagerank", "not recorded"},
                                       {"layout:main", "not recorded"}}));

  // Eight floats again, so the file keeps its size and only the checksum can give the change away.
  put_array<float>(in.layout("main"), {0, 0, 2, 0, 0, 2, 2, 2});
  fs::remove_all(in.result("leiden"));
  Composition stale = c;
  // A recorded key that the composition does not use is checked as well. Pagerank is untouched and
  // must stay out of the list.
  stale.fingerprints["analysis:gone"] = "0000000000000000";
  EXPECT_EQ(changed_inputs(stale, *in.dataset),
            (std::vector<ChangedInput>{{"analysis:gone", "missing"},
                                       {"analysis:leiden", "missing"},
                                       {"layout:main", "recomputed since"}}));
  // Refreshing replaces the record instead of merging into it: "analysis:gone" and the deleted
  // leiden drop out, leaving pagerank and the layout. A filter still names leiden, but with no
  // record and no files it is not reported.
  refresh_fingerprints(stale, *in.dataset);
  EXPECT_EQ(stale.fingerprints.size(), 2u);
  EXPECT_TRUE(changed_inputs(stale, *in.dataset).empty());
}

TEST(Fingerprints, DigestsDependOnFileNamesAndChecksumsOnly) {
  Inputs in;
  put_array<double>(in.result("a") / "x.f64", {1.0});
  put_array<double>(in.result("a") / "y.f64", {2.0});
  put_array<double>(in.result("b") / "x.f64", {1.0});
  put_array<double>(in.result("b") / "y.f64", {2.0});
  std::ofstream(in.result("b") / "notes.txt") << "extra";
  // The same two contents as in "a" with the names exchanged. In name order the checksums arrive
  // as second, first, so the digest must differ.
  put_array<double>(in.result("c") / "x.f64", {2.0});
  put_array<double>(in.result("c") / "y.f64", {1.0});
  std::ofstream(in.result("texts") / "meta.json") << "{}";
  fs::create_directories(in.result("empty"));
  const std::vector<std::string> names{"a", "b", "c", "texts", "empty", "absent"};
  auto fp = compute_fingerprints(*in.dataset, std::nullopt, names);
  // Names that yield no array get no key at all, not a key with a default value.
  EXPECT_EQ(fp.size(), 3u);
  EXPECT_EQ(fp["analysis:a"], fp["analysis:b"]);
  EXPECT_NE(fp["analysis:a"], fp["analysis:c"]);
  EXPECT_FALSE(fp.contains("analysis:texts"));
  EXPECT_FALSE(fp.contains("analysis:empty"));

  // No positions file, or a damaged one, gives no layout key.
  fs::create_directories(in.root() / "derived" / "layout" / "bare");
  // Five bytes, fewer than the 64 that stand before the data in an array file.
  std::ofstream(in.layout("bare")) << "short";
  EXPECT_TRUE(compute_fingerprints(*in.dataset, "bare", {}).empty());
  EXPECT_TRUE(compute_fingerprints(*in.dataset, "nothing", {}).empty());
}

TEST(Fingerprints, NamesThatLeaveTheirFolderReadNothing) {
  Inputs in;
  // Valid array files one level up from where the names would lead.
  put_array<float>(in.root() / "derived" / "x" / "positions.f32", {1, 2});
  // "../escape" joined to derived/analysis resolves to this folder, so a key would appear if the
  // name were followed.
  put_array<double>(in.root() / "derived" / "escape" / "v.f64", {1.0});
  const std::vector<std::string> results{"../escape", "..", ".", "", "a/b"};
  // "main/../main" would end at a slot that does exist, so the name itself has to be refused, not
  // just paths that end outside.
  for (const char* slot : {"../x", "..", ".", "", "main/../main"})
    EXPECT_TRUE(compute_fingerprints(*in.dataset, slot, results).empty()) << slot;

  Composition c = in.composition();
  c.layout = "../x";
  c.style.color.source = render::MappingSource::none();
  c.scope.filters.clear();
  // The file "../x" leads to exists, so following the name would give "recomputed since".
  // "missing" shows that it was not read.
  c.fingerprints["layout:../x"] = hex(1);
  EXPECT_EQ(changed_inputs(c, *in.dataset), (std::vector<ChangedInput>{{"layout:../x", "missing"}}));
}

TEST(Fingerprints, LayoutValueMatchesXxhsumPeer) {
  if (std::system("command -v xxhsum > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xxhsum is not installed (Debian package xxhash, scripts/install-deps.sh)";
  Inputs in;
  // This makes 400012 bytes of data, 12 past a multiple of 64, so the hash also has to handle a
  // partial last stripe.
  std::vector<float> big(100003);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>(i) * 0.37f;
  put_array<float>(in.layout("big"), big);
  // Output from byte 65 on skips the 64-byte header, leaving xxhsum only the array's data to hash
  // with XXH3.
  const std::string cmd = "tail -c +65 '" + in.layout("big").string() + "' | xxhsum -H3";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
    ASSERT_EQ(::pclose(p), 0);
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("([0-9a-f]{16})"))) << out;
  // The fingerprint comes from the checksum stored in the header, the peer's from the data bytes,
  // so agreement ties the stored value to plain 64-bit XXH3.
  EXPECT_EQ(compute_fingerprints(*in.dataset, "big", {})["layout:big"], m[1].str());
}

}  // namespace
}  // namespace orbel::compose
