#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "import/sniff/state.hpp"

namespace orbel::import::sniff {
namespace {

// The header rule a comma-separated text's first row meets, as the header
// stage asks it: the rows split as the dialect splits them.
HeaderFinding header_of(std::string_view text) {
  Dialect d;
  d.delimiter = Delimiter::Comma;
  auto const words = missing_value_words();
  d.null_words.assign(words.begin(), words.end());
  std::vector<std::vector<std::string_view>> rows;
  LineReader lines(text);
  while (auto line = lines.next()) {
    rows.emplace_back();
    split_fields(*line, d.delimiter, rows.back());
    d.width = std::max(d.width, rows.back().size());
  }
  return find_header(rows, d);
}

TEST(SniffHeaderTest, EachRuleReadsNamesOrAWritersShape) {
  struct Case {
    char const* text;
    HeaderRule rule;
    bool positions_kept = false;
  };
  const Case cases[] = {
      {"name,friend,weight\na,b,1\nc,d,2\n", HeaderRule::WordOverNumbers},
      {"a,b,when\nx,y,2024-01-01\ny,z,2024-01-02\n", HeaderRule::WordOverDates},
      {"source,target\na,b\n", HeaderRule::EndpointNames},
      {"label,source,target\nL,a,b\n", HeaderRule::EndpointNames},
      {"tail,head\na,b\n", HeaderRule::EndpointNames},
      {",source,target\n0,a,b\n", HeaderRule::EndpointNames},
      // Names need no rows below them: an empty query's export.
      {"source,target\n", HeaderRule::EndpointNames},
      {",0,1\n0,a,b\n1,b,c\n", HeaderRule::PandasPositions},
      {"0,1\na,b\nb,c\n", HeaderRule::PandasPositions},
      // Above integer IDs, `0,1` is as well the edge from node 0 to node 1.
      {"0,1\n5,6\n6,7\n", HeaderRule::None, true},
      // A missing-value word is a value of its column, never a name.
      {"a,b,NA\nb,c,2\nc,a,3\n", HeaderRule::None},
      // Words no rule knows over text read as the edge they equally are.
      {"child,parent\nx,y\ny,z\n", HeaderRule::None},
      {"a,b,1\nc,d,2\n", HeaderRule::None},
  };
  for (auto const& c : cases) {
    HeaderFinding const got = header_of(c.text);
    EXPECT_EQ(got.rule, c.rule) << c.text;
    EXPECT_EQ(got.positions_kept, c.positions_kept) << c.text;
    EXPECT_EQ(got.header(), c.rule != HeaderRule::None) << c.text;
  }
}

}  // namespace
}  // namespace orbel::import::sniff
