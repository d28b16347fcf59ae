// The view job bodies run on the test thread: what each sends, in which
// order, and how it ends.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "analysis/result_store.hpp"
#include "app/jobs/layout_jobs.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "core/progress.hpp"
#include "store/writer_lock.hpp"

namespace orbel::app {
namespace {

struct Run {
  std::vector<JobMsg> messages;
  std::uint8_t state = 0;
  // Returns the first payload that holds a T, or null if there is none. The pointer refers into
  // messages, so it must not outlive the Run it came from.
  template <class T>
  T const* first() const {
    for (auto const& m : messages)
      if (auto const* p = std::get_if<T>(&m.payload)) return p;
    return nullptr;
  }
  // Reduces the messages to their payload indexes, so one comparison checks which kinds were sent,
  // how often and in which order.
  std::vector<std::size_t> kinds() const {
    std::vector<std::size_t> out;
    for (auto const& m : messages) out.push_back(m.payload.index());
    return out;
  }
};

// Positions of alternatives in the JobMsg payload variant, as index() returns them. Adding or
// moving an alternative ahead of one of these shifts the numbers, and they must then follow.
constexpr std::size_t kFinished = 0, kFailed = 2, kResultSaved = 12, kResultsChanged = 13, kSearchHits = 15;

// Makes the queue and the handle, marks the job as running by hand, then drains what run_job sent.
// For a cancelled run the flag is set before the body starts, so even its first check can see it.
Run run_body(JobBody const& body, std::string label, bool cancelled = false) {
  auto [tx, rx] = core::make_queue<JobMsg>();
  auto handle = core::new_job_handle(label);
  core::progress_set_state(handle.progress, core::kProgressRunning);
  if (cancelled) core::cancel_job(handle);
  run_job(JobContext{tx, handle, label}, body);
  Run run;
  while (auto m = rx.try_receive()) run.messages.push_back(std::move(*m));
  run.state = core::progress_snapshot(handle.progress).state;
  return run;
}

// Searches one column directly, outside a job. An error fails the test without stopping it, and
// the caller gets an empty list. gtest evaluates the streamed text only on failure, so error() is
// not called on a good result.
std::vector<std::uint64_t> search(store::Dataset const& dataset, std::size_t column, std::string_view query) {
  auto hits = search_property_column(dataset, column, query, kSearchHitLimit, nullptr);
  EXPECT_TRUE(hits) << hits.error().display();
  return hits ? *hits : std::vector<std::uint64_t>{};
}

class ViewJobs : public testing::ViewBundles {};

TEST_F(ViewJobs, SearchMatchesTextAndCategoryLabels) {
  using testing::ViewNode;
  // Column 0 is the name, 1 the side and 2 the rank. Each column has one null cell: the side in
  // row 2, the name in row 3 and the rank in row 4.
  auto const dataset = bundle({ViewNode{"xabcx", "Left", 1.0}, ViewNode{"XAbC", "Right", 2.0},
                               ViewNode{"ÀABC", std::nullopt, 3.0}, ViewNode{std::nullopt, "Right", 4.0},
                               ViewNode{"ab c", "Left", std::nullopt}},
                              {});
  struct Case {
    std::size_t column;
    std::string_view query;
    std::vector<std::uint64_t> rows;
  };
  // Rows are expected in ascending order. "ABC" is found in rows 0 to 2, while "ab c" in row 4 has
  // a space between the letters and stays out.
  Case const cases[] = {
      {0, "ABC", {0, 1, 2}},    // ASCII folding, and the Unicode path for ÀABC; no null row
      {0, "àab", {2}},          // a lower-case non-ASCII query
      {0, "", {0, 1, 2, 4}},    // every non-null value
      {1, "ght", {1, 3}},       // through the label "Right"
      {1, "LEFT", {0, 4}},
      {2, "1", {}},             // a numeric column matches nothing
  };
  for (auto const& c : cases) EXPECT_EQ(search(*dataset, c.column, c.query), c.rows) << c.column << " " << c.query;
  EXPECT_FALSE(search_property_column(*dataset, 3, "x", 10, nullptr));

  // The columns are asked for as 0, 2, 1, and each sends a message of its own in that order. The
  // numeric rank column matches nothing yet still sends its empty one, which is message 1 below.
  auto const run = run_body(search_job_body(7, dataset, "ABC", {{0, "name"}, {2, "rank"}, {1, "side"}}), "search");
  EXPECT_EQ(run.kinds(), (std::vector<std::size_t>{kSearchHits, kSearchHits, kSearchHits, kFinished, kFinished}));
  auto const& first = std::get<msg::SearchHits>(run.messages[0].payload);
  EXPECT_EQ(first.epoch, 7u);
  EXPECT_EQ(first.query, "ABC");
  EXPECT_EQ(first.column_name, "name");
  EXPECT_EQ(first.hits, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_TRUE(std::get<msg::SearchHits>(run.messages[1].payload).hits.empty());
  EXPECT_EQ(run.state, core::kProgressSucceeded);

  // Cancelled before a column is searched: no hits, no failure.
  auto const cancelled = run_body(search_job_body(7, dataset, "ABC", {{0, "name"}}), "search", true);
  EXPECT_EQ(cancelled.kinds(), std::vector<std::size_t>{kFinished});
  EXPECT_EQ(cancelled.state, core::kProgressCancelled);
}

TEST_F(ViewJobs, SearchStopsAtTheLimit) {
  // Every tenth name, from row 3 on, stays null: 62 of 620, which leaves 558 rows for the empty
  // query. The test needs kSearchHitLimit to be at most that; a higher limit needs more nodes.
  std::vector<testing::ViewNode> nodes(620);
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (i % 10 != 3) nodes[i].name = "node " + std::to_string(i);
  auto const dataset = bundle(nodes, {});
  auto const rows = search(*dataset, 0, "");
  ASSERT_EQ(rows.size(), kSearchHitLimit);
  EXPECT_EQ(rows.front(), 0u);
  EXPECT_EQ(rows[3], 4u);  // row 3 is null
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
}

TEST_F(ViewJobs, DamagedShardFailsTheSearch) {
  auto const dataset = bundle({testing::ViewNode{"abc", "Left", 1.0}}, {});
  auto const shard = dataset->root() / dataset->node_props().shards().at(0).path;
  auto const size = std::filesystem::file_size(shard);
  // The dataset is already open when its first node shard is cut to half its size, so the damage
  // comes to light when the search reads the shard.
  std::filesystem::resize_file(shard, size / 2);
  auto const run = run_body(search_job_body(1, dataset, "a", {{0, "name"}}), "search");
  EXPECT_EQ(run.kinds(), (std::vector<std::size_t>{kFailed, kFinished}));
  auto const* failed = run.first<msg::Failed>();
  ASSERT_TRUE(failed);
  // The text starts with the label given to run_body, followed by the cause.
  EXPECT_TRUE(failed->text.starts_with("search: ")) << failed->text;
  EXPECT_NE(failed->text.find("arrow: "), std::string::npos) << failed->text;
}

TEST_F(ViewJobs, ShortestPathOverBudgetIsAnAnswer) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> chain;
  for (std::uint32_t i = 0; i + 1 < 40; ++i) chain.emplace_back(i, i + 1);
  auto const dataset = plain(40, chain);
  // The chain 0 -> 1 -> ... -> 39 has 39 steps, more than a budget of 4 visited nodes allows.
  // Running out is an outcome of a job that succeeded, not a Failed message.
  auto const over = run_body(shortest_path_job_body(3, dataset, 0, 39, 4), "shortest path");
  EXPECT_EQ(over.state, core::kProgressSucceeded);
  auto const* found = over.first<msg::ShortestPathFound>();
  ASSERT_TRUE(found);
  ASSERT_TRUE(std::holds_alternative<msg::ShortestPathFound::BudgetExceeded>(found->outcome));
  EXPECT_GT(std::get<msg::ShortestPathFound::BudgetExceeded>(found->outcome).visited, 4u);

  // Without the last argument the default budget applies. The path lists both of its ends, and the
  // search from 5 back to 2 finds none because edges are followed only forwards.
  auto const path = run_body(shortest_path_job_body(3, dataset, 2, 5), "shortest path");
  found = path.first<msg::ShortestPathFound>();
  ASSERT_TRUE(found);
  EXPECT_EQ(std::get<msg::ShortestPathFound::Path>(found->outcome).nodes, (std::vector<std::uint32_t>{2, 3, 4, 5}));
  auto const none = run_body(shortest_path_job_body(3, dataset, 5, 2), "shortest path");
  EXPECT_TRUE(std::holds_alternative<msg::ShortestPathFound::NoPath>(none.first<msg::ShortestPathFound>()->outcome));
}

TEST_F(ViewJobs, MarkValuesAndTheWriterLock) {
  test::TestHome::get().reset();
  auto const dataset = plain(4, {});
  std::vector<MarkMembers> const marks{{"a", render::make_members({"n1"})},
                                       {"b", render::make_members({"n9", "x"})},
                                       {"c", render::make_members({"n1", "n2"})}};
  // n1 in marks 2 and 0 gets 0; n2 gets 2; the rest M = 3; unknown IDs change nothing.
  EXPECT_EQ(mark_column_values(*dataset, marks), (std::vector<std::uint32_t>{3, 0, 2, 3}));

  {
    // Held for the whole block under another owner's name. bundle_writer_lock_fn tries to take the
    // same lock and is refused even within one process, and the Failed text then names the holder.
    auto held = store::acquire_writer_lock(dataset->root(), "another");
    ASSERT_TRUE(held) << held.error().display();
    auto const busy = run_body(save_marks_job_body(5, dataset, "marks", marks, {}, bundle_writer_lock_fn(dataset->root(), nullptr)),
                               "save marks");
    EXPECT_EQ(busy.kinds(), (std::vector<std::size_t>{kResultsChanged, kFailed, kFinished}));
    std::string const& text = busy.first<msg::Failed>()->text;
    EXPECT_TRUE(text.starts_with("save marks: another (pid ")) << text;
    EXPECT_EQ(busy.state, core::kProgressFailed);

    // A lock already held (the window's) is borrowed, not taken again.
    auto shared = std::make_shared<store::WriterLock const>(std::move(*held));
    // The lock now belongs to shared, and held is moved from. The job gets it as a pointer to
    // void, so it can only keep it alive; dropping its copy releases nothing while shared remains.
    WriterLockFn borrow = [shared]() -> core::Result<std::shared_ptr<void const>> { return shared; };
    auto const saved = run_body(save_marks_job_body(5, dataset, "marks", marks, {}, borrow), "save marks");
    EXPECT_EQ(saved.kinds(), (std::vector<std::size_t>{kResultSaved, kFinished}));
    EXPECT_EQ(saved.first<msg::ResultSaved>()->name, "marks");
    EXPECT_FALSE(store::acquire_writer_lock(dataset->root(), "third"));  // still held
  }
  auto column = analysis::load_result_column(*dataset, "marks", "mark");
  ASSERT_TRUE(column) << column.error().display();
  // Read back from the stored result, with the same values as above. Value 3 is one past the last
  // of the three names, which is how a node in no mark is stored.
  EXPECT_EQ(std::get<std::vector<std::uint32_t>>(column->values), (std::vector<std::uint32_t>{3, 0, 2, 3}));
  EXPECT_EQ(column->meta.scope, "marks");
  EXPECT_EQ(std::get<analysis::column_kind::Categorical>(column->column.kind).names,
            (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ViewJobs, AnalysisRunReportsChangedResultsBeforeItsFailure) {
  test::TestHome::get().reset();
  auto const dataset = plain(4, {{0, 1}, {1, 2}});
  auto budget = std::make_shared<core::MemoryBudget const>(1ull << 30);
  auto request = analysis::new_analysis_request("no-such-analysis");
  EXPECT_EQ(analysis_run_label(request), "no-such-analysis");
  auto const failed = run_body(analysis_run_job_body(2, dataset, request, budget, bundle_writer_lock_fn(dataset->root(), nullptr)),
                               "no-such-analysis");
  EXPECT_EQ(failed.kinds(), (std::vector<std::size_t>{kResultsChanged, kFailed, kFinished}));

  request = analysis::new_analysis_request("degree");
  request.result_name = "deg";
  EXPECT_EQ(analysis_run_label(request), "deg");
  auto const ok =
      run_body(analysis_run_job_body(2, dataset, request, budget, bundle_writer_lock_fn(dataset->root(), nullptr)), "deg");
  // Fatal, since the next check reads through first<msg::ResultSaved>(), which is null if nothing
  // was saved.
  ASSERT_EQ(ok.kinds(), (std::vector<std::size_t>{kResultSaved, kFinished}))
      << (ok.first<msg::Failed>() ? ok.first<msg::Failed>()->text : "");
  EXPECT_EQ(ok.first<msg::ResultSaved>()->name, "deg");
  // The lock was released after the run.
  EXPECT_TRUE(store::acquire_writer_lock(dataset->root(), "after"));
}

TEST_F(ViewJobs, GroupEdgeCounts) {
  auto groups = [](std::uint64_t n, std::vector<std::vector<std::uint32_t>> const& members) {
    std::vector<analysis::BitSet> sets;
    for (auto const& m : members) {
      auto s = analysis::bitset_with_len(n);
      for (auto v : m) analysis::bitset_insert(s, v);
      sets.push_back(std::move(s));
    }
    return sets;
  };
  struct Case {
    char const* what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    std::vector<std::vector<std::uint32_t>> members;
    std::vector<std::uint64_t> counts;
  };
  // Counts form a square table in row order, from-group by to-group. An edge adds one for each
  // pair of different groups its ends belong to, and in these cases nothing on the diagonal. With
  // three groups, 1 -> 2 lands at 1 * 3 + 2 = 5, and the doubled 0 -> 1 gives 2 at index 1.
  std::vector<Case> const cases = {
      {"same single group", {{0, 1}}, {{0, 1}, {2}}, {0, 0, 0, 0}},
      {"from {0,1} to {1}", {{0, 2}}, {{0}, {0, 2}}, {0, 1, 0, 0}},
      {"self-loop in {0,1}", {{0, 0}}, {{0}, {0}}, {0, 1, 1, 0}},
      {"two groups, no edges", {}, {{0}, {1}}, {0, 0, 0, 0}},
      {"outside every group", {{3, 0}}, {{0}, {1}}, {0, 0, 0, 0}},
      {"directed", {{0, 1}, {0, 1}, {1, 2}}, {{0}, {1}, {2}}, {0, 2, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (auto const& c : cases) {
    auto const dataset = plain(4, c.edges);
    auto const sets = groups(4, c.members);
    std::vector<analysis::BitSet const*> ptrs;
    // The pointers refer to the elements of sets, so sets must be complete before this loop and
    // outlive the count.
    for (auto const& s : sets) ptrs.push_back(&s);
    auto const counts = count_group_edges(*dataset, ptrs);
    EXPECT_EQ(counts.groups, c.members.size()) << c.what;
    EXPECT_EQ(counts.counts, c.counts) << c.what;
  }
}

}  // namespace
}  // namespace orbel::app
