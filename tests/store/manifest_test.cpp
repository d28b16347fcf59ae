/*
 * Holds the manifest's JSON form to golden files byte for byte, then feeds the reader edited
 * copies of them. Two builders give the in-memory records that empty.json and small.json must
 * equal, golden loads the texts, and replace makes one edit at a time to produce tolerated or
 * refused variants. Text goes through read_manifest_json and back through manifest_json_text, so a
 * change to a builder, to the writer's layout or to a golden file has to be matched in the other
 * two. Refusals are compared with their full message and position.
 */
#include "store/manifest.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "store/record_json_util.hpp"
#include "test_paths.hpp"

namespace orbel::store {
namespace {

using testing_util::at;

// Binary mode keeps line endings as stored, which the byte comparison depends on. A file that
// can't be opened is not reported here: the result is just an empty string, which the golden round
// trip checks for first.
std::string golden(char const* name) {
  std::ifstream in(std::string(ORBEL_TEST_DATA) + "/manifest/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Members not set here keep the defaults of Manifest, so empty.json pins those defaults as well.
Manifest empty_manifest() {
  Manifest m;
  m.dataset_id = std::string(32, '0');
  m.name = "empty";
  m.provenance.tool = "orbel-import 1.4.0";
  // A fresh Manifest has this flag on, and leaving it on would add a member that the golden text
  // lacks.
  m.derived_meta_sums = false;  // the golden texts are bundles written before the record
  return m;
}

Manifest small_manifest() {
  Manifest m;
  m.dataset_id = "0123456789abcdef0123456789abcdef";
  // One string with a quote, a backslash, a newline, a control byte and two-byte UTF-8 to exercise
  // escaping. The space after \x01 is needed: c, a and f are hex digits and would otherwise be
  // taken into the escape.
  m.name = "Soc\"ial \\ net\n\x01 caf\xc3\xa9";
  m.directed = false;
  m.node_count = 3;
  m.edge_count = 4;
  // The shards give path, first row and row count: rows 0 to 1, then row 2, which together cover
  // node_count 3.
  m.nodes = EntitySchema{IdType::I64,
                         {{"label", PropType::of(PropKind::Utf8), false},
                          {"seen", PropType::timestamp("us"), true},
                          {"group", PropType::of(PropKind::Categorical), true}},
                         {{"props/nodes-00000.arrow", 0, 2}, {"props/nodes-00001.arrow", 2, 1}},
                         "label"};
  // A single shard holds all 4 edges. The last member is nullopt here and "label" for the nodes,
  // so both states of that optional are written and read.
  m.edges = EntitySchema{IdType::U64,
                         {{"w", PropType::of(PropKind::F32), true},
                          {"at", PropType::timestamp("ms", "UTC"), true},
                          {"rel", PropType::of(PropKind::Utf8), true}},
                         {{"props/edges-00000.arrow", 0, 4}},
                         std::nullopt};
  m.edge_ids = EdgeIdMode::Explicit;
  // The numbers 3, 0 and 1 add up to the edge_count of 4.
  m.edge_semantics.type = EdgeTypeInfo{"rel", {"knows", "likes"}, {3, 0}, 1};
  m.edge_semantics.weight = WeightInfo{"w", WeightKind::Similarity, DistanceConversion::Inverse, 0, 0.5, 3.0};
  // A negative number and a 16-digit one have to come back as exact integers, and the unset second
  // member as unset.
  m.edge_semantics.time = TimeInfo{"at", std::nullopt, TimeSemantics::ObservedFirst, 2, -5, 1700000000000000};
  m.stats = TopologyStats{1, 2, 3, 0, 6, 3};
  // Inserted out of order: the table is written in byte order of its paths.
  m.files["topology/src.u32"] = {80, 42};
  m.files["ids/node_sorted.u32"] = {76, 1};
  // The largest 64-bit unsigned value: it would lose digits if it passed through a double. One
  // more than this is refused in the malformed cases below.
  m.files["ids/edge.u64"] = {96, 18446744073709551615u};
  m.provenance.created_unix = 1700000000;
  m.provenance.tool = "orbel-import 1.4.0";
  // The second source has size 0 and no time, so a present zero and an absent value both appear in
  // the golden text.
  m.provenance.sources = {{"data/edges.csv", 1234, 1690000000}, {"data/nodes.csv", 0, std::nullopt}};
  m.provenance.policies = {{"invalid_record_policy", "Drop"}, {"duplicate_id_policy", "Reject"}};
  m.provenance.repairs = {{"dropped_records", 2}};
  // The keys are set as z, then a, so the golden text also pins the order in which an object's
  // keys come out.
  json::Object nested;
  nested.set("z", json::Value());
  nested.set("a", json::Value(true));
  json::Object gen;
  gen.set("nested", json::Value(std::move(nested)));
  gen.set("model", json::Value("ba"));
  // An unsigned, a negative and a fractional number, so that free-form JSON is tried with each
  // kind.
  gen.set("layers", json::Value(json::Value::Array{json::Value(std::uint64_t{1}), json::Value(std::int64_t{-2}),
                                                   json::Value(0.25)}));
  m.provenance.generator = json::Value(std::move(gen));
  m.derived_meta_sums = false;
  return m;
}

// Three checks for each pair: the built record writes the golden text, the golden text reads to
// the built record, and the record just read writes the same text again. The last would notice
// something lost in reading that the equality of manifests does not compare.
TEST(Manifest, GoldenTextsAreWrittenAndReadByteExactly) {
  struct Case {
    char const* file;
    Manifest manifest;
  };
  for (auto const& c : {Case{"empty.json", empty_manifest()}, Case{"small.json", small_manifest()}}) {
    std::string const want = golden(c.file);
    // Stops at a golden file that is missing or empty, and makes the call of back() below valid.
    ASSERT_FALSE(want.empty()) << c.file;
    // The writer ends without a newline, so a golden file saved with a final one is told here
    // rather than as a long text difference.
    ASSERT_NE(want.back(), '\n') << c.file;
    auto text = manifest_json_text(c.manifest);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, want) << c.file;
    auto read = read_manifest_json(want);
    ASSERT_TRUE(read) << c.file << ": " << read.error().display();
    EXPECT_EQ(*read, c.manifest) << c.file;
    EXPECT_EQ(*manifest_json_text(*read), want) << c.file;
  }
}

// Changes the first occurrence only, so the text searched for must be long enough to pick the
// intended place. When it is not found, the expectation records which text was missing and
// std::string::replace then throws out_of_range, which ends the test as failed.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  auto const pos = text.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  text.replace(pos, from.size(), to);
  return text;
}

// A bundle written now records that its derived folders carry sums; one
// written before reads as not recording it, and its manifest rewritten (as
// the samples' build and knn do) keeps its text.
TEST(Manifest, TheRecordOfDerivedSumsIsWrittenByNewBundlesAndAbsentInOld) {
  EXPECT_TRUE(Manifest{}.derived_meta_sums);
  Manifest recorded = empty_manifest();
  recorded.derived_meta_sums = true;
  auto const text = manifest_json_text(recorded);
  ASSERT_TRUE(text);
  // The flag is the last member of the manifest: the closing of the final nested object and of the
  // whole text is replaced by that closing, a comma and the new member.
  EXPECT_EQ(*text, replace(golden("empty.json"), "\n  }\n}", "\n  },\n  \"derived_meta_sums\": true\n}"));
  auto const read = read_manifest_json(*text);
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(*read, recorded);

  auto const old = read_manifest_json(golden("empty.json"));
  ASSERT_TRUE(old);
  // An absent key reads as false although the member's default is true; otherwise an old bundle
  // would claim a record it never had.
  EXPECT_FALSE(old->derived_meta_sums);
  EXPECT_EQ(*manifest_json_text(*old), golden("empty.json"));

  // The number 1 does not pass for a boolean.
  auto const refused = read_manifest_json(replace(*text, "\"derived_meta_sums\": true", "\"derived_meta_sums\": 1"));
  ASSERT_FALSE(refused);
}

TEST(Manifest, ToleratedVariationsReadToTheSameRecord) {
  std::string const base = golden("small.json");
  Manifest const want = small_manifest();
  // Each variant makes one change to small.json and must still equal the whole record, so skipped
  // keys may leave no trace. For the repeated path the inserted entry with 1 and 2 comes first and
  // the original with 96 follows, so the original wins. This leniency is for keys of the file
  // table: a repeated field of the manifest is refused in the next test.
  std::string const variants[] = {
      // Unknown keys with any value, top-level and nested.
      replace(base, "\"format\":", "\"comment\": {\"a\": [1, {\"b\": null}]},\n  \"format\":"),
      replace(base, "\"self_loops\": 1,", "\"self_loops\": 1, \"later\": [[[]]],"),
      // Positional forms of nested records.
      replace(base, R"("ids/edge.u64": {
      "bytes": 96,
      "checksum": 18446744073709551615
    })", R"("ids/edge.u64": [96, 18446744073709551615])"),
      replace(base, R"("stats": {
    "self_loops": 1,
    "max_out_degree": 2,
    "max_in_degree": 3,
    "isolated_nodes": 0,
    "sym_arcs": 6,
    "max_sym_degree": 3
  })", R"("stats": [1, 2, 3, 0, 6, 3])"),
      replace(base, R"("edge_ids": "explicit")", R"("edge_ids": {"explicit": null})"),
      // A repeated file path keeps its later entry.
      replace(base, R"("ids/edge.u64": {)", R"("ids/edge.u64": {"bytes": 1, "checksum": 2}, "ids/edge.u64": {)"),
      // White space around the value.
      "\n\t " + base + " \n",
  };
  for (auto const& text : variants) {
    auto got = read_manifest_json(text);
    ASSERT_TRUE(got) << got.error().display() << "\n" << text;
    EXPECT_EQ(*got, want);
  }

  // The whole manifest in positional form.
  std::string const positional =
      R"(["orbel-dataset",2,"id","n",true,0,0,32,["utf8",[],[],null],["utf8",[],[],null],"generated",[],)"
      R"([0,0,0,0,0,0],{},[0,"t",[],{},{},null]])";
  // The array stops after the provenance record and gives no value for derived_meta_sums, so a
  // positional manifest may leave that last member out.
  auto got = read_manifest_json(positional);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->dataset_id, "id");
}

TEST(Manifest, MalformedTextsGiveExactMessagesWithPositions) {
  std::string const base = golden("small.json");
  struct Case {
    std::string text;
    std::string message;
    std::string marker;  // the fault is reported in this text's first occurrence,
    std::size_t offset = std::string::npos;  // at this byte of it (default: its last byte); no marker: at the end
  };
  // Position and wording depend on when the reader notices. The renamed provenance is first
  // skipped as an unknown key, so its absence is reported at the closing brace. The repeated name
  // is reported at byte 5 of its marker, the quote that ends the key. 4294967296 is an integer too
  // large for u32, hence an invalid value, while 18446744073709551616 no longer fits in 64 bits,
  // is taken as floating point and becomes an invalid type.
  Case const cases[] = {
      {replace(base, ",\n  \"provenance\"", ",\n  \"prov\""), "missing field `provenance`", "\n}"},
      {replace(base, "\"directed\"", "\"name\": \"x\",\n  \"directed\""), "duplicate field `name`", "\"name\": \"x\"", 5},
      {replace(base, "\"format_version\": 2", "\"format_version\": 2.0"),
       "invalid type: floating point `2.0`, expected u32", "2.0"},
      {replace(base, "\"format_version\": 2", "\"format_version\": 4294967296"),
       "invalid value: integer `4294967296`, expected u32", "4294967296"},
      {replace(base, "\"node_count\": 3", "\"node_count\": \"3\""), "invalid type: string \"3\", expected u64",
       "\"3\""},
      {replace(base, "\"directed\": false", "\"directed\": null"), "invalid type: null, expected a boolean",
       "null,\n  \"node_count", 3},
      {replace(base, "\"id_type\": \"i64\"", "\"id_type\": \"I64\""),
       "unknown variant `I64`, expected one of `utf8`, `i64`, `u64`", "\"I64\""},
      {replace(base, "\"edge_ids\": \"explicit\"", "\"edge_ids\": \"explicitly\""),
       "unknown variant `explicitly`, expected `explicit` or `generated`", "\"explicitly\""},
      {replace(base, "\"kind\": \"similarity\"", "\"kind\": \"Similarity\""),
       "unknown variant `Similarity`, expected one of `count`, `similarity`, `strength`, `distance`, `cost`",
       "\"Similarity\""},
      {replace(base, "\"kind\": \"f32\"", "\"kind\": \"F32\""),
       "unknown variant `F32`, expected one of `bool`, `i64`, `u64`, `f32`, `f64`, `utf8`, `categorical`, `timestamp`",
       "\"F32\""},
      {replace(base, "\"checksum\": 42", "\"checksum\": 18446744073709551616"), "invalid type: floating point `1.8446744073709552e19`, expected u64", "18446744073709551616"},
      {replace(base, "\"ids/edge.u64\"", "\"../edge.u64\""), "file path `../edge.u64` leaves the bundle",
       "\"../edge.u64\""},
      {replace(base, "\"ids/edge.u64\"", "\"/etc/edge.u64\""), "file path `/etc/edge.u64` leaves the bundle",
       "\"/etc/edge.u64\""},
      {replace(base, "\"ids/edge.u64\"", "\"ids//edge.u64\""), "file path `ids//edge.u64` leaves the bundle",
       "\"ids//edge.u64\""},
      {replace(base, "\"ids/edge.u64\"", "\"ids/./edge.u64\""), "file path `ids/./edge.u64` leaves the bundle",
       "\"ids/./edge.u64\""},
      {replace(base, "\"props/edges-00000.arrow\"", "\"props/../../x\""), "file path `props/../../x` leaves the bundle",
       "\"props/../../x\""},
      {replace(base, "\"shards\": [\n      {\n        \"path\": \"props/edges", "\"shards\": [\n      [\"p\", 0],{\n        \"path\": \"props/edges"),
       "invalid length 2, expected struct ShardEntry with 3 elements", "[\"p\", 0]"},
      {base + "\n{}", "trailing characters", "\n{"},
      {base.substr(0, base.size() - 1), "EOF while parsing an object", ""},
  };
  for (auto const& c : cases) {
    auto got = read_manifest_json(c.text);
    ASSERT_FALSE(got) << c.message;
    // The empty marker has to be handled first, since its size minus 1 would wrap around.
    std::string const where =
        c.marker.empty() ? testing_util::at_end(c.text)
                         : at(c.text, c.marker, c.offset == std::string::npos ? c.marker.size() - 1 : c.offset);
    EXPECT_EQ(got.error().display(), c.message + where);
  }
}

// Takes the format out of a text without demanding the other fields, wherever the key stands. A
// value that is not a string, the positional form that the full reader accepts, and a text cut
// short after the format all give nullopt instead of an error.
TEST(Manifest, FormatIsReadLenientlyForReplacement) {
  EXPECT_EQ(read_manifest_format(R"({"format_version":1,"x":[{}],"format":"orbel-dataset"})"), "orbel-dataset");
  EXPECT_EQ(read_manifest_format(R"({"format":"other"})"), "other");
  EXPECT_EQ(read_manifest_format(R"({"format":1})"), std::nullopt);
  EXPECT_EQ(read_manifest_format(R"(["orbel-dataset"])"), std::nullopt);
  EXPECT_EQ(read_manifest_format(R"({"format":"orbel-dataset")"), std::nullopt);
}

}  // namespace
}  // namespace orbel::store
