/*
 * Exercises the reading and checking of table-set manifests, the JSON descriptions of a graph's
 * node and edge tables. Text goes through parse_table_set, or from disk through load_table_set,
 * which also records the manifest's folder; validate_table_set then judges a TableSet already
 * read, and build_table_schema turns its properties into ordered column plans. Reading keeps
 * property types and delimiters as text, so a bad column type surfaces when the schema is built.
 * Error cases compare whole messages, positions included, so a change of wording or of the order
 * of checks fails here.
 */
#include "import/table_set.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <functional>

#include "core/json/json.hpp"
#include "import/test_util.hpp"

namespace orbel::import {
namespace {

using store::IdType;
using store::PropKind;
using store::PropType;
using testing::TempDir;

constexpr std::string_view kMinimal = R"({
  "format": "property-graph-table-set",
  "format_version": 1,
  "directed": true,
  "edges": {"path": "edges.csv", "format": "csv", "source": "src", "target": "dst"}
})";

// A manifest around an edge table and optional node table and extra members.
std::string manifest(std::string_view edges_extra, std::string_view top_extra = "") {
  // Both extras must start with a comma, because they are spliced in behind a complete member:
  // top_extra after directed, edges_extra after target. Doubled braces are fmt's escape for a
  // single brace. The result is one line, and the columns in the error cases depend on this exact
  // text: top_extra starts at column 78 and, when that is empty, edges_extra starts at column 152.
  return fmt::format(
      R"({{"format": "property-graph-table-set", "format_version": 1, "directed": false{}, )"
      R"("edges": {{"path": "e.csv", "format": "csv", "source": "s", "target": "t"{}}}}})",
      top_extra, edges_extra);
}

TEST(SpecTest, SmallestManifestTakesTheDefaults) {
  TempDir dir;
  auto loaded = load_table_set(dir.write("graph.json", kMinimal));
  ASSERT_TRUE(loaded) << loaded.error().display();
  TableSet const& t = loaded->spec;
  EXPECT_EQ(loaded->dir, dir.path());
  EXPECT_TRUE(t.directed);
  EXPECT_EQ(t.id_normalization, "none");
  EXPECT_EQ(t.invalid_record_policy, InvalidRecordPolicy::Reject);
  EXPECT_EQ(t.missing_endpoint_policy, MissingEndpointPolicy::Reject);
  EXPECT_EQ(t.duplicate_id_policy, DuplicateIdPolicy::Reject);
  EXPECT_FALSE(t.nodes);
  EXPECT_FALSE(t.name);
  EXPECT_FALSE(t.edges.id);
  EXPECT_FALSE(t.edges.endpoint_id_type);
  EXPECT_TRUE(t.edges.properties.empty());
  EXPECT_TRUE(t.edges.null_tokens.empty());
  EXPECT_FALSE(t.edges.delimiter);
  EXPECT_EQ(t.edges.undeclared_fields, UndeclaredFields::Ignore);
  EXPECT_TRUE(t.edges.roles.empty());
  EXPECT_EQ(t.edges.source, "src");

  // Null and absent mean the same for optional fields; unknown keys are
  // skipped at every level, even when repeated.
  auto with_nulls = parse_table_set(manifest(R"(, "comment": [1, {"x": 2}], "comment": null)",
                                             R"(, "nodes": null, "name": null, "comment": "a")"));
  // The other manifest repeats comment inside the edges table, which is allowed for a key the
  // reader does not know. A repeated known member such as directed is refused as a duplicate.
  auto without = parse_table_set(manifest(""));
  ASSERT_TRUE(with_nulls) << with_nulls.error().display();
  EXPECT_EQ(*with_nulls, *without);
}

TEST(SpecTest, FullManifestWithEnumerationForms) {
  // An enumeration value may be a plain string or an object with one key and a null value, and a
  // record may be an object or an array in member order. Here drop and distance use the object
  // form, while the edge ID and the time role use the array form, with a null for the absent end.
  auto t = parse_table_set(R"({
    "format": "property-graph-table-set", "format_version": 1, "directed": false,
    "invalid_record_policy": {"drop": null}, "missing_endpoint_policy": "placeholder",
    "duplicate_id_policy": "keep-first", "name": "people",
    "nodes": {"path": "nodes.jsonl", "format": "jsonl", "id": {"field": "id", "type": "int64"},
              "properties": {"age": {"type": "i64"}, "seen": {"type": "timestamp"},
                             "age": {"type": "u64", "field": "years", "nullable": false}},
              "label": "age", "null_tokens": ["NA", ""], "delimiter": "\\t", "undeclared_fields": "review"},
    "edges": {"path": "edges.csv", "format": "csv", "id": ["eid", "utf8"], "source": "a", "target": "b",
              "endpoint_id_type": "int64",
              "roles": {"type": "kind", "weight": {"field": "w", "kind": {"distance": null}},
                        "time": ["t0", null, "valid-interval"]}}
  })");
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->invalid_record_policy, InvalidRecordPolicy::Drop);
  EXPECT_EQ(t->missing_endpoint_policy, MissingEndpointPolicy::Placeholder);
  EXPECT_EQ(t->duplicate_id_policy, DuplicateIdPolicy::KeepFirst);
  ASSERT_TRUE(t->nodes);
  NodeTable const& n = *t->nodes;
  EXPECT_EQ(n.format, TableFormat::Jsonl);
  EXPECT_EQ(n.id, (IdSpec{"id", IdType::I64}));
  // The later declaration of a repeated property name wins.
  EXPECT_EQ(n.properties.at("age"), (PropSpec{"years", "u64", false, std::nullopt, std::nullopt}));
  EXPECT_EQ(n.null_tokens, (std::vector<std::string>{"NA", ""}));
  // The raw string holds the JSON escape for a backslash, so the value is the two characters
  // backslash and t, not a tab. Reading keeps it as written.
  EXPECT_EQ(n.delimiter, "\\t");
  EXPECT_EQ(n.undeclared_fields, UndeclaredFields::Review);
  EXPECT_EQ(t->edges.id, (IdSpec{"eid", IdType::Utf8}));
  store::EdgeRoles roles{"kind", store::WeightDecl{"w", store::WeightKind::Distance},
                         store::TimeDecl{"t0", std::nullopt, store::TimeSemantics::ValidInterval}};
  EXPECT_EQ(t->edges.roles, roles);
  // Passes because endpoint_id_type and the node ID type are both int64 and both table paths are
  // relative. The false says that the paths have not been resolved yet, so the rule on relative
  // paths applies.
  EXPECT_TRUE(validate_table_set(*t, false));
}

TEST(SpecTest, ReadingErrorsAreExactWithPositions) {
  // For an array that is too short, the length in the message is the index of the first missing
  // element without a default, not the count given. Five elements are reported as length 8: the
  // two policies and nodes at indexes 5 to 7 have defaults, but edges at index 8 does not.
  struct Case {
    std::string text;
    const char* message;
  };
  // For a wrong value or a repeated key, the column is that of its last character. The second
  // directed ends at column 89: 77 characters come before the extra, and the comma, space and
  // quoted key add 12.
  const Case cases[] = {
      {manifest(R"(, "undeclared_fields": "reject")"),
       "unknown variant `reject`, expected `ignore` or `review` at line 1 column 182"},
      {manifest(R"(, "endpoint_id_type": "i64")"),
       "unknown variant `i64`, expected one of `utf8`, `int64`, `uint64` at line 1 column 178"},
      {manifest(R"(, "null_tokens": null)"), "invalid type: unit value, expected a sequence at line 1 column 172"},
      {manifest(R"(, "roles": {"weight": {"field": "w", "kind": 3}})"), "expected value at line 1 column 197"},
      {manifest(R"(, "roles": {"weight": {"field": "w", "kind": {"count": 1}}})"),
       "invalid type: integer `1`, expected unit at line 1 column 207"},
      {manifest("", R"(, "directed": true)"), "duplicate field `directed` at line 1 column 89"},
      {R"({"format": "property-graph-table-set", "format_version": -1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 59"},
      {R"({"format": "property-graph-table-set", "format_version": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 67"},
      {R"({"format": "property-graph-table-set", "format_version": 1, "directed": true})",
       "missing field `edges` at line 1 column 77"},
      {"[]", "invalid length 0, expected struct TableSet with 10 elements at line 1 column 2"},
      {"\"graph\"", "invalid type: string \"graph\", expected struct TableSet at line 1 column 7"},
      {R"(["property-graph-table-set", 1, true, "none", "reject", "reject", "reject", null,)"
       R"( ["e.csv", "csv", null, "s", "t", null]])",
       "invalid length 9, expected struct TableSet with 10 elements at line 1 column 121"},
      {R"(["property-graph-table-set", 1, true, "none", "reject"])",
       "invalid length 8, expected struct TableSet with 10 elements at line 1 column 55"},
      {manifest(R"(, "id": ["eid"])"), "invalid length 1, expected struct IdSpec with 2 elements at line 1 column 166"},
      {std::string(kMinimal) + ",", "trailing characters at line 6 column 2"},
      {"{\"format\": 1,}", "invalid type: integer `1`, expected a string at line 1 column 12"},
      {"{\"directed\": true,}", "trailing comma at line 1 column 19"},
      {"// manifest\n{}", "expected value at line 1 column 1"},
      {"{'format': 1}", "key must be a string at line 1 column 2"},
      {"{\"format_version\": NaN}", "expected value at line 1 column 20"},
      {"{\"format\" 1}", "expected `:` at line 1 column 11"},
      {"{\"format\": \"a", "EOF while parsing a string at line 1 column 13"},
      {"{\"format\": \"a\"", "EOF while parsing an object at line 1 column 14"},
  };
  for (auto const& c : cases) {
    auto t = parse_table_set(c.text);
    ASSERT_FALSE(t) << c.text;
    // Reading stops at the first error, so the text with format set to 1 and a trailing comma
    // reports the wrong type at column 12 and never gets to the comma.
    EXPECT_EQ(t.error().display(), c.message) << c.text;
  }
}

TEST(SpecTest, LoadErrorsNameTheManifest) {
  TempDir dir;
  auto missing = dir.path() / "missing.json";
  // A file that cannot be opened keeps its I/O error kind, with the path as the error's text. A
  // file that opens but does not parse gives a validation error instead, with the path placed
  // before the reader's message and position.
  auto m = load_table_set(missing);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), core::CoreError::Kind::IoAt);
  EXPECT_EQ(m.error().text(), core::path_text(missing));

  auto bad = dir.write("bad.json", "{\"format\": true}");
  auto b = load_table_set(bad);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().display(), "validation error: " + core::path_text(bad) +
                                     ": invalid type: boolean `true`, expected a string at line 1 column 15");

  // A wrong version is reported before a bad path.
  auto v2 = dir.write("v2.json", R"({"format": "property-graph-table-set", "format_version": 2, "directed": true,
    "edges": {"path": "/data/edges.csv", "format": "csv", "source": "s", "target": "t"}})");
  auto r = load_table_set(v2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "unsupported: table-set format property-graph-table-set v2");
}

TEST(SpecTest, Validation) {
  auto base = parse_table_set(kMinimal).value();
  struct Case {
    const char* name;
    std::function<void(TableSet&)> edit;
    bool resolved;
    std::optional<std::string> error;
  };
  // Leaves the table format at its default, as the checks here concern the path and the ID type.
  // The ID type is a parameter so that a case can make it clash with endpoint_id_type.
  auto node_table = [](IdType type) {
    NodeTable n;
    n.path = "nodes.csv";
    n.id = IdSpec{"id", type};
    return n;
  };
  // Two dots are refused even inside a file name, so edges..csv fails although it names no parent
  // folder, while an empty path passes this check. An absolute path is accepted once the caller
  // says that paths are resolved. The endpoint type is compared with the node ID type, so without
  // a node table there is nothing for it to contradict.
  const Case cases[] = {
      {"minimal", [](TableSet&) {}, false, std::nullopt},
      {"format", [](TableSet& t) { t.format = "graph"; }, false, "unsupported: table-set format graph v1"},
      {"normalization", [](TableSet& t) { t.id_normalization = "lower"; }, false,
       "unsupported: id_normalization `lower`"},
      {"endpoint type", [&](TableSet& t) {
         t.nodes = node_table(IdType::I64);
         t.edges.endpoint_id_type = IdType::Utf8;
       }, false, "validation error: endpoint_id_type must equal the node ID type"},
      {"endpoint type without nodes", [](TableSet& t) { t.edges.endpoint_id_type = IdType::Utf8; }, false,
       std::nullopt},
      {"absolute", [](TableSet& t) { t.edges.path = "/data/edges.csv"; }, false,
       "validation error: table path `/data/edges.csv` must be relative to the manifest directory"},
      {"absolute resolved", [](TableSet& t) { t.edges.path = "/data/edges.csv"; }, true, std::nullopt},
      {"parent", [](TableSet& t) { t.edges.path = "../edges.csv"; }, false,
       "validation error: table path `../edges.csv` must be relative to the manifest directory"},
      {"inner parent", [](TableSet& t) { t.edges.path = "a/../edges.csv"; }, false,
       "validation error: table path `a/../edges.csv` must be relative to the manifest directory"},
      {"dots in name", [](TableSet& t) { t.edges.path = "edges..csv"; }, false,
       "validation error: table path `edges..csv` must be relative to the manifest directory"},
      {"node path first", [&](TableSet& t) {
         t.nodes = node_table(IdType::Utf8);
         // Both paths break the rule, so the message shows which table is checked first: the
         // nodes.
         t.nodes->path = "/n.csv";
         t.edges.path = "/e.csv";
       }, false, "validation error: table path `/n.csv` must be relative to the manifest directory"},
      {"subfolder", [](TableSet& t) { t.edges.path = "tables/edges.csv"; }, false, std::nullopt},
      {"empty path", [](TableSet& t) { t.edges.path = ""; }, false, std::nullopt},
  };
  for (auto const& c : cases) {
    // A fresh copy for each case keeps edits from piling up, so an error belongs to the one change
    // made by that case.
    TableSet t = base;
    c.edit(t);
    auto ok = validate_table_set(t, c.resolved);
    if (c.error) {
      ASSERT_FALSE(ok) << c.name;
      EXPECT_EQ(ok.error().display(), *c.error) << c.name;
    } else {
      // The streamed text is evaluated only when the expectation fails, which matters because a
      // successful result holds no error to display.
      EXPECT_TRUE(ok) << c.name << ": " << ok.error().display();
    }
  }
}

TEST(SpecTest, ManifestDirectory) {
  TempDir dir;
  auto p = dir.write("sub/graph.json", kMinimal);
  EXPECT_EQ(load_table_set(p).value().dir, dir.path() / "sub");

  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir((dir.path() / "sub").c_str()), 0);
  auto bare = load_table_set("graph.json");
  // The working directory belongs to the whole process, so it is put back before the result is
  // checked. A failing ASSERT returns from the test at once and would otherwise leave later tests
  // running in the temporary folder.
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_TRUE(bare) << bare.error().display();
  // A bare file name has no parent part, so the folder comes back empty, not as a dot or as the
  // full working directory.
  EXPECT_EQ(bare->dir, std::filesystem::path());
}

TEST(SpecTest, ColumnTypesAndSchemas) {
  struct Case {
    const char* type;
    std::optional<PropType> want;
  };
  // Names are matched with their case, so int64 is known and Int64 is not. A timestamp without a
  // unit takes milliseconds. Property types accept i64 as well as int64, whereas the ID types of a
  // manifest accept only the longer spelling.
  const Case cases[] = {
      {"bool", PropType::of(PropKind::Bool)},      {"boolean", PropType::of(PropKind::Bool)},
      {"i64", PropType::of(PropKind::I64)},        {"int64", PropType::of(PropKind::I64)},
      {"uint64", PropType::of(PropKind::U64)},     {"f32", PropType::of(PropKind::F32)},
      {"double", PropType::of(PropKind::F64)},     {"string", PropType::of(PropKind::Utf8)},
      {"category", PropType::of(PropKind::Categorical)}, {"timestamp", PropType::timestamp("ms")},
      {"Int64", std::nullopt},                     {"int", std::nullopt},
  };
  for (auto const& c : cases) {
    auto got = parse_column_type(PropSpec{std::nullopt, c.type, true, std::nullopt, std::nullopt});
    if (c.want) {
      EXPECT_EQ(got.value(), *c.want) << c.type;
    } else {
      ASSERT_FALSE(got) << c.type;
      EXPECT_EQ(got.error().display(), fmt::format("unsupported: property type `{}`", c.type));
    }
  }
  EXPECT_EQ(parse_column_type(PropSpec{std::nullopt, "timestamp", true, "us", "UTC"}).value(),
            PropType::timestamp("us", "UTC"));
  // A zone that does not exist is refused, not shown as UTC later.
  for (char const* zone : {"Mars/Olympus_Mons", "Europe/Pariss"}) {
    auto refused = parse_column_type(PropSpec{std::nullopt, "timestamp", true, "s", zone});
    ASSERT_FALSE(refused) << zone;
    EXPECT_EQ(refused.error().display(),
              fmt::format("validation error: unknown time zone `{}`: give UTC, an offset such as +01:00, or a zone "
                          "name such as Europe/Paris",
                          zone));
  }
  EXPECT_TRUE(parse_column_type(PropSpec{std::nullopt, "timestamp", true, "s", "+05:30"}));
  EXPECT_TRUE(parse_column_type(PropSpec{std::nullopt, "timestamp", true, "s", "Europe/Paris"}));
  // unit and tz belong to timestamps only.
  EXPECT_EQ(parse_column_type(PropSpec{std::nullopt, "f64", true, "us", "UTC"}).value(), PropType::of(PropKind::F64));

  // Declared out of name order on purpose for the ordering checks below. Only age names a source
  // field, years; the others leave it out and fall back to the property's own name, as
  // edge[1].field shows.
  Properties props{{"zip", {std::nullopt, "utf8", true, {}, {}}},
                   {"age", {"years", "int64", false, {}, {}}},
                   {"name", {std::nullopt, "string", true, {}, {}}}};
  auto names = [](std::vector<ColumnPlan> const& plans) {
    std::vector<std::string> out;
    for (auto const& p : plans) out.push_back(p.name);
    return out;
  };
  // The label property moves to the front and the rest follow in name order. A label that matches
  // no property, such as title, changes nothing, and the order is then the same as with no label.
  EXPECT_EQ(names(build_table_schema(props, "name").value()), (std::vector<std::string>{"name", "age", "zip"}));
  EXPECT_EQ(names(build_table_schema(props, "title").value()), (std::vector<std::string>{"age", "name", "zip"}));
  auto edge = build_table_schema(props, std::nullopt).value();
  EXPECT_EQ(names(edge), (std::vector<std::string>{"age", "name", "zip"}));
  EXPECT_EQ(edge[0], (ColumnPlan{"age", PropType::of(PropKind::I64), false, "years"}));
  EXPECT_EQ(edge[1].field, "name");
  EXPECT_TRUE(build_table_schema({}, "x").value().empty());

  props["bad"] = PropSpec{std::nullopt, "Int64", true, {}, {}};
  // One unknown type fails the whole schema, even with three good columns beside it, so a caller
  // never gets a partial list of plans.
  auto bad = build_table_schema(props, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "unsupported: property type `Int64`");
}

TEST(SpecTest, ValueReadersOfRolesAndProperties) {
  auto v = [](std::string_view text) { return json::parse(text).value(); };
  // An empty array leaves the three roles unset, and the next array stops after the weight, so its
  // time stays unset too. These readers work on a parsed value and not on text, which is why the
  // messages below carry no position.
  EXPECT_EQ(read_edge_roles(v("[]")).value(), store::EdgeRoles{});
  EXPECT_EQ(read_edge_roles(v(R"(["kind", ["w", "count"]])")).value(),
            (store::EdgeRoles{"kind", store::WeightDecl{"w", store::WeightKind::Count}, std::nullopt}));
  EXPECT_EQ(read_time_decl(v(R"({"start": "t", "semantics": {"event": null}})")).value(),
            (store::TimeDecl{"t", std::nullopt, store::TimeSemantics::Event}));
  EXPECT_EQ(read_prop_spec(v(R"({"type": "f64"})")).value().nullable, true);
  // The text gives b before a, yet a comes first because properties are kept in name order. The
  // array form of a spells out all five members, with nulls for the absent unit and time zone.
  auto props = read_properties(v(R"({"b": {"type": "utf8"}, "a": ["x", "i64", false, null, null]})")).value();
  EXPECT_EQ(props.begin()->first, "a");
  EXPECT_EQ(props.at("a"), (PropSpec{"x", "i64", false, std::nullopt, std::nullopt}));

  struct Case {
    const char* name;
    std::string error;
    std::string want;
  };
  // Generic because each reader returns a result of a different record type; both outcomes are
  // reduced to a string so that one table can hold them.
  auto err = [&](auto result) { return result ? std::string("ok") : result.error().display(); };
  // A short array again reports the index of the first missing element without a default. One
  // element for the time role gives 2, since the end at index 1 may be missing but semantics may
  // not; two for a property give 3, since nullable at index 2 has a default and the unit after it
  // has none.
  const Case cases[] = {
      {"roles not a record", err(read_edge_roles(v("\"kind\""))),
       "invalid type: string \"kind\", expected struct EdgeRoles"},
      {"roles too long", err(read_edge_roles(v("[null, null, null, null]"))),
       "invalid length 4, expected fewer elements in array"},
      {"kind a number", err(read_weight_decl(v(R"({"field": "w", "kind": 5})"))),
       "invalid type: integer `5`, expected string or map"},
      {"kind two keys", err(read_weight_decl(v(R"({"field": "w", "kind": {"count": null, "cost": null}})"))),
       "invalid value: map, expected map with a single key"},
      {"kind unknown", err(read_weight_decl(v(R"(["w", "weight"])"))),
       "unknown variant `weight`, expected one of `count`, `similarity`, `strength`, `distance`, `cost`"},
      {"time short", err(read_time_decl(v(R"(["t"])"))), "invalid length 2, expected struct TimeDecl with 3 elements"},
      {"time missing", err(read_time_decl(v(R"({"start": "t"})"))), "missing field `semantics`"},
      {"prop spec type", err(read_prop_spec(v("3"))), "invalid type: integer `3`, expected struct PropSpec"},
      {"prop spec short", err(read_prop_spec(v(R"([null, "i64"])"))),
       "invalid length 3, expected struct PropSpec with 5 elements"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.error, c.want) << c.name;
}

TEST(SpecTest, EnumerationNames) {
  // The names jsonl, keep-first and review are also the spellings that the manifest tests read, so
  // writing a value out and reading it back must agree.
  EXPECT_EQ(table_format_name(TableFormat::Jsonl), "jsonl");
  EXPECT_EQ(invalid_record_policy_name(InvalidRecordPolicy::NullValue), "null-value");
  EXPECT_EQ(missing_endpoint_policy_name(MissingEndpointPolicy::DropEdge), "drop-edge");
  EXPECT_EQ(duplicate_id_policy_name(DuplicateIdPolicy::KeepFirst), "keep-first");
  EXPECT_EQ(undeclared_fields_name(UndeclaredFields::Review), "review");
  EXPECT_EQ(default_id_normalization(), "none");
}

}  // namespace
}  // namespace orbel::import
