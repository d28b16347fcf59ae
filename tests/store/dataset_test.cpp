/*
 * Builds small bundles on disk, opens them with `open_dataset`, and checks what the opened dataset
 * returns or which error refuses it. Opening compares the manifest with file sizes, array lengths
 * and offset ends; damage that keeps sizes intact gets through and is left to `check_structure`,
 * `check_ids` or the first read of a property shard. The damage tests build one bundle, copy it
 * for each case, break the copy and then open it, so no case sees another's damage. Refusals are
 * compared as full error text and, for many cases, as the sentence `bundle_open_words` makes of
 * the error.
 */
#include "store/dataset.hpp"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "small_bundle.hpp"
#include "core/json/error.hpp"
#include "store/failure_words.hpp"
#include "store/manifest.hpp"

namespace orbel::store {
namespace {

using testing::build_small;
using testing::poke_element;
using testing::read_manifest_file;
using testing::ScratchDir;
using testing::write_manifest_file;
namespace fs = std::filesystem;
using U32s = std::vector<std::uint32_t>;
using U64s = std::vector<std::uint64_t>;

// Copies a span into a vector, because `std::span` has no `==` and the assertions need to compare
// contents. The copy also keeps its values independent of the dataset's memory.
template <class T>
std::vector<T> vec(std::span<const T> s) {
  return {s.begin(), s.end()};
}

// Uses `EXPECT_TRUE`, not `ASSERT_TRUE`, because a fatal assertion needs a function returning
// void. After a failure it returns a null handle, so callers must assert the handle before using
// it. `ds.error()` is evaluated only when the check fails, since the macro skips the streamed part
// on success.
DatasetHandle open_or_fail(fs::path const& root) {
  auto ds = open_dataset(root);
  EXPECT_TRUE(ds.has_value()) << ds.error().display();
  return ds ? *ds : nullptr;
}

// Pins the worked graph's arrays to literal values. The damage tests reuse this graph, so a change
// to it also shifts the indices, byte sizes and sums they expect.
TEST(OpenDataset, WorkedBundleThroughItsAccessors) {
  ScratchDir tmp;
  auto root = build_small(tmp / "w", testing::worked_graph());
  ASSERT_TRUE(root.has_value()) << root.error().display();
  auto ds = open_or_fail(*root);
  ASSERT_TRUE(ds);
  ASSERT_TRUE(ds->check_structure().has_value());
  EXPECT_EQ(ds->root(), *root);
  EXPECT_EQ(ds->node_count(), 4u);
  EXPECT_EQ(ds->edge_count(), 5u);
  EXPECT_EQ(vec(ds->src()), (U32s{0, 0, 1, 2, 3}));
  // Offsets hold one entry more than there are nodes: row i covers entries off[i] up to off[i+1].
  // Here node 0 owns entries 0 and 1, matching its two appearances in `src`, and the last offset
  // equals the edge count, 5.
  EXPECT_EQ(vec(ds->out_rows().off), (U64s{0, 2, 3, 4, 5}));
  EXPECT_EQ(vec(ds->in_rows().eid), (U32s{2, 4, 0, 1, 3}));
  // The symmetric projection merges parallel and opposite edges and drops loops. Node 0 has two
  // neighbours, joined by 3 edges and by 1; node 2 has only its loop, so its row is empty (offsets
  // 3 to 3). Each joined pair appears from both ends, which is why 3, 1 and the summed weights 7,
  // 4 occur twice.
  EXPECT_EQ(vec(ds->sym().off), (U64s{0, 2, 3, 3, 4}));
  EXPECT_EQ(vec(ds->sym().mult), (U32s{3, 1, 3, 1}));
  ASSERT_TRUE(ds->sym().w.has_value());
  EXPECT_EQ(vec(*ds->sym().w), (std::vector<float>{7.0f, 4.0f, 7.0f, 4.0f}));
  ASSERT_TRUE(ds->etype().has_value());
  // 65535 is a legal entry here although it is far above the other codes; the structural check
  // accepts it but refuses a 7 in the same array.
  EXPECT_EQ(vec(*ds->etype()), (std::vector<std::uint16_t>{0, 1, 65535, 0, 1}));
  EXPECT_TRUE(ds->weight().has_value());
  EXPECT_FALSE(ds->t0().has_value());
  EXPECT_EQ(ds->manifest().name, "small");

  EXPECT_EQ(node_id_text(*ds, 2), "c");
  EXPECT_EQ(edge_id_text(*ds, 4), "e-e");
  EXPECT_EQ(find_node_by_id(*ds, "d"), 3u);
  EXPECT_EQ(find_node_by_id(*ds, "z"), std::nullopt);
  // An empty prefix matches every node, so the limit of 3 cuts the four matches to the first three
  // in ID order. A limit of 0 on a text search returns nothing.
  EXPECT_EQ(search_nodes_by_id_prefix(*ds, "", 3), (U32s{0, 1, 2}));
  EXPECT_EQ(search_nodes_by_id_prefix(*ds, "a", 0), U32s{});
  // Rows past the end are refused without reading.
  EXPECT_EQ(node_id_text(*ds, 4), "");
  EXPECT_EQ(edge_id_text(*ds, 5), "");
}

TEST(OpenDataset, GeneratedEdgeIdsEmptyGraphsAndIntegerKeys) {
  ScratchDir tmp;
  testing::SmallGraph g;
  g.nodes = {"only"};
  // Eighteen loops on the single node, with no edge IDs given. More than ten edges are needed to
  // reach a generated ID with two digits.
  g.edges.assign(18, {0, 0});
  auto root = build_small(tmp / "g", g);
  ASSERT_TRUE(root.has_value()) << root.error().display();
  auto ds = open_or_fail(*root);
  ASSERT_TRUE(ds);
  // Without stored edge IDs the text is made from the row number, "e" followed by 17. No ID column
  // is kept in memory and no offset file is written, which the next two checks confirm.
  EXPECT_EQ(edge_id_text(*ds, 17), "e17");
  EXPECT_EQ(ds->edge_id_column(), nullptr);
  EXPECT_FALSE(fs::exists(*root / "ids/edge.off.u64"));
  EXPECT_FALSE(ds->weight().has_value());
  EXPECT_FALSE(ds->sym().w.has_value());
  EXPECT_TRUE(ds->check_structure().has_value());

  // A graph without nodes still has n + 1 offsets, so each offset array is the single value 0
  // rather than empty, and the structural check must accept it.
  auto empty = build_small(tmp / "empty", testing::SmallGraph{});
  ASSERT_TRUE(empty.has_value());
  auto eds = open_or_fail(*empty);
  ASSERT_TRUE(eds);
  EXPECT_EQ(vec(eds->out_rows().off), U64s{0});
  EXPECT_EQ(vec(eds->sym().off), U64s{0});
  EXPECT_TRUE(eds->check_structure().has_value());

  auto b = new_dataset_builder(tmp / "ints", "i", true, testing::schema(IdType::I64), testing::schema(IdType::Utf8),
                               true);
  ASSERT_TRUE(b.has_value());
  // Rows are numbered in push order: 5 is row 0, -3 is row 1 and 0 is row 2. The lookups below
  // return these row numbers, not the IDs.
  for (std::int64_t id : {5, -3, 0}) ASSERT_TRUE(push_node_row(*b, IdRef{id}, {}).has_value());
  auto ints = finish_dataset_build(std::move(*b), {}, {}, Provenance{}, testing::roomy_budget());
  ASSERT_TRUE(ints.has_value());
  auto ids = open_or_fail(*ints);
  ASSERT_TRUE(ids);
  // With integer IDs the query is parsed as a number before it is looked up, so "+5" finds 5 and
  // "-0" finds 0. Text that does not parse, such as "five", finds nothing and raises no error.
  EXPECT_EQ(find_node_by_id(*ids, "+5"), 0u);
  EXPECT_EQ(find_node_by_id(*ids, "-0"), 2u);
  EXPECT_EQ(find_node_by_id(*ids, "five"), std::nullopt);
  // Unlike the text search above, which returns nothing for a limit of 0, the integer search
  // returns its exact match even then.
  EXPECT_EQ(search_nodes_by_id_prefix(*ids, "-3", 0), U32s{1});
  EXPECT_EQ(node_id_text(*ids, 1), "-3");
}

// The key is the manifest's `dataset_id` parsed as a hexadecimal number of up to 128 bits. An ID
// that does not parse gives key 0 and does not stop the bundle from opening, so a key of 0 does
// not tell a bad ID from a real zero.
TEST(OpenDataset, DatasetKeyReadsTheIdentityAsHex) {
  ScratchDir tmp;
  auto root = build_small(tmp / "k", testing::SmallGraph{});
  ASSERT_TRUE(root.has_value());
  const Manifest original = read_manifest_file(*root);
  struct Case {
    std::string id;
    DatasetKey key;
  };
  const DatasetKey all_ones = ~DatasetKey{0};
  // "00ff" is 15 * 16 + 15 = 255 and "+1a" is 16 + 10 = 26, so leading zeros and a plus sign are
  // allowed. A minus sign, an empty text, a "0x" prefix and a lone sign give 0. Thirty-two f
  // digits fill all 128 bits; a 1 followed by 32 zeros needs 129 and gives 0 as well.
  const Case cases[] = {{"00ff", 255},         {"+1a", 26}, {"-1a", 0}, {"", 0}, {"0x1a", 0}, {"+", 0},
                        {std::string(32, 'f'), all_ones}, {"1" + std::string(32, '0'), 0}};
  for (auto const& c : cases) {
    // Starts from the untouched manifest each time, so only the ID differs between cases even
    // though they share one folder.
    Manifest m = original;
    m.dataset_id = c.id;
    write_manifest_file(*root, m);
    auto ds = open_or_fail(*root);
    ASSERT_TRUE(ds);
    EXPECT_TRUE(ds->dataset_key() == c.key) << c.id;
  }
}

// Each case damages a fresh copy of the worked bundle; opening must refuse it
// with the given error.
TEST(OpenDataset, RefusesDamagedBundles) {
  using Damage = std::function<void(fs::path const&)>;
  // Turns a change to the manifest into damage to a bundle: read, alter, write back. `f` is
  // captured by value because the returned function outlives this call.
  auto edit = [](std::function<void(Manifest&)> f) -> Damage {
    return [f](fs::path const& root) {
      Manifest m = read_manifest_file(root);
      f(m);
      write_manifest_file(root, m);
    };
  };
  // Rewrites an array with `count` elements and records its new size.
  auto replace_array = [](std::string name, std::size_t count) -> Damage {
    // Size and checksum are recorded afresh so that the file table agrees with the new file and
    // only the rule on the array's length is left to refuse it. The assertion inside returns from
    // this lambda alone; it does not end the test.
    return [name, count](fs::path const& root) {
      std::vector<std::uint32_t> values(count, 0);
      auto sum = write_array<std::uint32_t>(root / name, values);
      ASSERT_TRUE(sum.has_value());
      Manifest m = read_manifest_file(root);
      m.files[name] = FileEntry{fs::file_size(root / name), *sum};
      write_manifest_file(root, m);
    };
  };
  // `want` is a function of the bundle's folder because many messages name the path, which is not
  // known until the case's copy is made.
  struct Case {
    const char* name;
    Damage damage;
    std::function<CoreError(fs::path const&)> want;
  };
  // Builds `want` for messages that do not mention the bundle's folder; the path argument is
  // ignored.
  auto format = [](std::string text) { return [text](fs::path const&) { return CoreError::format(text); }; };
  // Byte sizes follow from the worked graph: `src.u32` takes 84 bytes, of which five 4-byte
  // endpoints are 20, so the other 64 are not elements. Resizing to 70 or 90 leaves the manifest's
  // 84 in place and trips the size comparison. A node count of 5 would need 6 offsets where 5 are
  // stored. For the count of 2^64 - 1, n + 1 wraps to 0, and the bundle must still be refused with
  // the ordinary dimension error.
  const Case cases[] = {
      {"format suffix", edit([](Manifest& m) { m.format = "orbel-dataset2"; }),
       [](fs::path const& r) { return CoreError::format(r.string() + " is not an Orbel dataset"); }},
      {"format case", edit([](Manifest& m) { m.format = "Orbel-Dataset"; }),
       [](fs::path const& r) { return CoreError::format(r.string() + " is not an Orbel dataset"); }},
      {"old version", edit([](Manifest& m) { m.format_version = 1; }),
       [](fs::path const& r) {
         return CoreError::unsupported(r.string() +
                                       ": bundle format v1 (this build reads v2); re-import the source data with "
                                       "this version");
       }},
      {"new version", edit([](Manifest& m) { m.format_version = 3; }),
       [](fs::path const& r) {
         return CoreError::unsupported(r.string() +
                                       ": bundle format v3 (this build reads v2) was written by a newer Orbel; "
                                       "update Orbel to open it");
       }},
      {"index width", edit([](Manifest& m) { m.index_width = 64; }),
       [](fs::path const&) { return CoreError::unsupported("index width 64"); }},
      {"listed file missing", edit([](Manifest& m) { m.files["derived/gone.bin"] = FileEntry{3, 0}; }),
       [](fs::path const& r) { return CoreError::io_at(r / "derived/gone.bin", core::SystemError::from_code(2)); }},
      {"truncated endpoints",
       [](fs::path const& r) { fs::resize_file(r / "topology/src.u32", 70); },
       format("topology/src.u32: 70 bytes, manifest says 84")},
      {"edge count", edit([](Manifest& m) { m.edge_count = 4; }), format("endpoint arrays do not match edge count")},
      {"node count", edit([](Manifest& m) { m.node_count = 5; }),
       format("topology/out: CSR dimensions do not match counts")},
      {"node count without successor", edit([](Manifest& m) { m.node_count = ~std::uint64_t{0}; }),
       format("topology/out: CSR dimensions do not match counts")},
      {"offset span",
       [](fs::path const& r) {
         // Lowers the last in-offset from 5 to 4, so the rows no longer reach the end of the five
         // edges. The file keeps its size, so the size comparison cannot catch this.
         poke_element<std::uint64_t>(r / "topology/in.off.u64", 4, 4);
       },
       format("topology/in: CSR offsets do not span the edge range")},
      {"projection count", edit([](Manifest& m) { m.stats.sym_arcs = 6; }),
       format("symmetric projection dimensions do not match counts")},
      {"sorted index length", replace_array("ids/node_sorted.u32", 3), format("node ID index has wrong length")},
      {"longer endpoints", [](fs::path const& r) { fs::resize_file(r / "topology/src.u32", 90); },
       format("topology/src.u32: 90 bytes, manifest says 84")},
      {"folder for a file",
       [](fs::path const& r) {
         fs::remove(r / "topology/dst.u32");
         fs::create_directory(r / "topology/dst.u32");
       },
       [](fs::path const& r) { return CoreError::io_at(r / "topology/dst.u32", core::SystemError::from_code(EISDIR)); }},
      {"link loop",
       [](fs::path const& r) {
         // The link's target is relative to the folder holding the link, so it points at itself
         // and the system reports ELOOP when it is followed.
         fs::remove(r / "topology/dst.u32");
         fs::create_symlink("dst.u32", r / "topology/dst.u32");
       },
       [](fs::path const& r) { return CoreError::io_at(r / "topology/dst.u32", core::SystemError::from_code(ELOOP)); }},
      {"folder for the manifest",
       [](fs::path const& r) {
         // The manifest has to be read before its file table can be used, so this refusal comes
         // from opening the manifest itself.
         fs::remove(r / "manifest.json");
         fs::create_directory(r / "manifest.json");
       },
       [](fs::path const& r) { return CoreError::io_at(r / "manifest.json", core::SystemError::from_code(EISDIR)); }},
  };
  // What the window and the command line tell a person of each: the words
  // table's sentence, naming the bundle and what is wrong, never the error's
  // kind or the system's number.
  std::map<std::string_view, std::string_view> const words = {
      {"format suffix", "describes another kind of folder"},
      {"format case", "describes another kind of folder"},
      {"old version", "re-import the source data"},
      {"new version", "update Orbel to open it"},
      {"index width", "64-bit indices, which this version of Orbel does not read"},
      {"listed file missing", "is damaged: its file derived/gone.bin is missing"},
      {"truncated endpoints", "cut short, as an interrupted copy leaves it"},
      {"edge count", "its manifest's counts do not match its files"},
      {"node count", "its manifest's counts do not match its files"},
      {"node count without successor", "its manifest's counts do not match its files"},
      {"offset span", "its manifest's counts do not match its files"},
      {"projection count", "its manifest's counts do not match its files"},
      {"sorted index length", "its manifest's counts do not match its files"},
      {"longer endpoints", "longer than written"},
      {"folder for a file", "its file topology/dst.u32 is a folder where a file was expected"},
      {"link loop", "its file topology/dst.u32 cannot be reached: its symbolic links form a loop"},
      {"folder for the manifest", "its manifest.json is a folder, not a file"},
  };
  ScratchDir tmp;
  auto original = build_small(tmp / "original", testing::worked_graph());
  ASSERT_TRUE(original.has_value());
  int copies = 0;
  for (auto const& c : cases) {
    // The counter gives every case its own folder, so damage never accumulates and the original
    // stays intact for the next copy.
    const auto root = testing::copy_bundle(*original, tmp / ("w" + std::to_string(copies++)));
    c.damage(root);
    auto ds = open_dataset(root);
    // A fatal assertion here ends the whole test and the remaining cases do not run; the `EXPECT`
    // checks below let the loop go on.
    ASSERT_FALSE(ds.has_value()) << c.name;
    EXPECT_EQ(ds.error().display(), c.want(root).display()) << c.name;
    std::string const said = bundle_open_words(root, ds.error());
    EXPECT_TRUE(said.starts_with(root.string() + " ")) << c.name << ": " << said;
    // Every case needs an entry of the same name in `words`. Checking first turns a forgotten
    // entry into a named failure, where `at` would throw.
    ASSERT_TRUE(words.contains(c.name)) << c.name;
    EXPECT_NE(said.find(words.at(c.name)), std::string::npos) << c.name << ": " << said;
    // Fragments of the errors' own display text. Finding one means the raw error leaked into the
    // sentence shown to a person.
    for (std::string_view raw : {"os error", "format error:", "unsupported:", "I/O error", "validation error:"})
      EXPECT_EQ(said.find(raw), std::string::npos) << c.name << ": " << said;
  }
}

// A manifest that does not read is told by what happened to it, in the
// words table's sentences for the window and the command line, never in the
// JSON reader's own texts.
TEST(OpenDataset, AManifestThatDoesNotReadIsToldByWhatHappenedToIt) {
  // Applies a change to the manifest's raw text, for damage that a parsed manifest could not
  // express. Binary mode keeps the bytes exact, and the input is closed before the same file is
  // truncated. The temporary output stream is flushed and closed at the end of its statement, so
  // the bundle can be opened straight afterwards.
  auto rewrite = [](std::function<void(std::string&)> f) {
    return [f](fs::path const& root) {
      std::ifstream in(root / "manifest.json", std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      in.close();
      f(text);
      std::ofstream(root / "manifest.json", std::ios::binary | std::ios::trunc) << text;
    };
  };
  // Each change aims at a different way of failing to parse. Cutting 4 characters after the start
  // of `"format"` keeps the quote and "for", which leaves a string open. The renamed entry
  // replaces 12 characters, the ten of node_count and its two quotes, so the text stays valid JSON
  // and only the entry is lacking.
  struct Case {
    char const* name;
    std::function<void(fs::path const&)> damage;
    std::string_view words;
  } const cases[] = {
      {"cut in half", rewrite([](std::string& t) { t.resize(t.size() / 2); }),
       "its manifest.json ends in the middle (at line "},
      {"cut inside a string", rewrite([](std::string& t) { t.resize(t.find("\"format\"") + 4); }),
       "it was cut short, as an interrupted copy leaves it"},
      {"second half zeros", rewrite([](std::string& t) { std::fill(t.begin() + t.size() / 2, t.end(), '\0'); }),
       "its manifest.json holds zero bytes or other control characters inside its text (at line "},
      {"a colon lost", rewrite([](std::string& t) { t.erase(t.find(':'), 1); }),
       "its manifest.json does not read as a manifest (at line "},
      {"text after the end", rewrite([](std::string& t) { t += "}\n"; }), "does not read as a manifest"},
      {"an entry renamed",
       rewrite([](std::string& t) { t.replace(t.find("\"node_count\""), 12, "\"node_tally\""); }),
       "its manifest.json lacks its `node_count` entry (at line "},
  };
  // Texts of the JSON reader that must not surface in the sentence. Most come from the reader's
  // own constants, so a rewording there is followed here; the last two are fragments written out
  // by hand.
  constexpr std::string_view kReaderTexts[] = {json::syntax::kEofObject, json::syntax::kEofString,
                                               json::syntax::kControlCharacter, json::syntax::kExpectedColon,
                                               json::syntax::kTrailingCharacters, "missing field", "parsing"};
  ScratchDir tmp;
  auto original = build_small(tmp / "original", testing::worked_graph());
  ASSERT_TRUE(original.has_value());
  int copies = 0;
  for (auto const& c : cases) {
    // Adds the case's name to any failure in this iteration, so the assertions below need not
    // repeat it.
    SCOPED_TRACE(c.name);
    auto const root = testing::copy_bundle(*original, tmp / ("m" + std::to_string(copies++)));
    c.damage(root);
    auto ds = open_dataset(root);
    ASSERT_FALSE(ds.has_value());
    std::string const said = bundle_open_words(root, ds.error());
    EXPECT_TRUE(said.starts_with(root.string() + " is damaged: ")) << said;
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
    // The sentence must close with a command that can be run as it stands, with this copy's folder
    // already filled in.
    EXPECT_TRUE(said.ends_with("`orbel-graph verify " + root.string() + "` names every check it fails.")) << said;
    for (auto const raw : kReaderTexts) EXPECT_EQ(said.find(raw), std::string::npos) << said;
  }
}

TEST(OpenDataset, RoleArrayOfOtherLengthAndBrokenManifest) {
  ScratchDir tmp;
  auto root = build_small(tmp / "w", testing::worked_graph());
  ASSERT_TRUE(root.has_value());
  // Four weights for a graph of five edges. The manifest entry written below carries the file's
  // true size and checksum, so the refusal has to come from comparing the array's length with the
  // edge count.
  std::vector<float> four(4, 1.0f);
  auto sum = write_array<float>(*root / "topology/weight.f32", four);
  ASSERT_TRUE(sum.has_value());
  Manifest m = read_manifest_file(*root);
  m.files["topology/weight.f32"] = FileEntry{fs::file_size(*root / "topology/weight.f32"), *sum};
  write_manifest_file(*root, m);
  auto ds = open_dataset(*root);
  ASSERT_FALSE(ds.has_value());
  EXPECT_EQ(ds.error().display(), CoreError::format("topology/weight.f32: 4 values for 5 edges").display());

  // Leaves a JSON object that breaks off after its first key. The temporary stream closes at the
  // end of the statement, before the bundle is opened again.
  std::ofstream(*root / "manifest.json", std::ios::trunc) << "{\"format\": ";
  auto bad = open_dataset(*root);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), CoreError::Kind::Format);
  // `rfind` with position 0 can only match at the start, so this checks that the text begins with
  // the manifest's path and a colon.
  EXPECT_EQ(bad.error().text().rfind((*root / "manifest.json").string() + ": ", 0), 0u) << bad.error().text();
  EXPECT_NE(bad.error().text().find("line 1"), std::string::npos);
}

// Each topology array damaged in place (same size, so opening passes) is
// caught by the one-time structural check, with no read outside a mapping.
TEST(DatasetStructure, CatchesEveryDamagedArray) {
  // `file` is relative to the bundle, and `damage` receives the path of that one file, not the
  // bundle's folder as in the tests above.
  struct Case {
    const char* file;
    std::function<void(fs::path const&)> damage;
    const char* message;
  };
  // The type of `v` chooses the element width that `poke_element` writes, so a 64-bit offset array
  // must go through `u64` and a 32-bit one through `u32`. `i` counts elements, not bytes.
  auto u32 = [](std::uint64_t i, std::uint32_t v) { return [=](fs::path const& p) { poke_element(p, i, v); }; };
  auto u64 = [](std::uint64_t i, std::uint64_t v) { return [=](fs::path const& p) { poke_element(p, i, v); }; };
  // Some values are in range yet wrong. Node 4 is the first index past four nodes. Out-entry 0 set
  // to edge 2 names an edge that starts at node 1, not 0. Row 0 of the projection lists neighbours
  // 1 and 3: a 0 in its first place is a loop, a 1 in its second a repeat. Raising the first
  // multiplicity from 3 to 9 changes the sum 3 + 1 + 3 + 1 = 8 into 14, where 8 is two ends for
  // each of the four edges that are not loops.
  const Case cases[] = {
      {"topology/src.u32", u32(0, 99), "endpoint out of range"},
      {"topology/dst.u32", u32(4, 4), "endpoint out of range"},
      {"topology/out.off.u64", u64(1, 4), "CSR offsets not monotone"},
      {"topology/in.off.u64", u64(2, 1), "CSR offsets not monotone"},
      {"topology/out.nbr.u32", u32(0, 77), "CSR neighbor out of range"},
      {"topology/out.eid.u32", u32(0, 2), "CSR entries disagree with original endpoints"},
      {"topology/in.eid.u32", u32(0, 4000000000u), "CSR entries disagree with original endpoints"},
      {"topology/in.nbr.u32", u32(0, 3), "CSR entries disagree with original endpoints"},
      {"topology/sym.off.u64", u64(1, 9), "symmetric projection rows are not sorted, loop-free and in range"},
      {"topology/sym.nbr.u32", u32(0, 0), "symmetric projection rows are not sorted, loop-free and in range"},
      {"topology/sym.nbr.u32", u32(1, 1), "symmetric projection rows are not sorted, loop-free and in range"},
      {"topology/sym.mult.u32", u32(0, 0), "symmetric projection rows are not sorted, loop-free and in range"},
      {"topology/sym.mult.u32", u32(0, 9), "symmetric projection covers 14 edge ends, expected 8"},
      {"topology/etype.u16", [](fs::path const& p) { poke_element<std::uint16_t>(p, 0, 7); },
       "edge type code out of range"},
      {"ids/node.off.u64", u64(1, 9), "ID offsets are not monotone"},
      {"ids/node.dat.u8", [](fs::path const& p) { poke_element<std::uint8_t>(p, 1, 0xC0); },
       "ID at row 1 is not valid UTF-8"},
      {"ids/node_sorted.u32", u32(0, 1), "node ID index is not strictly sorted (duplicate or corrupt)"},
      {"ids/node_sorted.u32", u32(3, 40), "node ID index is not strictly sorted (duplicate or corrupt)"},
      {"ids/edge.off.u64", u64(2, 1), "ID offsets are not monotone"},
  };
  ScratchDir tmp;
  auto original = build_small(tmp / "original", testing::worked_graph());
  ASSERT_TRUE(original.has_value());
  int copies = 0;
  for (auto const& c : cases) {
    const auto root = testing::copy_bundle(*original, tmp / ("w" + std::to_string(copies++)));
    c.damage(root / c.file);
    // Opening must succeed here: it does not look at the elements these cases change, which is why
    // the structural check exists.
    auto ds = open_or_fail(root);
    ASSERT_TRUE(ds) << c.file;
    // The ID group alone reads only the ID files, and says what the whole
    // check says of them.
    auto ids = ds->check_ids();
    if (std::string_view(c.file).starts_with("ids/")) {
      ASSERT_FALSE(ids.has_value()) << c.file;
      EXPECT_EQ(ids.error().display(), CoreError::format(c.message).display()) << c.file;
    } else {
      // Damage outside the ID files must not show up in the ID check, so a caller can use it on
      // its own even when the topology is broken.
      EXPECT_TRUE(ids.has_value()) << c.file << ": " << ids.error().display();
    }
    for (int call = 0; call < 2; ++call) {  // the first result is kept
      auto st = ds->check_structure();
      ASSERT_FALSE(st.has_value()) << c.file << " " << c.message;
      EXPECT_EQ(st.error().display(), CoreError::format(c.message).display()) << c.file;
    }
  }
}

// A FIFO in the place of the manifest or of an array is refused in words at
// once: opening waits for no writer.
TEST(OpenDataset, AFifoInPlaceOfAFileIsRefusedNotWaitedOn) {
  ScratchDir tmp;
  auto original = build_small(tmp / "original", testing::worked_graph());
  ASSERT_TRUE(original.has_value());
  int copies = 0;
  for (char const* file : {"manifest.json", "ids/node_sorted.u32"}) {
    const auto root = testing::copy_bundle(*original, tmp / ("f" + std::to_string(copies++)));
    // The manifest is read before the file is removed, because in the first case the manifest
    // itself becomes the FIFO and could no longer be read.
    Manifest const m = read_manifest_file(root);
    fs::remove(root / file);
    // `mkfifo` fails if the path exists, hence the removal just before. Nothing in the test opens
    // the writing end, so a plain blocking open for reading would hang here instead of failing.
    ASSERT_EQ(::mkfifo((root / file).c_str(), 0600), 0) << file;
    if (std::string_view(file) != "manifest.json") {
      // The file table would refuse the size first; a table without the
      // entry leaves the array's own opening to refuse it.
      Manifest unlisted = m;
      unlisted.files.erase(file);
      write_manifest_file(root, unlisted);
    }
    auto ds = open_dataset(root);
    ASSERT_FALSE(ds.has_value()) << file;
    EXPECT_EQ(ds.error().display(), "I/O error at " + (root / file).string() + ": is a named pipe (FIFO), not a file");
  }
}

TEST(OpenDataset, NoticesAReplacedBundle) {
  ScratchDir tmp;
  auto root = build_small(tmp / "w", testing::worked_graph());
  ASSERT_TRUE(root.has_value());
  auto ds = open_or_fail(*root);
  ASSERT_TRUE(ds);
  EXPECT_TRUE(ds->check_not_replaced().has_value());
  // Reads the row once while the bundle is still in place. The same row is asked for again after
  // the replacement, so an earlier successful read must not exempt later ones from the check.
  auto kinds = dataset_property_row(*ds, PropertyEntity::Edges, 1);
  ASSERT_TRUE(kinds.has_value()) << kinds.error().display();
  ASSERT_EQ(kinds->size(), 2u);
  EXPECT_EQ((*kinds)[0].second, std::optional<std::string>("y"));

  // Builds an empty graph at the same path while `ds` is still open, so the folder now holds a
  // different bundle from the one that `ds` mapped.
  ASSERT_TRUE(build_small(tmp / "w", testing::SmallGraph{}).has_value());
  const std::string replaced = root->string() + ": the bundle was replaced since it was opened; reopen it";
  auto st = ds->check_not_replaced();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().display(), replaced);
  auto row = dataset_property_row(*ds, PropertyEntity::Edges, 1);
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().display(), replaced);
  auto column = dataset_property_column_f64(*ds, PropertyEntity::Edges, 1);
  ASSERT_FALSE(column.has_value());
  EXPECT_EQ(column.error().display(), replaced);
  // The old mappings stay readable.
  EXPECT_EQ(node_id_text(*ds, 3), "d");
}

// A bit flipped in a property shard leaves a file the reader takes, with
// another value in a cell: the first read of the shard holds it to the file
// table's checksum, by every road to its columns.
TEST(OpenDataset, APropertyShardOfAnotherChecksumIsRefusedWhenRead) {
  ScratchDir tmp;
  auto root = build_small(tmp / "w", testing::worked_graph());
  ASSERT_TRUE(root.has_value());
  Manifest const m = read_manifest_file(*root);
  // With a single edge shard, any read of edge properties has to go through the file damaged
  // below.
  ASSERT_EQ(m.edges.shards.size(), 1u);
  std::string const shard = m.edges.shards[0].path;
  fs::path const path = *root / shard;
  std::uint8_t byte = 0;
  {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(fs::file_size(path) / 2));
    in.read(reinterpret_cast<char*>(&byte), 1);
  }
  // XOR with 1 changes the byte whatever its value was, while a fixed replacement might happen to
  // equal it. The file's size stays the same, so opening still succeeds and the checksum is left
  // to find the change.
  byte ^= 0x01;
  testing::poke(path, fs::file_size(path) / 2, &byte, 1);
  auto ds = open_or_fail(*root);
  ASSERT_TRUE(ds);
  std::string const words = "format error: " + shard + ": checksum mismatch";
  auto row = dataset_property_row(*ds, PropertyEntity::Edges, 1);
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().display(), words);
  // Asks again through the column reader: the refused row read must not leave the shard accepted
  // for a later one.
  auto column = dataset_property_column_f64(*ds, PropertyEntity::Edges, 1);
  ASSERT_FALSE(column.has_value());
  EXPECT_EQ(column.error().display(), words);
  // The node table, whose shard is intact, reads on.
  EXPECT_TRUE(dataset_property_row(*ds, PropertyEntity::Nodes, 1).has_value());
}

// One undirected graph written with its columns in either order shows each
// edge's ends alike: by node ID, integers by value (9 before 10, which text
// order would reverse), texts byte-wise. Directed ends stay as stored.
TEST(EdgeEndsShown, UndirectedEndsFollowTheNodeIdsNotTheColumns) {
  ScratchDir tmp;
  // Builds a graph with integer IDs 10, 9 and -2 at rows 0, 1 and 2, so ID order is the reverse of
  // row order. One edge row is pushed for each endpoint pair, and the endpoints themselves are
  // handed over at the end. Failures are not fatal here because the lambda returns a handle, which
  // the caller asserts.
  auto build = [&](std::string const& name, bool directed, std::span<const std::uint32_t> src,
                   std::span<const std::uint32_t> dst) {
    auto b = new_dataset_builder(tmp / name, name, directed, testing::schema(IdType::I64), testing::schema(IdType::Utf8),
                                 true);
    EXPECT_TRUE(b.has_value());
    for (std::int64_t id : {10, 9, -2}) EXPECT_TRUE(push_node_row(*b, IdRef{id}, {}).has_value());
    for (std::size_t e = 0; e < src.size(); ++e) EXPECT_TRUE(push_edge_row(*b, std::nullopt, {}).has_value());
    auto root = finish_dataset_build(std::move(*b), src, dst, Provenance{}, testing::roomy_budget());
    EXPECT_TRUE(root.has_value()) << root.error().display();
    return open_or_fail(*root);
  };
  U32s const a{0, 0, 1, 2}, b{1, 2, 2, 2};
  auto forward = build("forward", false, a, b), swapped = build("swapped", false, b, a);
  auto directed = build("directed", true, b, a);
  ASSERT_TRUE(forward && swapped && directed);
  using Ends = std::pair<std::uint32_t, std::uint32_t>;
  // Pairs are row numbers ordered by ID: edge 0 joins rows 0 and 1, IDs 10 and 9, and is shown as
  // {1, 0} because 9 comes first. Row 2 holds -2 and so leads wherever it occurs; the loop {2, 2}
  // stays as it is.
  std::vector<Ends> const expected{{1, 0}, {2, 0}, {2, 1}, {2, 2}};
  for (std::uint32_t e = 0; e < a.size(); ++e) {
    EXPECT_EQ(edge_ends_shown(*forward, forward->src()[e], forward->dst()[e]), expected[e]) << e;
    EXPECT_EQ(edge_ends_shown(*swapped, swapped->src()[e], swapped->dst()[e]), expected[e]) << e;
    EXPECT_EQ(edge_ends_shown(*directed, b[e], a[e]), (Ends{b[e], a[e]})) << e;
  }

  testing::SmallGraph g;
  // Byte values decide the order: "B" is 66, "a" is 97 and "b" is 98, so the rows sort as 1, 2, 0.
  // The calls below give row pairs directly, in both orders for rows 0 and 1, and the answer must
  // not depend on which end comes first.
  g.nodes = {"b", "B", "a"};
  g.edges = {{0, 1}, {2, 0}};
  g.directed = false;
  auto root = build_small(tmp / "texts", g);
  ASSERT_TRUE(root.has_value()) << root.error().display();
  auto texts = open_or_fail(*root);
  ASSERT_TRUE(texts);
  EXPECT_EQ(edge_ends_shown(*texts, 0, 1), (Ends{1, 0}));  // "B" < "b"
  EXPECT_EQ(edge_ends_shown(*texts, 1, 0), (Ends{1, 0}));
  EXPECT_EQ(edge_ends_shown(*texts, 0, 2), (Ends{2, 0}));
}

}  // namespace
}  // namespace orbel::store
