// Content fingerprints of datasets, stored results and layout slots, the
// handles built on them, random identifiers and the timestamp text.

#include "control/fingerprint.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "peer_script.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"

namespace orbel::control {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// test reads the file back.
void write_file(fs::path const& p, std::string const& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Sixteen digits plus the terminating zero fill the buffer: 171 becomes "00000000000000ab". The
// cast matches %llx where uint64_t is another type.
std::string hex16(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// A typed array header of f32 elements holding the given payload checksum.
std::string array_header(std::uint64_t checksum, std::uint64_t count = 0) {
  // Zero-filled, so the bytes that no put() below reaches stay zero.
  std::string h(store::kArrayHeaderBytes, '\0');
  std::memcpy(h.data(), "ORBLARR1", 8);
  // The type of the value sets how many bytes are written, which is why the calls spell out
  // uint32_t: the three small fields take four bytes each, count fills 24 to 31 and checksum 32 to
  // 39.
  auto put = [&](std::size_t at, auto v) { std::memcpy(h.data() + at, &v, sizeof v); };  // little-endian host
  put(8, std::uint32_t{1});
  put(12, std::uint32_t{5});
  put(16, std::uint32_t{4});
  put(24, count);
  put(32, checksum);
  return h;
}

// Opens a fresh four-node bundle for each test and gives the folders where its results and layout
// slots live, so tests can plant files there directly or go through the real writers.
class Fingerprints : public analysis::testing::BundleTest {
 protected:
  void SetUp() override {
    ds_ = open(analysis::testing::four_nodes());
    ASSERT_TRUE(ds_);
  }
  fs::path results() const { return analysis::results_folder(ds_->root()); }
  fs::path layouts() const { return store::layout_dir(store::bundle_ref(*ds_)); }
  // A stored result with a node column, an edge column and meta.json.
  void save(std::string const& name) const {
    auto r = analysis::new_analysis_result(name, "alg", "directed");
    r.meta.dataset_id = ds_->manifest().dataset_id;
    // One value per node: the first two nodes are in group 0, the last two in group 1. The edge
    // column below likewise carries one value for each of five edges.
    analysis::add_result_column(r, "community", analysis::ColumnEntity::Node, analysis::column_kind::Partition{2, 0},
                                "groups", std::vector<std::uint32_t>{0, 0, 1, 1});
    analysis::add_result_column(r, "weight", analysis::ColumnEntity::Edge, analysis::column_kind::Numeric{}, "",
                                std::vector<float>{1, 2, 3, 4, 5});
    auto st = analysis::save_result(*ds_, r);
    ASSERT_TRUE(st) << st.error().display();
  }

  store::DatasetHandle ds_;
};

TEST_F(Fingerprints, MetaOnlyResultHashesItsBytesAndGoesStaleOnAnyChange) {
  std::string meta = R"({"name":"solo"})";
  write_file(results() / "solo" / "meta.json", meta);
  auto const first = result_fingerprint(*ds_, "solo");
  ASSERT_TRUE(first);
  // With a single contributing file the fingerprint is the plain XXH3 hash of that file's bytes,
  // written as 16 hex digits.
  EXPECT_EQ(*first, hex16(XXH3_64bits(meta.data(), meta.size())));
  auto const id = published_result_id(*ds_, "solo");
  EXPECT_EQ(id, "res_" + *first + "_solo");

  // Turns the key "name" into "nNme". The length stays the same, so only a fingerprint that reads
  // the content can notice, and an id must still come out although the name is gone.
  meta[3] = 'N';
  write_file(results() / "solo" / "meta.json", meta);
  auto const second = published_result_id(*ds_, "solo");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *id);
}

TEST_F(Fingerprints, FileNamesCountOnlyThroughTheSortedOrder) {
  save("groups");
  fs::path const folder = results() / "groups";
  // A failed ASSERT inside save() returns only from save(), so the files are checked here before
  // the renames rely on them.
  ASSERT_TRUE(fs::exists(folder / "community.u32"));
  ASSERT_TRUE(fs::exists(folder / "weight.f32"));
  auto const original = result_fingerprint(*ds_, "groups");
  ASSERT_TRUE(original);

  // Each case renames one column file and leaves all bytes alone, including meta.json. Moving
  // weight.f32 to zebra.f32 keeps it last, so the fingerprint holds; moving community.u32 to
  // zz.u32 gives meta.json, weight.f32, zz.u32, so the same contents are taken in another order.
  struct Case {
    const char* from;
    const char* to;
    bool changes;  // the sorted order of the contributing entries changes
  };
  // Sorted: community.u32, meta.json, weight.f32.
  Case const cases[] = {
      {"weight.f32", "zebra.f32", false},
      {"community.u32", "aardvark.u32", false},
      {"community.u32", "zz.u32", true},
      {"weight.f32", "a.f32", true},
  };
  for (auto const& c : cases) {
    fs::rename(folder / c.from, folder / c.to);
    auto const renamed = result_fingerprint(*ds_, "groups");
    ASSERT_TRUE(renamed) << c.to;
    EXPECT_EQ(*renamed != *original, c.changes) << c.from << " -> " << c.to;
    // Undone after each case, so every comparison starts from the original names.
    fs::rename(folder / c.to, folder / c.from);
  }
  EXPECT_EQ(result_fingerprint(*ds_, "groups"), original);
}

TEST_F(Fingerprints, FoldersWithoutContributingFilesHaveNoHandle) {
  fs::create_directories(results() / "empty");
  write_file(results() / "other" / "notes.txt", "text");
  write_file(results() / "other" / ".json", "{}");       // no stem
  write_file(results() / "other" / "meta.jsonl", "{}");  // not exactly "json"
  fs::create_directories(results() / "other" / "nested.json");
  write_file(results() / "other" / "nested.json" / "meta.json", "{}");  // not directly inside
  write_file(results() / "short" / "col.f32", "ORBLARR1");              // a truncated header, not .json

  // "never" has no folder at all. It must end like the others in an absent value, not in an error
  // or the hash of nothing.
  for (auto const* name : {"empty", "other", "short", "never"}) {
    EXPECT_EQ(result_fingerprint(*ds_, name), std::nullopt) << name;
    EXPECT_EQ(published_result_id(*ds_, name), std::nullopt) << name;
  }
}

TEST_F(Fingerprints, HandleNamesAndLinksNeverReachOtherFiles) {
  // Content that each bad name would find if it were joined unchecked.
  write_file(results().parent_path() / "x" / "meta.json", "{}");  // "../x"
  write_file(results() / "meta.json", "{}");                      // "."
  write_file(results() / "a" / "b" / "meta.json", "{}");          // "a/b"
  for (auto const* name : {"../x", ".", "..", "a/b", "", ".hidden"})
    EXPECT_EQ(result_fingerprint(*ds_, name), std::nullopt) << name;

  // A meta.json that is a link adds nothing; a FIFO beside real files is skipped, not waited on.
  write_file(dir_ / "outside.json", "{}");
  // The link's target exists and is readable, so the missing fingerprint can only come from
  // refusing the link.
  fs::create_directories(results() / "linked");
  fs::create_symlink(dir_ / "outside.json", results() / "linked" / "meta.json");
  EXPECT_EQ(result_fingerprint(*ds_, "linked"), std::nullopt);

  save("groups");
  auto const before = result_fingerprint(*ds_, "groups");
  // The .json ending makes the pipe a candidate by name. Opening a FIFO for reading normally
  // blocks until a writer appears, so code that opened it that way would hang here.
  ASSERT_EQ(::mkfifo((results() / "groups" / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(result_fingerprint(*ds_, "groups"), before);
}

TEST_F(Fingerprints, LayoutIdIsTheStoredChecksum) {
  // 171 is 0xab, padded to 16 digits in the id. The file is a header with no elements behind it,
  // so the id must come from the stored field and not from hashing a payload.
  write_file(layouts() / "main" / "positions.f32", array_header(171));
  EXPECT_EQ(layout_fingerprint(*ds_, "main"), "lay_00000000000000ab_main");

  std::string bad_magic = array_header(171);
  // Everything else in the header stays valid, so the magic alone decides the refusal.
  bad_magic[0] = 'X';
  write_file(layouts() / "bad" / "positions.f32", bad_magic);
  // The checksum at bytes 32 to 39 survives the cut, so the slot must be refused for its
  // incomplete header.
  write_file(layouts() / "short" / "positions.f32", array_header(171).substr(0, 63));
  write_file(layouts().parent_path() / "up" / "positions.f32", array_header(1));  // "../up"
  fs::create_directories(layouts() / "linked");
  // Points at the very file that gives "main" its id, so only the link can be the reason for
  // refusal.
  fs::create_symlink(layouts() / "main" / "positions.f32", layouts() / "linked" / "positions.f32");
  for (auto const* slot : {"bad", "short", "missing", "../up", "linked", ".main", "a/main", ""})
    EXPECT_EQ(layout_fingerprint(*ds_, slot), std::nullopt) << slot;
}

// Goes through the real slot writer, unlike the hand-made headers above, and takes the expected
// checksum from the file it wrote.
TEST_F(Fingerprints, LayoutRefOfAStoredSlot) {
  store::LayoutResult r;
  // One position and one status for each of the bundle's four nodes.
  r.positions = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  r.status = {0, 0, 0, 0};
  r.meta.name = "test";
  r.meta.algorithm = "test layout";
  r.meta.algorithm_id = store::AlgorithmId::GraphNe;
  r.meta.slot = "main";
  r.meta.dataset_id = ds_->manifest().dataset_id;
  r.meta.bounds = store::layout_bounds(r.positions);
  auto st = store::save_layout_slot(*ds_, r);
  ASSERT_TRUE(st) << st.error().display();
  auto header = store::read_array_file_header(layouts() / "main" / "positions.f32");
  ASSERT_TRUE(header);

  auto ref = layout_ref(*ds_, "main");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->layout_id, "lay_" + hex16(header->checksum) + "_main");
  EXPECT_EQ(ref->slot, "main");
  // The text follows algorithm_id, not the free-form name "test layout" set above.
  EXPECT_EQ(ref->algorithm, "graph-ne");
  EXPECT_EQ(layout_ref(*ds_, "other"), std::nullopt);
}

TEST_F(Fingerprints, DatasetFingerprintMatchesPythonXxhsumPeer) {
  if (std::system("command -v xxhsum > /dev/null 2>&1") != 0) GTEST_SKIP() << "xxhsum is not installed (Debian xxhash)";
  auto const peer = test::run_peer(test::kPython, "control", "dataset_fingerprint.py", ds_->root().string());
  ASSERT_TRUE(peer) << "the peer script failed";
  // The peer's output ends in a newline, which the fingerprint text lacks.
  EXPECT_EQ(dataset_fingerprint(*ds_) + "\n", *peer);
  // Guards against both sides agreeing merely because there were no files to hash.
  EXPECT_FALSE(ds_->manifest().files.empty());

  // Another bundle's content gives another fingerprint.
  auto other = open(analysis::testing::cliques(2, 3), "other");
  ASSERT_TRUE(other);
  EXPECT_NE(dataset_fingerprint(*other), dataset_fingerprint(*ds_));
}

TEST(TimestampText, AgreesWithDateWhereRfc3339Applies) {
  // The epoch, one full day later, the leap day 2000-02-29, and the last second of year 9999.
  for (std::uint64_t s : {0ull, 86400ull, 951782400ull, 253402300799ull}) {
    std::string cmd = "date -u -d @" + std::to_string(s) + " --iso-8601=seconds";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[128];
      while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
      ::pclose(p);
    }
    // If date cannot be run, out stays empty and the comparison fails.
    EXPECT_EQ(timestamp_text(s) + "\n", out) << s;
  }
  // These fixed texts pin the format, including +00:00 in place of Z, independently of the date
  // command.
  EXPECT_EQ(timestamp_text(86400), "1970-01-02T00:00:00+00:00");
  EXPECT_EQ(timestamp_text(253402300799), "9999-12-31T23:59:59+00:00");
  // Year 10000 has no RFC 3339 form.
  EXPECT_EQ(timestamp_text(253402300800), "253402300800");
  // Cast to a signed 64-bit time this would be -1, a moment in 1969; the plain decimal shows the
  // full unsigned range is kept.
  EXPECT_EQ(timestamp_text(UINT64_MAX), "18446744073709551615");
}

TEST(RandomId, PrefixAndTwelveHexDigits) {
  // regex_match must cover the whole string, so a longer id or an upper-case digit fails.
  std::regex const form("scp_[0-9a-f]{12}");
  auto const a = random_id("scp");
  auto const b = random_id("scp");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  // Twelve hex digits are 48 bits, so two evenly random ids collide about once in 2^48 runs.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orbel::control
