// The result builders and the two JSON documents: the exact meta.json text,
// round trips, and the reading rules for columns, kinds, statuses and
// statistics.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "analysis/result.hpp"
#include "core/json/json.hpp"

namespace orbel::analysis {
namespace {

// Checks how an analysis result turns into JSON and back. A shared sample result is written and
// compared with an exact text, and that same text is then parsed and compared with the sample, so
// writer and reader are held to one form. Small hand-made documents then probe which variations
// the reader accepts and which it refuses, and with what message. The later tests cover the
// builders that fill a result, the text and JSON value forms of statuses and statistics, and the
// ordering of scored nodes.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so an expected NaN has to be checked with std::isnan; EXPECT_EQ
// against this constant would fail even when the code is right.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Any change to a value here must be matched in kGoldenMeta, because the writing test compares the
// whole text and the reading test compares the parsed text with this result.
AnalysisResult sample_result() {
  auto r = new_analysis_result("leiden", "parallel Leiden (modularity)", "undirected");
  r.meta.dataset_id = "abc";
  r.meta.edges.types = std::vector<std::string>{"follows"};
  // 0.5 has an exact binary form, as do the other fractions in this sample, so the expected text
  // does not depend on how a rounded float would be printed.
  r.meta.edges.min_weight = 0.5f;
  json::Object params;
  // Seed is set before resolution, yet the expected text lists resolution first: parameters are
  // written in key order, not in the order they were set.
  params.set("seed", json::Value(std::uint64_t{7}));
  params.set("resolution", json::Value(1.0));
  r.meta.parameters = json::Value(std::move(params));
  r.meta.seed = 7;
  r.meta.wall_seconds = 0.25;
  // The NaN residual covers the null form in the written status, which reads back as NaN.
  r.meta.status = result_status::NotConverged{kNaN, 20};
  // The dtype and len of a column are not passed in but come from the vector: four std::uint32_t
  // values give "u32" and 4, while the std::uint8_t codes of the next column give "u8" and 4.
  add_result_column(r, "community", ColumnEntity::Node, column_kind::Partition{3, 0}, "community",
                    std::vector<std::uint32_t>{0, 1, 2, 0});
  add_result_column(r, "label", ColumnEntity::Node, column_kind::Categorical{{"a", "b"}}, "",
                    std::vector<std::uint8_t>{0, 1, 1, 0});
  // The metadata gets just the name "levels"; the columns and rows belong to the separate tables
  // document.
  add_result_table(r, Table{"levels", {"level", "q"}, {{json::Value(std::uint64_t{0}), json::Value(0.5)}}});
  // This statistic is added before Q but written after it. Its NaN value and its negative infinite
  // z cover two more number forms, null and "-inf", and Q below adds "inf".
  r = with_stat_record(std::move(r), "modularity", Stat{kNaN, NullSummary{"configuration", 10, 0.5, 0.25, -kInf}});
  r = with_stat(std::move(r), "Q", kInf);
  return r;
}

// Compared byte for byte, so indentation, key order and the lack of a final newline all count. The
// fields of the document and of its columns stand in a fixed order, while the entries of
// parameters and stats are sorted by key.
constexpr std::string_view kGoldenMeta = R"json({
  "name": "leiden",
  "analysis": "leiden",
  "algorithm": "parallel Leiden (modularity)",
  "version": 2,
  "orbel_version": "1.4.0",
  "dataset_id": "abc",
  "scope": "full graph",
  "edges": {
    "types": [
      "follows"
    ],
    "min_weight": 0.5
  },
  "direction": "undirected",
  "parameters": {
    "resolution": 1.0,
    "seed": 7
  },
  "seed": 7,
  "wall_seconds": 0.25,
  "status": {
    "state": "not-converged",
    "residual": null,
    "iterations": 20
  },
  "columns": [
    {
      "name": "community",
      "entity": "node",
      "kind": "partition",
      "groups": 3,
      "level": 0,
      "dtype": "u32",
      "len": 4,
      "description": "community"
    },
    {
      "name": "label",
      "entity": "node",
      "kind": "categorical",
      "names": [
        "a",
        "b"
      ],
      "dtype": "u8",
      "len": 4,
      "description": ""
    }
  ],
  "tables": [
    "levels"
  ],
  "stats": {
    "Q": {
      "value": "inf"
    },
    "modularity": {
      "value": null,
      "null": {
        "model": "configuration",
        "replicas": 10,
        "mean": 0.5,
        "sd": 0.25,
        "z": "-inf"
      }
    }
  },
  "summary": null
})json";

// The writer can fail, so its result is checked before it is dereferenced. A mismatch here with
// the reading test still passing points to the writer rather than the reader.
TEST(ResultJson, MetaIsWrittenInKeyOrderWithExtendedNumbers) {
  auto text = serialize_meta(sample_result().meta);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kGoldenMeta);
}

// The members are compared one at a time because the sample holds NaN in its residual and in a
// statistic, and a comparison of the two whole structures would then come out unequal.
TEST(ResultJson, MetaReadsBackFieldForField) {
  auto const original = sample_result().meta;
  auto back = parse_meta_json(kGoldenMeta);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(back->name, original.name);
  EXPECT_EQ(back->edges, original.edges);
  EXPECT_EQ(back->parameters, original.parameters);
  EXPECT_EQ(back->columns, original.columns);
  EXPECT_EQ(back->tables, original.tables);
  EXPECT_EQ(back->seed, std::optional<std::uint64_t>(7));
  // std::get_if gives null when the status holds another alternative, so the pointer must be
  // asserted before the residual and iterations are read through it.
  auto* nc = std::get_if<result_status::NotConverged>(&back->status);
  ASSERT_NE(nc, nullptr);
  EXPECT_TRUE(std::isnan(nc->residual));
  EXPECT_EQ(nc->iterations, 20u);
  ASSERT_EQ(back->stats.size(), 2u);
  EXPECT_EQ(back->stats.begin()->first, "Q");  // upper case sorts first
  EXPECT_EQ(back->stats.at("Q").value, kInf);
  auto const& m = back->stats.at("modularity");
  EXPECT_TRUE(std::isnan(m.value));
  ASSERT_TRUE(m.null.has_value());
  EXPECT_EQ(m.null->z, -kInf);
  EXPECT_EQ(m.null->replicas, 10u);
  // Written again, the text is unchanged.
  auto again = serialize_meta(*back);
  // This second trip also catches a loss the checks above do not look at, such as a changed
  // description or dataset id.
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, kGoldenMeta);
}

// A result straight from its builder has no NaN in it, so unlike the sample it can be compared as
// a whole after reading back.
TEST(ResultJson, FreshResultWritesEmptyForms) {
  auto text = serialize_meta(new_analysis_result("wcc", "union-find", "undirected").meta);
  ASSERT_TRUE(text.has_value());
  // Empty objects and arrays stay on one line even in the indented form, and an unset seed is
  // written as null rather than left out. The status piece includes its line breaks, so it also
  // fixes the indentation of a nested object.
  for (auto const* piece : {"\"edges\": {}", "\"parameters\": null", "\"seed\": null", "\"status\": {\n    \"state\": \"completed\"\n  }",
                            "\"columns\": []", "\"tables\": []", "\"stats\": {}", "\"summary\": null"})
    EXPECT_NE(text->find(piece), std::string::npos) << piece;
  auto back = parse_meta_json(*text);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(*back, new_analysis_result("wcc", "union-find", "undirected").meta);
}

// A minimal meta.json with the columns and status given as JSON texts.
std::string meta_text(std::string_view columns, std::string_view status = R"({"state": "completed"})",
                      std::string_view extra = "") {
  // The extra text lands just before the closing brace, so it must start with a comma. Seed,
  // edges, tables, stats and summary are left out on purpose: the reader has to do without them,
  // and a test can add one through extra without causing a duplicate. The zero for wall_seconds
  // also shows that an integer is accepted where a double is stored.
  return std::string(R"({"name": "r", "analysis": "r", "algorithm": "a", "version": 2, "orbel_version": "1.4.0",)") +
         R"("dataset_id": "d", "scope": "full graph", "direction": "directed", "parameters": {}, )" +
         R"("wall_seconds": 0, "status": )" + std::string(status) + R"(, "columns": )" + std::string(columns) +
         std::string(extra) + "}";
}

// The fields a kind needs may come before the tag that says which kind it is, as names does in the
// categorical case, so the reader cannot interpret them until it has seen the whole object.
TEST(ResultJson, ColumnKindsReadWhereverTheTagStands) {
  struct Case {
    std::string_view column;
    ColumnKind kind;
  };
  // Fields that do not belong to the chosen kind are ignored whatever their type: numeric accepts
  // "names": 5. A tag may also be a number, where 2 means partition. Level 4294967295 is the
  // largest 32-bit value and is accepted; one more is refused in the next but one test.
  Case const cases[] = {
      {R"({"kind": "mask", "name": "c", "entity": "node", "dtype": "u8", "len": 0})", column_kind::Mask{}},
      {R"({"name": "c", "entity": "node", "dtype": "u8", "len": 0, "kind": "numeric", "names": 5})",
       column_kind::Numeric{}},
      {R"({"name": "c", "entity": "node", "names": ["x"], "dtype": "u8", "len": 0, "kind": "categorical"})",
       column_kind::Categorical{{"x"}}},
      {R"({"name": "c", "entity": "node", "kind": 2, "groups": 4, "level": 4294967295, "dtype": "u8", "len": 0})",
       column_kind::Partition{4, 4294967295u}},
  };
  for (auto const& c : cases) {
    auto meta = parse_meta_json(meta_text(std::string("[") + std::string(c.column) + "]"));
    ASSERT_TRUE(meta.has_value()) << c.column << ": " << meta.error().display();
    EXPECT_EQ(meta->columns.at(0).kind, c.kind) << c.column;
    // None of these columns has a description, and a missing one reads as empty text instead of
    // being an error.
    EXPECT_EQ(meta->columns.at(0).description, "");
  }
}

TEST(ResultJson, EntityReadsAsTextOrOneKeyObject) {
  // The object form carries the variant name as its key and null as its content, so {"edge": null}
  // means the same as "edge".
  auto meta = parse_meta_json(
      meta_text(R"([{"name": "c", "entity": {"edge": null}, "kind": "numeric", "dtype": "f64", "len": 1}])"));
  ASSERT_TRUE(meta.has_value()) << meta.error().display();
  EXPECT_EQ(meta->columns.at(0).entity, ColumnEntity::Edge);
}

// Each case pairs a faulty document with a piece of the message it must give. Where two fields are
// missing, the case also fixes which is reported: a column without kind and dtype is refused for
// dtype, and a not-converged status with no fields for residual.
TEST(ResultJson, RefusedDocumentsNameTheirFault) {
  struct Case {
    std::string text;
    std::string_view message;  // a piece of the message
  };
  std::string const ok_column = R"([{"name": "c", "entity": "node", "kind": "numeric", "dtype": "u8", "len": 0}])";
  // The first document is spelled out in full because meta_text puts in a status whatever it is
  // given. Several cases mark where the reader is stricter than elsewhere: a column may not be an
  // array although a status may, a status tag may not be a number although a kind may, and a
  // length of 3.0 is refused although it is whole.
  Case const cases[] = {
      {R"({"name": "r", "analysis": "r", "algorithm": "a", "version": 2, "orbel_version": "1", "dataset_id": "d",)"
       R"("scope": "s", "direction": "d", "parameters": null, "wall_seconds": 0, "columns": []})",
       "missing field `status`"},
      {meta_text(R"([{"name": "c", "entity": "node", "kind": "Categorical", "dtype": "u8", "len": 0}])"),
       "unknown variant `Categorical`"},
      {meta_text(R"([{"name": "c", "entity": "node", "kind": "categorical", "dtype": "u8", "len": 0}])"),
       "missing field `names`"},
      {meta_text(R"([{"name": "c", "entity": "node", "kind": "categorical", "names": [1], "dtype": "u8", "len": 0}])"),
       "expected a string"},
      {meta_text(R"([{"name": "c", "entity": "node", "kind": 4, "dtype": "u8", "len": 0}])"), "integer `4`"},
      {meta_text(R"([{"name": "c", "entity": "node", "kind": "mask", "kind": "mask", "dtype": "u8", "len": 0}])"),
       "duplicate field `kind`"},
      {meta_text(R"([{"name": "c", "entity": "node", "len": 0}])"), "missing field `dtype`"},
      {meta_text(R"([{"dtype": "u8", "len": 0}])"), "missing field `name`"},
      {meta_text(R"([{"name": "c", "entity": "node", "kind": "mask", "dtype": "u8", "len": -1}])"), "integer `-1`"},
      {meta_text(R"([{"name": "c", "entity": "node", "kind": "mask", "dtype": "u8", "len": 3.0}])"),
       "floating point `3"},
      {meta_text(R"([{"name": "c", "entity": "node", "kind": "partition", "groups": 1, "level": 4294967296,)"
                 R"("dtype": "u8", "len": 0}])"),
       "integer `4294967296`"},
      {meta_text(R"([["c", "node", "mask", "u8", 0]])"), "ColumnMeta"},
      {meta_text(R"([{"name": "c", "entity": "vertex", "kind": "mask", "dtype": "u8", "len": 0}])"),
       "unknown variant `vertex`"},
      {meta_text("[]", R"({"state": "not-converged", "iterations": 3})"), "missing field `residual`"},
      {meta_text("[]", R"({"state": "not-converged"})"), "missing field `residual`"},
      {meta_text("[]", R"({"state": "not-converged", "residual": "x", "iterations": 3})"), "string \"x\""},
      {meta_text("[]", R"({"state": 1})"), "integer `1`"},
      {meta_text("[]", R"("completed")"), "ResultStatus"},
      {meta_text("[]", R"([])"), "missing field `state`"},
      {meta_text("[]", R"(["completed", 1])"), "invalid length"},
      {meta_text("[]", R"(["not-converged", 1])"), "invalid length"},
      {meta_text("[]", R"({"state": "completed"})", R"(, "stats": {"s": {"value": true}})"), "statistic"},
      {meta_text("[]", R"({"state": "completed"})", R"(, "seed": -1)"), "integer `-1`"},
      {meta_text(ok_column, R"({"state": "completed"})", R"(, "name": "again")"), "duplicate field `name`"},
  };
  for (auto const& c : cases) {
    auto meta = parse_meta_json(c.text);
    ASSERT_FALSE(meta.has_value()) << c.text;
    // Searching for a piece lets the rest of the wording change, but the quoted field or value
    // must stay in the message.
    EXPECT_NE(meta.error().message.find(c.message), std::string::npos)
        << c.text << "\n  gave: " << meta.error().display();
    // Line numbers start at 1, so a zero would mean that the error reached the caller without its
    // position.
    EXPECT_GT(meta.error().line, 0u) << c.text;
  }
}

TEST(ResultJson, AcceptedStatusesAndLenientParts) {
  // The reason stands before the state here, so a status too must be read in full before its
  // fields are assigned.
  auto partial = parse_meta_json(meta_text("[]", R"({"reason": "time budget", "state": "partial"})"));
  ASSERT_TRUE(partial.has_value()) << partial.error().display();
  EXPECT_EQ(partial->status, ResultStatus(result_status::Partial{"time budget"}));

  // In the array form the tag comes first and the fields of that state follow by position.
  auto array_form = parse_meta_json(meta_text("[]", R"(["partial", "why"])"));
  ASSERT_TRUE(array_form.has_value()) << array_form.error().display();
  EXPECT_EQ(array_form->status, ResultStatus(result_status::Partial{"why"}));

  // Unknown keys are skipped along with their nested content, and a residual on a completed status
  // is ignored. A null seed means no seed, and a null window leaves the edge selection empty.
  auto extras = parse_meta_json(meta_text("[]", R"({"state": "completed", "residual": 1})",
                                          R"(, "unknown": [1, {"x": 2}], "seed": null, "edges": {"window": null})"));
  ASSERT_TRUE(extras.has_value()) << extras.error().display();
  EXPECT_EQ(extras->status, ResultStatus(result_status::Completed{}));
  EXPECT_FALSE(extras->seed.has_value());
  EXPECT_TRUE(extras->edges.empty());
  EXPECT_TRUE(extras->summary.is_null());

  // Statistics are entries of a map, so a repeated name is allowed, whereas a repeated field of
  // the document itself is refused as a duplicate. The entry for c shows that a statistic can also
  // be an array holding its value, with the null summary left off.
  auto stats = parse_meta_json(meta_text(
      "[]", R"({"state": "completed"})",
      R"(, "stats": {"a": {"value": 5}, "b": {"value": 3}, "c": ["-inf"], "a": {"value": "nan"}})"));
  ASSERT_TRUE(stats.has_value()) << stats.error().display();
  EXPECT_TRUE(std::isnan(stats->stats.at("a").value));  // a repeated name keeps its last statistic
  EXPECT_EQ(stats->stats.at("b").value, 3.0);
  EXPECT_EQ(stats->stats.at("c").value, -kInf);
}

TEST(ResultJson, MetaArrayForm) {
  // Fourteen of the 19 positions are filled, up to the columns; the rest may be missing and take
  // their empty values. The nested [["x"]] is the edge selection in array form, its first element
  // being the list of types.
  auto meta = parse_meta_json(
      R"(["r", "r", "a", 2, "1.4.0", "d", "full graph", [["x"]], "directed", {}, 3, 0.5, ["completed"], []])");
  ASSERT_TRUE(meta.has_value()) << meta.error().display();
  EXPECT_EQ(meta->edges.types, std::optional<std::vector<std::string>>(std::vector<std::string>{"x"}));
  EXPECT_EQ(meta->seed, std::optional<std::uint64_t>(3));
  EXPECT_TRUE(meta->tables.empty());
  EXPECT_TRUE(meta->summary.is_null());
  // In the array form the seed must be there (null for none).
  auto short_form = parse_meta_json(R"(["r", "r", "a", 2, "1.4.0", "d", "full graph", {}, "directed", {}])");
  ASSERT_FALSE(short_form.has_value());
  EXPECT_NE(short_form.error().message.find("invalid length 10"), std::string::npos) << short_form.error().display();
  EXPECT_NE(short_form.error().message.find("19 elements"), std::string::npos) << short_form.error().display();
}

// Calls the readers directly on small texts, so that a fault in them shows up apart from the
// parsing of a whole document.
TEST(ResultJson, StatisticReaders) {
  struct Case {
    std::string_view text;
    double value;  // NaN compares by isnan
    bool ok;
  };
  Case const cases[] = {{" null ", kNaN, true}, {"\"inf\"", kInf, true}, {"\"-inf\"", -kInf, true},
                        {"\"nan\"", kNaN, true}, {"\"\"", kNaN, true},   {"7", 7.0, true},
                        {"-2.5", -2.5, true},     {"true", 0, false},      {"[1]", 0, false},
                        {"{}", 0, false}};
  for (auto const& c : cases) {
    json::Reader r(c.text);
    auto v = read_extended_f64(r);
    ASSERT_EQ(v.has_value(), c.ok) << c.text;
    // For a refused text there is no value to look at; the zero in those rows is just a filler.
    if (!c.ok) continue;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(*v)) << c.text;
    } else {
      EXPECT_EQ(*v, c.value) << c.text;
    }
  }
  // Two layers are checked: the read itself succeeds, and the optional inside it is empty. White
  // space around the null, line breaks included, must not matter.
  for (std::string_view absent : {"null", " \n null\t"}) {
    json::Reader r(absent);
    auto s = read_optional_null_summary(r);
    ASSERT_TRUE(s.has_value()) << absent;
    EXPECT_FALSE(s->has_value());
  }
  // A reader that decided on the first letter alone would take these for null; the whole word has
  // to match.
  for (std::string_view broken : {"nul", "nulx"}) {
    json::Reader r(broken);
    EXPECT_FALSE(read_optional_null_summary(r).has_value()) << broken;
  }
  // The mean is an integer text read into a double, and sd and z go through the extended forms,
  // null for NaN and "inf" for infinity.
  json::Reader r(R"({"model": "m", "replicas": 3, "mean": 1, "sd": null, "z": "inf"})");
  auto s = read_optional_null_summary(r);
  // The order matters: the inner optional can be asked only once the outer result is known to hold
  // one.
  ASSERT_TRUE(s.has_value() && s->has_value());
  EXPECT_EQ((*s)->replicas, 3u);
  EXPECT_TRUE(std::isnan((*s)->sd));
  EXPECT_EQ((*s)->z, kInf);
}

TEST(ResultJson, TablesDocument) {
  std::vector<Table> tables = {Table{"t", {"a", "b"}, {{json::Value(1.5), json::Value("x")}}}};
  auto text = serialize_tables(tables);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "[\n  {\n    \"name\": \"t\",\n    \"columns\": [\n      \"a\",\n      \"b\"\n    ],\n"
                   "    \"rows\": [\n      [\n        1.5,\n        \"x\"\n      ]\n    ]\n  }\n]");
  // The tables hold no NaN, so the whole vector can be compared after the round trip.
  auto back = parse_tables_json(*text);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(*back, tables);
  auto empty = serialize_tables({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "[]");
  // The document must be an array even for a single table, and a table without rows is refused
  // rather than read as empty.
  EXPECT_FALSE(parse_tables_json(R"({"name": "t"})").has_value());
  EXPECT_FALSE(parse_tables_json(R"([{"name": "t", "columns": []}])").has_value());
}

TEST(ResultBuilders, StatsTablesAndColumnsKeepTheirOrder) {
  auto r = new_analysis_result("x", "alg", "directed");
  // Each builder takes the result by move and hands it back, so it has to be assigned again before
  // the next use.
  r = with_stat(std::move(r), "b", 1);
  r = with_stat(std::move(r), "a", 2);
  // Setting the same name again replaces the statistic: 2 becomes 3 and the count stays at two.
  // The map is sorted, so a comes first although b was added first.
  r = with_stat(std::move(r), "a", 3);
  ASSERT_EQ(r.meta.stats.size(), 2u);
  EXPECT_EQ(r.meta.stats.begin()->first, "a");
  EXPECT_EQ(r.meta.stats.at("a").value, 3);
  EXPECT_FALSE(r.meta.stats.at("a").null.has_value());

  // Tables, unlike statistics, are not keyed by name. Both tables called t are kept, and the name
  // list in the metadata grows in step with the tables themselves.
  r = with_result_table(with_result_table(std::move(r), Table{"t", {}, {}}), Table{"t", {}, {}});
  EXPECT_EQ(r.meta.tables, (std::vector<std::string>{"t", "t"}));
  EXPECT_EQ(r.tables.size(), 2u);

  r = with_result_column(std::move(r), "w", ColumnEntity::Edge, column_kind::Numeric{}, "weight",
                         std::vector<double>{1, 2, 3});
  EXPECT_EQ(r.meta.columns.at(0).dtype, "f64");
  EXPECT_EQ(r.meta.columns.at(0).len, 3u);
  // The values sit outside the metadata, one entry per column and in the same order, so code that
  // adds a column must extend both.
  EXPECT_EQ(r.values.size(), 1u);
}

TEST(ResultBuilders, SummaryConversionsTurnNonFiniteIntoNull) {
  std::vector<double> xs = {1.5, kNaN, kInf};
  // In a summary list infinity becomes null just like NaN, whereas a statistic keeps it as "inf"
  // or "-inf".
  auto v = json_value_list_of_numbers(xs);
  ASSERT_NE(v.as_array(), nullptr);
  EXPECT_EQ(*v.as_array(), (json::Value::Array{json::Value(1.5), json::Value(), json::Value()}));
  json::Value summary;
  // The summary starts as a null value, and the first insert turns it into an object. The keys
  // come out sorted, a before b.
  json_object_insert(summary, "b", json::Value(std::uint64_t{1}));
  json_object_insert(summary, "a", json_value_list_of_texts(std::vector<std::string>{"x"}));
  auto text = json::write_compact(summary);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"a":["x"],"b":1})");
}

// This text is meant for reading and differs from the JSON form: infinity is written as inf, a
// whole residual keeps its decimal as 2.0, and quotes and backslashes in a reason are escaped.
TEST(ResultStatusText, VariantNamesWithFields) {
  EXPECT_EQ(result_status_text(result_status::Completed{}), "Completed");
  EXPECT_EQ(result_status_text(result_status::NotConverged{0.5, 20}), "NotConverged { residual: 0.5, iterations: 20 }");
  EXPECT_EQ(result_status_text(result_status::NotConverged{2.0, 0}), "NotConverged { residual: 2.0, iterations: 0 }");
  EXPECT_EQ(result_status_text(result_status::NotConverged{kInf, 0}), "NotConverged { residual: inf, iterations: 0 }");
  EXPECT_EQ(result_status_text(result_status::Partial{"a \"b\" \\c"}), R"(Partial { reason: "a \"b\" \\c" })");
}

TEST(ScoredNodes, DescendingScoresThenSmallerNode) {
  // Nodes 7 and 2 tie at 0.3, so the smaller goes first. Nodes 3 and 1 do not tie although 0.0 ==
  // -0.0 holds: a plain comparison would put node 1 ahead, while the total order puts +0 first.
  std::vector<ScoredNode> nodes = {{7, 0.3}, {2, 0.3}, {5, 0.9}, {1, -0.0}, {3, 0.0}};
  sort_scored_nodes_desc(nodes);
  std::vector<std::uint32_t> order;
  for (auto const& n : nodes) order.push_back(n.node);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{5, 2, 7, 3, 1}));  // +0 above -0 in the total order
}

// The value forms reports embed are the ones meta.json holds: each is checked
// as text and against the same member of the written meta.json.
void expect_form_as_in_meta(json::Value const& value, char const* text, Meta const& meta, char const* key) {
  EXPECT_EQ(*json::write_compact(value), text);
  // The written document is parsed again and compared as values, because meta.json puts state
  // first while the compact text has its keys sorted. The caller must have put the same status or
  // statistics into meta.
  auto doc = json::parse(*serialize_meta(meta));
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->find(key), value);
}

TEST(ResultValues, StatusFormsAsInMetaJson) {
  struct Case {
    char const* name;
    ResultStatus status;
    char const* text;
  } const cases[] = {
      {"completed", result_status::Completed{}, R"({"state":"completed"})"},
      {"not converged", result_status::NotConverged{0.5, 20}, R"({"iterations":20,"residual":0.5,"state":"not-converged"})"},
      {"NaN residual", result_status::NotConverged{kNaN, 7}, R"({"iterations":7,"residual":null,"state":"not-converged"})"},
      {"infinite residual", result_status::NotConverged{kInf, 3}, R"({"iterations":3,"residual":null,"state":"not-converged"})"},
      {"partial", result_status::Partial{"time budget"}, R"({"reason":"time budget","state":"partial"})"},
  };
  for (auto const& c : cases) {
    // The checks fail inside the shared helper, whose line is the same for every case; the trace
    // adds the name of the case to the message.
    SCOPED_TRACE(c.name);
    Meta meta = sample_result().meta;
    meta.status = c.status;
    expect_form_as_in_meta(result_status_to_value(c.status), c.text, meta, "status");
  }
}

TEST(ResultValues, StatisticsFormsAsInMetaJson) {
  struct Case {
    char const* name;
    StatMap stats;
    char const* text;
  } const cases[] = {
      {"empty map", {}, "{}"},
      {"value only, names in byte order",
       {{"b", Stat{1.5, std::nullopt}}, {"Q", Stat{kInf, std::nullopt}}, {"a", Stat{-kInf, std::nullopt}}},
       R"({"Q":{"value":"inf"},"a":{"value":"-inf"},"b":{"value":1.5}})"},
      {"NaN value and a null summary with every figure form",
       {{"modularity", Stat{kNaN, NullSummary{"configuration", 10, kInf, kNaN, -kInf}}}},
       R"({"modularity":{"null":{"mean":"inf","model":"configuration","replicas":10,"sd":null,"z":"-inf"},"value":null}})"},
      {"finite summary",
       {{"c", Stat{0.25, NullSummary{"er", 3, 0.5, 0.125, 2}}}},
       R"({"c":{"null":{"mean":0.5,"model":"er","replicas":3,"sd":0.125,"z":2.0},"value":0.25}})"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Meta meta = sample_result().meta;
    // Replaces the whole map, so the statistics of the sample do not show up beside those of the
    // case.
    meta.stats = c.stats;
    expect_form_as_in_meta(result_stats_to_value(c.stats), c.text, meta, "stats");
  }
}

}  // namespace
}  // namespace orbel::analysis
