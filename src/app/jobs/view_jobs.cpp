/*
 * Builds job bodies that compute something about a dataset or scene, and counts edges between node
 * groups. Each factory returns a lambda holding copies of its arguments, so the body can run later
 * on another thread without the caller's variables. A body sets a progress stage, computes, and
 * returns a closing message or an error; where the view has to hear of a failure too, a message
 * goes out through the sender before the error is returned. The edge counting turns the groups
 * into one bit mask per node, counts pieces of the edge list in parallel into private tables, and
 * adds these up at the end.
 */
#include "app/jobs/view_jobs.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "analysis/shortest_path.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"
#include "core/utf8.hpp"
#include "render/scene.hpp"
#include "store/arrow/column.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"
#include "store/writer_lock.hpp"

namespace orbel::app {
namespace {

using core::CoreError;

// Edges counted as one piece at least; fewer make the per-piece matrices
// cost more than the count.
constexpr std::size_t kMinEdgesPerPiece = 16384;

// From this many edges on, up to 8 groups are counted by pair codes, whose
// fixed cost (65536 counts per piece, spread once at the end) is then small.
constexpr std::size_t kPairCodeMinEdges = std::size_t{1} << 20;

// Per node, bit j set when group j holds it; one pass over the sets' words,
// so that an edge end costs one read instead of a walk over every set. The
// table is as long as the longest set.
template <class Mask>
std::vector<Mask> group_masks(std::span<analysis::BitSet const* const> groups) {
  std::uint64_t nodes = 0;
  for (auto const* set : groups) nodes = std::max(nodes, set->len);
  std::vector<Mask> masks(nodes, 0);
  std::size_t const words = (nodes + 63) / 64;
  // The range is split by words, not nodes. A word covers 64 nodes of its own, so no two pieces
  // write the same mask entry and the |= needs no lock.
  core::parallel_for(0, words, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t j = 0; j < groups.size(); ++j) {
      auto const& set = *groups[j];
      for (std::size_t w = lo; w < std::min(hi, set.words.size()); ++w)
        for (std::uint64_t bits = set.words[w]; bits; bits &= bits - 1) {
          // Bit 3 of word 2 is node 2 * 64 + 3 = 131. Clearing the lowest set bit each round makes
          // the loop run once per member. The length test below drops stray bits past the set's
          // end, which could also index past the table.
          std::uint64_t const v = w * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
          if (v < set.len) masks[v] |= static_cast<Mask>(Mask{1} << j);
        }
    }
  });
  return masks;
}

template <class Mask>
void count_with_masks(std::span<std::uint32_t const> src, std::span<std::uint32_t const> dst,
                      std::span<analysis::BitSet const* const> groups, GroupEdgeCounts& out);
void count_pair_codes(std::span<std::uint32_t const> src, std::span<std::uint32_t const> dst,
                      std::span<analysis::BitSet const* const> groups, GroupEdgeCounts& out);

}  // namespace

JobBody style_job_body(Epoch epoch, std::shared_ptr<render::Scene const> scene, render::Style style,
                       std::uint64_t generation) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "resolve color/size columns");
    auto outcome = std::make_shared<StyleOutcome>();
    // Set before the mapping is tried, so that the failure message, whose columns stay null, still
    // says which request it answers.
    outcome->generation = generation;
    auto mapping = render::map_style(*scene, generation, style);
    if (!mapping) {
      // Whatever waits for this style (the script queue, the screenshot)
      // must not wait for ever.
      ctx.sender.send(JobMsg(msg::StyleResolved{epoch, std::move(outcome)}));
      return std::unexpected(std::move(mapping).error());
    }
    outcome->columns = std::make_shared<render::StyleMapping const>(std::move(*mapping));
    return JobMsg(msg::StyleResolved{epoch, std::move(outcome)});
  };
}

JobBody filter_job_body(Epoch epoch, store::DatasetHandle dataset, std::vector<render::Predicate> predicates,
                        render::EdgeView edges, render::MaskHandle baseline, std::uint64_t generation) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "evaluate predicates and edge selection (exact, CPU)");
    auto evaluated = render::evaluate_filter_mask(*dataset, predicates, edges, baseline, generation);
    if (!evaluated) {
      // The view learns that this generation will not be shown, so that
      // nothing waits for it; the job still ends failed with the reason.
      (void)ctx.sender.send(msg::FilterEvaluated{epoch, nullptr, 0, generation, evaluated.error().display()});
      return std::unexpected(std::move(evaluated).error());
    }
    auto masks = std::move(*evaluated);
    // Read before the move: the message's initialisers run left to right, so the masks would
    // already be moved from when the count's turn comes.
    std::uint64_t const shown = masks.shown;
    return JobMsg(msg::FilterEvaluated{epoch, std::make_shared<render::DisplayMasks const>(std::move(masks)), shown,
                                       generation});
  };
}

JobBody search_job_body(Epoch epoch, store::DatasetHandle dataset, std::string query,
                        std::vector<lists::SearchColumn> columns) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    // Columns are answered one at a time. An error or a cancel ends the loop, but the hits sent
    // for earlier columns stay sent.
    for (auto const& c : columns) {
      core::set_progress_stage(ctx.handle.progress, fmt::format("search `{}`", c.name));
      ORBEL_TRY(auto rows, search_property_column(*dataset, c.index, query, kSearchHitLimit, ctx.handle.cancel.get()));
      // Checked again after the search, so that a column whose search was overtaken by a cancel
      // sends nothing.
      ORBEL_TRY_VOID(core::check_cancelled(ctx.handle));
      std::vector<std::uint32_t> hits;
      hits.reserve(rows.size());
      for (std::uint64_t r : rows)
        if (r < dataset->node_count()) hits.push_back(static_cast<std::uint32_t>(r));
      // Sent even when the list is empty, so a column without hits is answered too. The query goes
      // along so that the receiver can tell which search the hits belong to.
      ctx.sender.send(msg::SearchHits{epoch, query, static_cast<std::uint32_t>(c.index), c.name, std::move(hits)});
    }
    return JobMsg(msg::Finished{});
  };
}

JobBody shortest_path_job_body(Epoch epoch, store::DatasetHandle dataset, std::uint32_t from, std::uint32_t to,
                               std::uint64_t budget) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "bidirectional BFS (budget 5M visited)");
    auto const outcome = analysis::shortest_path_bidirectional(*dataset, from, to, budget);
    if (!outcome) return std::unexpected(outcome.error());
    // Starts as "no path"; the two branches below replace it when the search found one or ran out
    // of budget. Only an error from the search itself fails the job.
    msg::ShortestPathFound found{epoch, msg::ShortestPathFound::NoPath{}, from, to};
    if (auto const* path = std::get_if<analysis::PathOutcome::Found>(&outcome->value)) {
      found.outcome = msg::ShortestPathFound::Path{path->nodes, path->edges};
    } else if (auto const* over = std::get_if<analysis::PathOutcome::BudgetExceeded>(&outcome->value)) {
      found.outcome = msg::ShortestPathFound::BudgetExceeded{over->visited};
    }
    return JobMsg(std::move(found));
  };
}

std::vector<std::uint32_t> mark_column_values(store::Dataset const& dataset, std::span<MarkMembers const> marks) {
  auto const m = static_cast<std::uint32_t>(marks.size());
  // The mark count, one past the last position, stands for "in no mark". With marks A = {x, y} and
  // B = {y, z}, entries start at 2; B writes 1 to y and z, then A writes 0 to x and y, leaving x =
  // 0, y = 0 and z = 1.
  std::vector<std::uint32_t> values(dataset.node_count(), m);
  // Later marks first, so a node in several ends with the first of them.
  for (std::size_t i = marks.size(); i-- > 0;) {
    // A mark without a member list is skipped but keeps its position, so the values still match
    // the list of names built from the same marks.
    if (!marks[i].nodes) continue;
    for (auto const& id : *marks[i].nodes)
      if (auto v = store::find_node_by_id(dataset, id); v && *v < values.size())
        values[*v] = static_cast<std::uint32_t>(i);
  }
  return values;
}

JobBody save_marks_job_body(Epoch epoch, store::DatasetHandle dataset, std::string result_name,
                            std::vector<MarkMembers> marks, std::vector<std::string> made_from, WriterLockFn lock) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "look up mark members");
    // The lookup comes before the lock is taken, so other writers are not held up while the IDs
    // are resolved.
    auto values = mark_column_values(*dataset, marks);
    auto result = analysis::new_analysis_result(result_name, "marks", "none");
    result.meta.dataset_id = dataset->manifest().dataset_id;
    result.meta.scope = "marks";
    result.meta.made_from = made_from;
    std::vector<std::string> names;
    names.reserve(marks.size());
    for (auto const& mark : marks) names.push_back(mark.name);
    analysis::add_result_column(result, "mark", analysis::ColumnEntity::Node,
                                analysis::column_kind::Categorical{std::move(names)},
                                "the node's highest mark (null: in no mark)", std::move(values));
    // Lives until the body returns, so the lock covers the whole save. A refused lock and a failed
    // save both end up in `saved`, and so share the one failure path below.
    auto held = lock();
    core::Status saved = held ? analysis::save_result(*dataset, result)
                              : core::Status(std::unexpected(std::move(held).error()));
    if (!saved) {
      ctx.sender.send(msg::ResultsChanged{epoch});
      return std::unexpected(std::move(saved).error());
    }
    return JobMsg(msg::ResultSaved{epoch, result.meta.name});
  };
}

std::string analysis_run_label(analysis::AnalysisRequest const& request) {
  return request.result_name ? *request.result_name : request.analysis;
}

JobBody analysis_run_job_body(Epoch epoch, store::DatasetHandle dataset, analysis::AnalysisRequest request,
                              std::shared_ptr<core::MemoryBudget const> budget, WriterLockFn lock) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    // The inner lambda gives ORBEL_TRY something to return from: a failed lock or analysis lands
    // in `name` instead of leaving the body, and ResultsChanged is sent in one place. It also
    // drops `held` before any message goes out. The lock is taken first because the run stores its
    // result as well as computing it.
    auto run = [&]() -> core::Result<std::string> {
      ORBEL_TRY(auto held, lock());
      ORBEL_TRY(auto result, analysis::run_analysis_by_name(*dataset, request, ctx.handle, *budget));
      return result.meta.name;
    };
    auto name = run();
    if (!name) {
      ctx.sender.send(msg::ResultsChanged{epoch});
      return std::unexpected(std::move(name).error());
    }
    return JobMsg(msg::ResultSaved{epoch, std::move(*name)});
  };
}

GroupEdgeCounts count_group_edges(store::Dataset const& dataset, std::span<analysis::BitSet const* const> groups) {
  return count_group_edges(dataset.src(), dataset.dst(), groups);
}

GroupEdgeCounts count_group_edges(std::span<std::uint32_t const> src, std::span<std::uint32_t const> dst,
                                  std::span<analysis::BitSet const* const> groups) {
  // A node's groups must fit a 64-bit mask, so further groups are dropped here and the result's
  // `groups` tells how many were counted.
  groups = groups.first(std::min(groups.size(), kMaxCountedGroups));
  std::size_t const g = groups.size();
  GroupEdgeCounts out{static_cast<std::uint32_t>(g), std::vector<std::uint64_t>(g * g, 0)};
  // One group has no pair with another, so its matrix stays zero. Otherwise group and edge counts
  // choose the method: 8 groups with 1,048,576 edges use pair codes, 8 groups with one edge fewer
  // use 16-bit masks, and 40 groups use 64-bit masks.
  if (g < 2 || std::min(src.size(), dst.size()) == 0) return out;
  // The narrowest mask that holds every group keeps the table small.
  if (g <= 8 && std::min(src.size(), dst.size()) >= kPairCodeMinEdges) count_pair_codes(src, dst, groups, out);
  else if (g <= 16) count_with_masks<std::uint16_t>(src, dst, groups, out);
  else if (g <= 32) count_with_masks<std::uint32_t>(src, dst, groups, out);
  else count_with_masks<std::uint64_t>(src, dst, groups, out);
  return out;
}

namespace {

template <class Mask>
void count_with_masks(std::span<std::uint32_t const> src, std::span<std::uint32_t const> dst,
                      std::span<analysis::BitSet const* const> groups, GroupEdgeCounts& out) {
  std::size_t const g = groups.size();
  std::size_t const edges = std::min(src.size(), dst.size());
  auto const masks = group_masks<Mask>(groups);
  // A node past the end of the longest set is in no group, so it gets an empty mask rather than a
  // read outside the table.
  auto mask_of = [&](std::uint32_t v) -> std::uint64_t { return v < masks.size() ? masks[v] : 0; };
  // With 8 threads, 1,000,000 edges would give 61 pieces and are capped at 32; 10,000 edges give
  // 0, raised to 1.
  std::size_t const pieces =
      std::max<std::size_t>(1, std::min<std::size_t>(edges / kMinEdgesPerPiece, core::thread_count() * 4));
  std::vector<std::vector<std::uint64_t>> partial(pieces);
  core::parallel_pieces(edges, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    auto& counts = partial[p];
    counts.assign(g * g, 0);
    for (std::size_t e = lo; e < hi; ++e) {
      std::uint64_t const from = mask_of(src[e]);
      if (!from) continue;
      std::uint64_t const to = mask_of(dst[e]);
      if (!to) continue;
      // One edge counts for every pair of different groups its ends belong to. With 3 groups, a
      // source in 0 and 1 and a target in 1 and 2 add one each to (0, 1), (0, 2) and (1, 2), which
      // are entries 1, 2 and 5. Masking out bit j keeps the diagonal at 0.
      for (std::uint64_t a = from; a; a &= a - 1) {
        auto const j = static_cast<std::size_t>(std::countr_zero(a));
        for (std::uint64_t b = to & ~(std::uint64_t{1} << j); b; b &= b - 1)
          ++counts[j * g + static_cast<std::size_t>(std::countr_zero(b))];
      }
    }
  });
  for (auto const& counts : partial)
    for (std::size_t i = 0; i < counts.size(); ++i) out.counts[i] += counts[i];
}

// At most 8 groups: each edge adds one to the count of its pair code
// (source mask << 8 | target mask), branch-free; the 65536 code counts are
// spread over the group pairs once at the end.
void count_pair_codes(std::span<std::uint32_t const> src, std::span<std::uint32_t const> dst,
                      std::span<analysis::BitSet const* const> groups, GroupEdgeCounts& out) {
  constexpr std::size_t kCodes = 1 << 16;
  // 32-bit code counts: no piece holds 2^32 edges.
  constexpr std::size_t kMaxPieceEdges = std::size_t{1} << 31;
  std::size_t const g = groups.size();
  std::size_t const edges = std::min(src.size(), dst.size());
  auto const masks = group_masks<std::uint8_t>(groups);
  std::size_t const n = masks.size();
  // The first term is a lower bound that keeps pieces to about 2^31 edges, so that a 32-bit count
  // cannot wrap: 5,000,000,000 edges need at least 3 pieces, however few threads there are.
  std::size_t const pieces = std::max<std::size_t>(
      (edges + kMaxPieceEdges - 1) / kMaxPieceEdges,
      std::max<std::size_t>(1, std::min<std::size_t>(edges / kMinEdgesPerPiece, core::thread_count() * 2)));
  std::vector<std::vector<std::uint32_t>> partial(pieces);
  core::parallel_pieces(edges, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    auto& codes = partial[p];
    codes.assign(kCodes, 0);
    for (std::size_t e = lo; e < hi; ++e) {
      std::uint32_t const s = src[e], t = dst[e];
      std::uint32_t const from = s < n ? masks[s] : 0, to = t < n ? masks[t] : 0;
      // Source mask 1 and target mask 2 give code 1 << 8 | 2 = 258. Edges with an end in no group
      // are counted too, since testing for them would cost a branch; they are left out when the
      // codes are spread.
      ++codes[from << 8 | to];
    }
  });
  // 64-bit, because the sum over several pieces can pass what one 32-bit count holds.
  std::vector<std::uint64_t> total(kCodes, 0);
  for (auto const& codes : partial)
    for (std::size_t c = 0; c < kCodes; ++c) total[c] += codes[c];
  for (std::size_t c = 0; c < kCodes; ++c) {
    std::uint64_t const count = total[c];
    // Undoes the packing: code 258 gives source mask 1 and target mask 2, so its whole count goes
    // to entry (0, 1) in one addition.
    std::uint64_t const from = c >> 8, to = c & 0xffu;
    if (count == 0 || from == 0 || to == 0) continue;
    for (std::uint64_t a = from; a; a &= a - 1) {
      auto const j = static_cast<std::size_t>(std::countr_zero(a));
      for (std::uint64_t b = to & ~(std::uint64_t{1} << j); b; b &= b - 1)
        out.counts[j * g + static_cast<std::size_t>(std::countr_zero(b))] += count;
    }
  }
}

}  // namespace

JobBody group_edges_job_body(Epoch epoch, store::DatasetHandle dataset,
                             std::vector<std::shared_ptr<analysis::BitSet const>> groups, std::uint64_t generation) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "count edges between groups");
    // Plain pointers suffice because the body's own copy of `groups` keeps the sets alive. Null
    // groups are left out and later ones move up: {A, null, C} gives a 2 x 2 matrix with C in row
    // 1.
    std::vector<analysis::BitSet const*> sets;
    for (auto const& g : groups)
      if (g) sets.push_back(g.get());
    auto counts = std::make_shared<GroupEdgeCounts const>(count_group_edges(*dataset, sets));
    return JobMsg(msg::GroupEdgesCounted{epoch, std::move(counts), generation});
  };
}

}  // namespace orbel::app
