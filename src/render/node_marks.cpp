// Node marks under a budget: a depth-first pass that stops as soon as the
// marks cannot fit, then, only when needed, a best-first refinement with a
// max-heap keyed by on-screen size.

#include "render/node_marks.hpp"

#include <array>
#include <queue>

#include "core/pool.hpp"

namespace orbel::render {

namespace {

// Cells with more members than this run their children in parallel.
constexpr std::uint32_t kParallelMembers = 32767;

void append_drawable(SpatialIndex const& index, Cell const& c, DrawableNodes const& drawable,
                     std::vector<std::uint32_t>& nodes) {
  // The members of a cell, those of its whole subtree included, are one contiguous range of
  // index.order, so no descent is needed to list them.
  auto const first = index.order.begin() + c.node_start, last = index.order.begin() + c.node_end;
  if (!drawable.tests()) {
    nodes.insert(nodes.end(), first, last);
    return;
  }
  for (auto it = first; it != last; ++it)
    if (drawable(*it)) nodes.push_back(*it);
}

struct HeapEntry {
  float priority;
  std::uint32_t members;
  std::uint32_t cell;
  // Larger priority first, then more members, then the larger cell index.
  bool operator<(HeapEntry const& o) const {
    // The last tie is broken by the cell index, which makes the order total: the sequence of pops
    // does not depend on how the heap arranges equal entries.
    if (priority != o.priority) return priority < o.priority;
    if (members != o.members) return members < o.members;
    return cell < o.cell;
  }
};

}  // namespace

bool is_group_by_detail(Cell const& cell, LevelOfDetail const& lod) {
  float const f = cell.side * lod.zoom;
  if (lod.lod_px >= f) return true;
  if (!(f <= lod.group_px)) return false;
  double const m = cell.node_end - cell.node_start;
  double const node = lod.node_px;
  // With F = 20, node_px = 4 and density = 0.5, 13 members make a group (13 x 16 = 208 > 200) and
  // 12 do not (192).
  return m * node * node > static_cast<double>(lod.density) * f * f;
}

BudgetPass collect_within_budget(SpatialIndex const& index, std::uint32_t cell, Rect const& region,
                                 LevelOfDetail const& lod, std::uint64_t budget, std::atomic<std::uint64_t>& counter,
                                 DrawableNodes const& drawable, std::vector<std::uint32_t>& nodes,
                                 std::vector<std::uint32_t>& groups) {
  // Marks of the subtree reach the caller in two ways: in the returned value, or already added to
  // the counter by parallel children, so the caller must look at both. A pass that did not
  // complete can leave partial lists behind, which the caller has to cut back.
  Cell const& c = index.cells[cell];
  std::uint32_t const m = c.node_end - c.node_start;
  // Cells of one or two members are listed as nodes even where the level of detail would group
  // them.
  if (m <= 2 || (!is_group_by_detail(c, lod) && c.is_leaf())) {
    append_drawable(index, c, drawable, nodes);  // hidden members still count
    return {true, m};
  }
  if (is_group_by_detail(c, lod)) {
    groups.push_back(cell);
    return {true, 1};
  }
  std::array<std::uint32_t, 4> children{};
  std::size_t k = 0;
  for (std::uint32_t child : c.children)
    if (child != kNoCell && cell_meets(index.cells[child], region)) children[k++] = child;

  if (m <= kParallelMembers) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < k; ++i) {
      BudgetPass const part = collect_within_budget(index, children[i], region, lod, budget, counter, drawable, nodes, groups);
      sum += part.marks;
      // Stopping here is final: with a budget of 100, children of 60 and 50 marks already make
      // 110, and the remaining ones could only add more.
      if (!part.completed || sum > budget) return {false, sum};
    }
    return {true, sum};
  }

  // Relaxed order is enough, since only the number matters: an outdated value merely delays the
  // stop, and the deciding comparison comes after the parallel work has ended.
  if (counter.load(std::memory_order_relaxed) > budget) return {false, 0};
  struct Part {
    std::vector<std::uint32_t> nodes, groups;
    bool completed = false;
  };
  // Each child fills a part of its own, so the lists need no lock, and joining them by index below
  // gives the same order for any number of threads.
  std::array<Part, 4> parts;
  core::parallel_for(0, k, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      Part& part = parts[i];
      BudgetPass const pass =
          collect_within_budget(index, children[i], region, lod, budget, counter, drawable, part.nodes, part.groups);
      if (!pass.completed) continue;
      // The counter only grows: once past the budget the pass as a whole
      // cannot complete, whichever child noticed it first.
      if (counter.fetch_add(pass.marks, std::memory_order_relaxed) + pass.marks > budget) {
        // The total including this child is past the budget, for example 900 before and 200 added
        // against 1000. The part stays incomplete, and that fails the whole pass below.
        part.nodes.clear();
        part.groups.clear();
        continue;
      }
      part.completed = true;
    }
  });
  for (std::size_t i = 0; i < k; ++i)
    if (!parts[i].completed) return {false, 0};
  for (std::size_t i = 0; i < k; ++i) {
    nodes.insert(nodes.end(), parts[i].nodes.begin(), parts[i].nodes.end());
    groups.insert(groups.end(), parts[i].groups.begin(), parts[i].groups.end());
  }
  // Zero, because the children have already added their marks to the counter; returning them again
  // would count them twice.
  return {true, 0};
}

std::uint64_t select_nodes_by_budget(SpatialIndex const& index, Rect const& region, Rect const& view,
                                     std::uint64_t node_budget, DrawableNodes const& drawable,
                                     std::vector<std::uint32_t>& nodes, LevelOfDetail const& lod,
                                     std::vector<std::uint32_t>& groups) {
  if (index.cells.empty() || !cell_meets(index.cells[0], region)) return 0;
  std::size_t const nodes_before = nodes.size(), groups_before = groups.size();

  std::atomic<std::uint64_t> counter{0};
  BudgetPass const first = collect_within_budget(index, 0, region, lod, node_budget, counter, drawable, nodes, groups);
  // A small tree leaves its marks in first.marks and a large one in the counter, so the sum is
  // what must fit. This check also catches a root that is a single leaf larger than the budget,
  // which the pass reports as completed.
  if (first.completed && counter.load() + first.marks <= node_budget) return 0;

  // Drops what the abandoned pass appended, while keeping the entries the caller already had in
  // the lists.
  nodes.resize(nodes_before);
  groups.resize(groups_before);
  auto entry = [&](std::uint32_t cell) {
    Cell const& c = index.cells[cell];
    // At the same size a margin cell waits behind a view cell: side 100 at zoom 2 ranks as 200
    // inside the view and as 100 outside it.
    float const weight = cell_meets(c, view) ? 1.0f : 0.5f;
    return HeapEntry{c.side * lod.zoom * weight, c.node_end - c.node_start, cell};
  };
  std::priority_queue<HeapEntry> heap;
  heap.push(entry(0));
  std::uint64_t used = 1;  // marks committed, each popped cell already counted as one
  std::uint64_t by_budget = 0;
  // Here used is the marks spent plus one for each cell still in the heap, so a cell can close as
  // a group at no further cost. Opening a cell replaces its one mark: from used = 10, a leaf of 5
  // members leads to 14 and a cell with 3 children in the region to 12.
  while (!heap.empty()) {
    HeapEntry const top = heap.top();
    heap.pop();
    Cell const& c = index.cells[top.cell];
    std::uint64_t const m = top.members;
    // used >= 1 whenever a cell is popped, so used + m - 1 does not wrap.
    if (m <= 2 && used + m - 1 <= node_budget) {
      append_drawable(index, c, drawable, nodes);
      used += m - 1;
      continue;
    }
    if (is_group_by_detail(c, lod)) {
      groups.push_back(top.cell);
      continue;
    }
    if (c.is_leaf()) {
      if (used + m - 1 <= node_budget) {
        append_drawable(index, c, drawable, nodes);
        used += m - 1;
        continue;
      }
    } else {
      std::uint64_t j = 0;
      for (std::uint32_t child : c.children) j += child != kNoCell && cell_meets(index.cells[child], region);
      if (used + j - 1 <= node_budget) {
        for (std::uint32_t child : c.children)
          if (child != kNoCell && cell_meets(index.cells[child], region)) heap.push(entry(child));
        // With no child in the region j is 0 and j - 1 wraps, but the unsigned sum wraps back to
        // used - 1, giving the cell's mark back.
        used += j - 1;
        continue;
      }
    }
    // The cell was too costly to open and keeps its single mark as a group. The loop goes on,
    // because a later cell with fewer members or children may still fit.
    groups.push_back(top.cell);
    ++by_budget;
  }
  return by_budget;
}

}  // namespace orbel::render
