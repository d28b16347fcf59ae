// Which node properties a view's search compares: the text and category
// fields, in declaration order, without those a caller skips by their exact
// name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewmodel/property_search.hpp"

namespace orbel::viewmodel {
namespace {

using store::FieldDef;
using store::PropKind;
using store::PropType;

TEST(SearchFields, TextAndCategoryFieldsInOrderWithoutTheSkippedOnes) {
  // A people table: an ID-like number, the label, a free-text note, a
  // category, a time and a number.
  std::vector<FieldDef> const fields{{"uid", PropType::of(PropKind::U64), true},
                                     {"name", PropType::of(PropKind::Utf8), true},
                                     {"notes", PropType::of(PropKind::Utf8), true},
                                     {"team", PropType::of(PropKind::Categorical), true},
                                     {"joined", PropType::timestamp("ms"), true},
                                     {"salary", PropType::of(PropKind::F64), true}};
  struct Case {
    std::vector<std::string> skipped;
    std::vector<SearchField> compared;
  };
  Case const cases[] = {
      {{}, {{1, "name"}, {2, "notes"}, {3, "team"}}},
      {{"notes"}, {{1, "name"}, {3, "team"}}},
      {{"team", "name"}, {{2, "notes"}}},
      // Skipping a field that is not searched anyway changes nothing.
      {{"salary", "joined"}, {{1, "name"}, {2, "notes"}, {3, "team"}}},
      // Names are compared exactly: the caller resolves near misses.
      {{"Notes", "notes "}, {{1, "name"}, {2, "notes"}, {3, "team"}}},
      {{"name", "notes", "team"}, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.skipped));
    EXPECT_EQ(search_fields(fields, c.skipped), c.compared);
  }
  EXPECT_TRUE(search_fields({}, {}).empty());
}

}  // namespace
}  // namespace orbel::viewmodel
