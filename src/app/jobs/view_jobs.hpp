#pragma once
// The bodies of the jobs that compute something about the open dataset for
// the view: style columns, the display filter, aggregated edges, node search,
// shortest paths, saved marks, analysis runs and the edge counts between
// groups. Each body owns its request, reports through its job context and
// ends with one message (or sends its own), following the job protocol.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bitset.hpp"
#include "analysis/run.hpp"
#include "app/jobs/job_list.hpp"
#include "app/jobs/job_msg.hpp"
#include "app/lists/panel_orders.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "render/columns.hpp"
#include "render/filter.hpp"
#include "render/style.hpp"
#include "render/view.hpp"
#include "store/dataset.hpp"
#include "viewmodel/property_search.hpp"

namespace orbel::render {
struct Scene;
}

namespace orbel::app {

// The style columns of one style request; their revision is the request's
// style generation.
// The columns of a style, or none when resolving failed: the poller then
// stops waiting for the request of `generation` (the failure itself comes as
// the job's error notice).
struct StyleOutcome {
  std::shared_ptr<render::StyleMapping const> columns;
  std::uint64_t generation = 0;
};

// Edge counts between G groups, row-major: entry (j, k) counts the edges from
// a node of group j to a node of group k, j != k; the diagonal stays 0.
struct GroupEdgeCounts {
  std::uint32_t groups = 0;
  std::vector<std::uint64_t> counts;
};

// Takes the bundle's writer lock for one write, or borrows one already held;
// the write holds the returned value until it is done (the window passes
// `bundle_writer_lock_fn`).
using WriterLockFn = std::function<core::Result<std::shared_ptr<void const>>()>;

// "style": the colour and size columns of `style` on the scene.
JobBody style_job_body(Epoch epoch, std::shared_ptr<render::Scene const> scene, render::Style style,
                       std::uint64_t generation);

// "filter": the display masks of the predicates and the edge view; `baseline`
// stands in for the baseline window when given.
JobBody filter_job_body(Epoch epoch, store::DatasetHandle dataset, std::vector<render::Predicate> predicates,
                        render::EdgeView edges, render::MaskHandle baseline, std::uint64_t generation);

using viewmodel::kSearchHitLimit;
using viewmodel::search_property_column;

// "search": one SearchHits per column, in order, as each column is done.
JobBody search_job_body(Epoch epoch, store::DatasetHandle dataset, std::string query,
                        std::vector<lists::SearchColumn> columns);

inline constexpr std::uint64_t kPathVisitBudget = 5'000'000;

// "shortest path": always answers, whether a path exists, none does, or the
// search ran over its budget.
JobBody shortest_path_job_body(Epoch epoch, store::DatasetHandle dataset, std::uint32_t from, std::uint32_t to,
                               std::uint64_t budget = kPathVisitBudget);

// A mark as the save takes it: its name and member IDs.
struct MarkMembers {
  std::string name;
  render::MemberList nodes;
};
// Per node, the position of the first mark holding it; the mark count for a
// node in none. IDs that name no node are skipped.
std::vector<std::uint32_t> mark_column_values(store::Dataset const& dataset, std::span<MarkMembers const> marks);

// "save marks": stores the marks as the categorical node column "mark" of
// the result `result_name`, under the writer lock, recorded as made from
// `made_from` (what the marks were made from).
JobBody save_marks_job_body(Epoch epoch, store::DatasetHandle dataset, std::string result_name,
                            std::vector<MarkMembers> marks, std::vector<std::string> made_from, WriterLockFn lock);

// An analysis run: runs and stores the request's analysis under the writer
// lock. Every failure, cancellation included, first sends ResultsChanged.
JobBody analysis_run_job_body(Epoch epoch, store::DatasetHandle dataset, analysis::AnalysisRequest request,
                              std::shared_ptr<core::MemoryBudget const> budget, WriterLockFn lock);
// The label of an analysis run: its result name, else the analysis name.
std::string analysis_run_label(analysis::AnalysisRequest const& request);

inline constexpr std::size_t kMaxCountedGroups = 64;

// The G x G edge counts between the groups (the first 64 when more are
// given); each group holds one bit per node.
GroupEdgeCounts count_group_edges(store::Dataset const& dataset, std::span<analysis::BitSet const* const> groups);
// The same over explicit endpoint arrays (edges beyond the shorter one are not read).
GroupEdgeCounts count_group_edges(std::span<std::uint32_t const> src, std::span<std::uint32_t const> dst,
                                  std::span<analysis::BitSet const* const> groups);

// "meta-node edges".
JobBody group_edges_job_body(Epoch epoch, store::DatasetHandle dataset,
                             std::vector<std::shared_ptr<analysis::BitSet const>> groups, std::uint64_t generation);

}  // namespace orbel::app
