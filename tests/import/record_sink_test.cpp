/*
 * Checks how convert_record turns the text cells of a raw record into typed values under a plan.
 * plan_with sets up integer ids and one F64 column, and record supplies the cells, ids first and
 * the column last. What an unreadable property value does to its record depends on the policy and
 * on whether the column is nullable.
 */
#include "import/record_sink.hpp"

#include <gtest/gtest.h>

namespace orbel::import {
namespace {

// The two defaults differ so that a swap would show: position comes back as number, and number as
// location.
RawRecord record(std::vector<RawValue> cells, std::uint64_t position = 4, std::uint64_t number = 9) {
  RawRecord r;
  r.cells = std::move(cells);
  r.position = position;
  r.number = number;
  return r;
}

RecordImportPlan plan_with(InvalidRecordPolicy policy, bool nullable) {
  RecordImportPlan plan;
  plan.node_id_type = store::IdType::I64;
  plan.invalid_record_policy = policy;
  plan.edges.columns = {ColumnPlan{"w", store::PropType::of(store::PropKind::F64), nullable, "w"}};
  plan.edges.null_tokens = {"NA"};
  plan.nodes.columns = plan.edges.columns;
  return plan;
}

TEST(RecordConversion, IdsCellsAndPolicies) {
  // The text heavy is no F64. With NullValue and a nullable column the record stays valid, its
  // value becomes null and nulled says why; on a column that is not nullable the same policy makes
  // the record invalid, as Drop does. The token NA is an ordinary null and adds nothing to nulled.
  struct Case {
    InvalidRecordPolicy policy;
    bool nullable;
    TableKind kind;
    std::vector<RawValue> cells;
    bool valid;
    std::string message;  // invalid: the message; valid: the first nulled text or ""
  } cases[] = {
      {InvalidRecordPolicy::Reject, true, TableKind::Edges, {std::string("1"), std::string("2"), std::string("0.5")}, true, ""},
      {InvalidRecordPolicy::Reject, true, TableKind::Edges, {std::string("1"), std::string("2"), std::string("NA")}, true, ""},
      {InvalidRecordPolicy::Reject, true, TableKind::Edges, {std::string("x"), std::string("2"), std::string("1")}, false, "source: "},
      {InvalidRecordPolicy::Reject, true, TableKind::Edges, {std::string("1"), RawAbsent{}, std::string("1")}, false, "target: "},
      {InvalidRecordPolicy::Reject, true, TableKind::Nodes, {std::string("1.5"), std::string("1")}, false, "id: "},
      {InvalidRecordPolicy::Drop, true, TableKind::Edges, {std::string("1"), std::string("2"), std::string("heavy")}, false, "field `w`: "},
      {InvalidRecordPolicy::NullValue, true, TableKind::Edges, {std::string("1"), std::string("2"), std::string("heavy")}, true, "w: "},
      {InvalidRecordPolicy::NullValue, false, TableKind::Edges, {std::string("1"), std::string("2"), std::string("heavy")}, false, "field `w`: "},
  };
  for (auto const& c : cases) {
    auto plan = plan_with(c.policy, c.nullable);
    auto out = convert_record(record(c.cells), c.kind, plan);
    EXPECT_EQ(out.valid, c.valid) << c.message;
    EXPECT_EQ(out.number, 4u);
    EXPECT_EQ(out.location, 9u);
    if (!c.valid) {
      EXPECT_TRUE(out.message.starts_with(c.message)) << out.message;
    } else if (!c.message.empty()) {
      ASSERT_EQ(out.nulled.size(), 1u);
      EXPECT_TRUE(out.nulled[0].starts_with(c.message)) << out.nulled[0];
      EXPECT_EQ(out.values[0], store::PropValue());
    } else {
      EXPECT_TRUE(out.nulled.empty());
      EXPECT_EQ(out.values.size(), 1u);
    }
  }
}

// The record has no cells at all, so the reader's message must be kept rather than replaced by one
// about a missing id.
TEST(RecordConversion, ReaderInvalidRecordKeepsItsMessage) {
  RawRecord r;
  r.valid = false;
  r.message = "record is not an object";
  r.position = 2;
  r.number = 3;
  auto out = convert_record(r, TableKind::Nodes, plan_with(InvalidRecordPolicy::Drop, true));
  EXPECT_FALSE(out.valid);
  EXPECT_EQ(out.message, "record is not an object");
  EXPECT_EQ(out.number, 2u);
  EXPECT_EQ(out.location, 3u);
}

}  // namespace
}  // namespace orbel::import
