/*
 * Covers the import's log of dropped or altered records, which keeps three views of one event: a
 * count per entity and kind, a bounded list of samples, and JSON lines of text. The limits are
 * separate, so samples and lines may stop while the counts stay exact.
 */
#include "import/diagnostics.hpp"

#include <gtest/gtest.h>

#include "core/json/reader.hpp"

namespace orbel::import {
namespace {

TEST(ImportDiagnostics, CountsLinesAndSamples) {
  ImportDiagnostics log;
  for (int i = 0; i < 250; ++i) record_diagnostic(log, "edges", "value_nulled", i, "w: bad " + std::to_string(i));
  record_diagnostic(log, "nodes", "invalid_dropped", 7, "say \"x\"\nnext");
  EXPECT_EQ(log.counts.at("edges.value_nulled"), 250u);
  EXPECT_EQ(log.counts.at("nodes.invalid_dropped"), 1u);
  // Samples are the first 200 of the 250, not the latest, while the lines hold all 251 records.
  ASSERT_EQ(log.samples.size(), 200u);
  EXPECT_EQ(log.samples[199].location, 199u);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), '\n'), 251);
  EXPECT_TRUE(log.lines.starts_with(
      "{\"entity\":\"edges\",\"kind\":\"value_nulled\",\"location\":0,\"message\":\"w: bad 0\"}\n"));
  // The escaped quote and line feed keep the diagnostic on one line.
  std::string_view last(log.lines);
  // Without dropping the final line feed, rfind would find that one and leave an empty last line.
  last.remove_suffix(1);
  last = last.substr(last.rfind('\n') + 1);
  EXPECT_EQ(last, R"({"entity":"nodes","kind":"invalid_dropped","location":7,"message":"say \"x\"\nnext"})");
}

TEST(ImportDiagnostics, LinesStopAtTheCapWhileCountsGoOn) {
  ImportDiagnostics log;
  std::string big(1u << 20, 'm');
  for (int i = 0; i < 70; ++i) record_diagnostic(log, "nodes", "duplicate_dropped", 0, big);
  std::size_t size = log.lines.size();
  EXPECT_GE(size, kDiagnosticLinesCap);
  // The record that crosses the cap is kept whole, so the text may overshoot by one line of about
  // 1 MiB.
  EXPECT_LT(size, kDiagnosticLinesCap + (2u << 20));
  record_diagnostic(log, "nodes", "duplicate_dropped", 0, "later");
  EXPECT_EQ(log.lines.size(), size);
  EXPECT_EQ(log.counts.at("nodes.duplicate_dropped"), 71u);
}

TEST(ImportDiagnostics, IgnoredFieldsOnlyCount) {
  ImportDiagnostics log;
  count_ignored_field(log, "nodes", "extra", 2);
  // An entity other than `nodes` is counted under `edges`.
  count_ignored_field(log, "whatever", "extra", 3);
  EXPECT_EQ(log.counts.at("nodes.undeclared_field_ignored:extra"), 2u);
  EXPECT_EQ(log.counts.at("edges.undeclared_field_ignored:extra"), 3u);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(log.samples.empty());
}

}  // namespace
}  // namespace orbel::import
