// Table sets read from a value tree (the import dialog's settings): the
// defaults of both forms, and the reader's messages with the text reader's
// wording and no position.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json/json.hpp"
#include "import/table_set.hpp"

namespace orbel::import {
namespace {

// Text that is not valid JSON marks the test as failed but still returns a default value, so the
// helper never dereferences a failed result and the caller can go on to report its own check.
json::Value tree(std::string const& text) {
  auto v = json::read<json::Value>(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

// Parses to a tree first and reads the table set from that, so line and column are already lost
// when a member is refused. This is why the expected messages here end without a position.
json::Result<TableSet> read(std::string const& text) { return read_table_set_value(tree(text)); }

std::string const kEdges = R"("edges":{"path":"e.csv","format":"csv","source":"s","target":"t"})";
// The extra text must start with a comma. It lands after the closed edges object and so adds
// members at the top level, not to the edge table.
std::string minimal(std::string const& extra = {}) {
  return R"({"format":"property-graph-table-set","format_version":1,"directed":true,)" + kEdges + extra + "}";
}

TEST(TableSetValue, TheDialogsTreeAndTheMinimalObjectTakeTheDefaults) {
  auto dialog = read(R"({
    "format": "property-graph-table-set", "format_version": 1, "directed": false,
    "invalid_record_policy": "drop", "missing_endpoint_policy": "placeholder", "duplicate_id_policy": "keep-first",
    "nodes": {"path": "n.jsonl", "format": "jsonl", "id": {"field": "key", "type": "int64"},
              "null_tokens": ["", "NA"], "label": "kind",
              "properties": {"b": {"type": "f64", "nullable": true}, "a": {"type": "utf8", "nullable": true}}},
    "edges": {"path": "e.csv", "format": "csv", "source": "s", "target": "t", "null_tokens": ["", "NA"],
              "properties": {"w": {"type": "f64", "nullable": true}}}
  })");
  ASSERT_TRUE(dialog) << dialog.error().display();
  EXPECT_EQ(dialog->id_normalization, "none");
  EXPECT_EQ(dialog->invalid_record_policy, InvalidRecordPolicy::Drop);
  EXPECT_EQ(dialog->missing_endpoint_policy, MissingEndpointPolicy::Placeholder);
  EXPECT_EQ(dialog->duplicate_id_policy, DuplicateIdPolicy::KeepFirst);
  EXPECT_FALSE(dialog->name);
  ASSERT_TRUE(dialog->nodes);
  auto const& nodes = *dialog->nodes;
  EXPECT_EQ(nodes.format, TableFormat::Jsonl);
  EXPECT_EQ(nodes.id, (IdSpec{"key", store::IdType::I64}));
  EXPECT_EQ(nodes.label, "kind");
  EXPECT_EQ(nodes.null_tokens, (std::vector<std::string>{"", "NA"}));
  EXPECT_EQ(nodes.undeclared_fields, UndeclaredFields::Ignore);
  EXPECT_FALSE(nodes.delimiter);
  ASSERT_EQ(nodes.properties.size(), 2u);
  EXPECT_EQ(nodes.properties.begin()->first, "a");  // byte order, not input order
  // The dialog's properties give just a type and nullable, so the source field, unit and time zone
  // must all stay unset and not become empty strings.
  for (auto const& [name, p] : nodes.properties) {
    EXPECT_TRUE(p.nullable) << name;
    EXPECT_FALSE(p.field || p.unit || p.tz) << name;
  }
  auto const& edges = dialog->edges;
  EXPECT_FALSE(edges.id);
  EXPECT_FALSE(edges.endpoint_id_type);
  EXPECT_FALSE(edges.roles.type || edges.roles.weight || edges.roles.time);
  EXPECT_EQ(edges.undeclared_fields, UndeclaredFields::Ignore);

  auto small = read(minimal());
  ASSERT_TRUE(small) << small.error().display();
  EXPECT_FALSE(small->nodes);
  EXPECT_EQ(small->invalid_record_policy, InvalidRecordPolicy::Reject);
  EXPECT_EQ(small->missing_endpoint_policy, MissingEndpointPolicy::Reject);
  EXPECT_EQ(small->duplicate_id_policy, DuplicateIdPolicy::Reject);
  EXPECT_TRUE(small->edges.properties.empty());
  EXPECT_TRUE(small->edges.null_tokens.empty());
  EXPECT_FALSE(small->edges.delimiter);

  // Read as text and as a tree, one table-set description gives one record.
  auto text = parse_table_set(minimal(R"(,"name":"n","nodes":null)"));
  auto value = read(minimal(R"(,"name":"n","nodes":null)"));
  // Both results are checked before either is dereferenced, and the comparison covers the whole
  // record, so a default that differs between the two readers shows up here.
  ASSERT_TRUE(text && value);
  EXPECT_EQ(*text, *value);
}

TEST(TableSetValue, AcceptedForms) {
  // Each reads; the check names what it must hold.
  struct Case {
    std::string text;
    // Receives the table set after a successful read, so a predicate may look straight into nodes
    // where its own text supplies them.
    std::function<bool(TableSet const&)> holds;
  };
  // Stops right after the version's colon so that a case can put its own number there.
  std::string const head = R"({"format":"f","format_version":)";
  // The first version is the largest that fits 32 unsigned bits; one more is refused in the next
  // test. Member names are matched with their case, so Format is an unknown key and its number is
  // skipped without a type check. In the array form, the edge table may stop after its sixth
  // element, the endpoint type, and the later members take their defaults.
  std::vector<Case> const cases{
      {head + R"(4294967295,"directed":true,)" + kEdges + "}",
       [](auto const& s) { return s.format_version == 4294967295u; }},
      {minimal(R"(,"invalid_record_policy":{"drop":null})"),
       [](auto const& s) { return s.invalid_record_policy == InvalidRecordPolicy::Drop; }},
      {minimal(R"(,"Format":7)"), [](auto const& s) { return s.format == "property-graph-table-set"; }},
      {R"(["f",1,true,"none","reject","reject","reject",null,["e.csv","csv",null,"s","t",null],null])",
       [](auto const& s) { return !s.name && !s.nodes && s.edges.source == "s"; }},
      {minimal(R"(,"nodes":{"path":"n","format":"csv","id":{"field":"i","type":"utf8"},)"
               R"("properties":{"p":[null,"f64",false,null,null]}})"),
       [](auto const& s) { return !s.nodes->properties.at("p").nullable && s.nodes->properties.at("p").type == "f64"; }},
      {minimal(R"(,"nodes":{"path":"n","format":"csv","id":{"field":"i","type":"utf8"},"null_tokens":["","NA"]})"),
       [](auto const& s) { return s.nodes->null_tokens == std::vector<std::string>{"", "NA"}; }},
  };
  for (auto const& c : cases) {
    auto r = read(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().display();
    EXPECT_TRUE(c.holds(*r)) << c.text;
  }
}

TEST(TableSetValue, RefusalsNameTheFirstBadValueWithoutPosition) {
  std::string const no_edges = R"({"format":"f","format_version":1,"directed":true})";
  // Ends with a comma and leaves the object open for the roles member. The two braces added by
  // with_roles close the edge table and then the whole manifest.
  std::string const edge_head = R"({"path":"e","format":"csv","source":"s","target":"t",)";
  auto with_roles = [&](std::string const& roles) {
    return R"({"format":"f","format_version":1,"directed":true,"edges":)" + edge_head + "\"roles\":" + roles + "}}";
  };
  auto with_policy = [&](std::string const& v) { return minimal(R"(,"invalid_record_policy":)" + v); };
  // The value becomes the declaration of a single property p. The two braces appended here close
  // properties and nodes, and minimal adds the last one for the manifest.
  auto with_prop = [&](std::string const& v) {
    return minimal(R"(,"nodes":{"path":"n","format":"csv","id":{"field":"i","type":"utf8"},"properties":{"p":)" + v + "}}");
  };
  struct Case {
    std::string text;
    std::string message;
  };
  // When several members are missing, the first in member order is named: the text without both
  // format_version and edges reports format_version. A number with a fraction part is refused even
  // when it is whole, as with 3.0. The object form of a policy needs exactly one key, and its
  // value must be null, so none, two, or a 1 under drop all fail. A top-level array of 3 elements
  // reports length 8, the index of edges, while 11 elements are one too many for the ten members.
  std::vector<Case> const cases{
      {no_edges, "missing field `edges`"},
      {R"({"format":"f","directed":true})", "missing field `format_version`"},
      {minimal(R"(,"nodes":"n.csv")"), "invalid type: string \"n.csv\", expected struct NodeTable"},
      {R"({"Format":"f","format_version":1,"directed":true,)" + kEdges + "}", "missing field `format`"},
      {R"({"format":"f","format_version":4294967296,"directed":true,)" + kEdges + "}",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"format":"f","format_version":-1,"directed":true,)" + kEdges + "}", "invalid value: integer `-1`, expected u32"},
      {R"({"format":"f","format_version":1.5,"directed":true,)" + kEdges + "}",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"format":"f","format_version":3.0,"directed":true,)" + kEdges + "}",
       "invalid type: floating point `3.0`, expected u32"},
      {with_policy(R"({"drop":1})"), "invalid type: integer `1`, expected unit"},
      {with_policy("{}"), "invalid value: map, expected map with a single key"},
      {with_policy(R"({"drop":null,"reject":null})"), "invalid value: map, expected map with a single key"},
      {with_policy("2"), "invalid type: integer `2`, expected string or map"},
      {with_policy("null"), "invalid type: null, expected string or map"},
      {with_policy(R"("Drop")"), "unknown variant `Drop`, expected one of `reject`, `drop`, `null-value`"},
      {R"(["f",1,true])", "invalid length 8, expected struct TableSet with 10 elements"},
      {R"(["f",1,true,"none","reject","reject","reject",null,["e","csv",null,"s","t",null]])",
       "invalid length 9, expected struct TableSet with 10 elements"},
      {R"(["f",1,true,"none","reject","reject","reject",null,["e","csv",null,"s","t",null],null,1])",
       "invalid length 11, expected fewer elements in array"},
      {with_roles(R"({"time":["start","event"]})"), "invalid length 2, expected struct TimeDecl with 3 elements"},
      {with_prop(R"([null,"f64"])"), "invalid length 3, expected struct PropSpec with 5 elements"},
      {with_prop("[]"), "invalid length 0, expected struct PropSpec with 5 elements"},
      {minimal(R"(,"nodes":{"path":"n","format":"csv","id":{"field":"i","type":"utf8"},"properties":[]})"),
       "invalid type: sequence, expected a map"},
      {minimal(R"(,"nodes":{"path":"n","format":"csv","id":{"field":"i","type":"utf8"},"null_tokens":[null]})"),
       "invalid type: null, expected a string"},
      {minimal(R"(,"nodes":{"path":"n","format":"csv","id":{"field":"i","type":"utf8"},"null_tokens":"NA"})"),
       "invalid type: string \"NA\", expected a sequence"},
      {minimal(R"(,"nodes":{"path":null,"format":"csv","id":{"field":"i","type":"utf8"}})"),
       "invalid type: null, expected a string"},
      // Byte order of the keys: `directed` before `edges`.
      {R"({"format":"f","format_version":1,"edges":5,"directed":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  };
  for (auto const& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    // The comparison is exact, so it also proves that no position and no prefix such as a file
    // path or an error kind has been added at this level.
    EXPECT_EQ(r.error().display(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace orbel::import
