// Event detection counts shared members per (earlier, later) community pair
// in a hash map; sides and lists are sorted afterwards, so the map's order
// never reaches the output.

#include "analysis/temporal_events.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "analysis/community_helpers.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"

namespace orbel::analysis {

namespace {

// Matches the tracked communities of two neighbouring slices, names what happened to them, and
// scores each event by repeating the clustering on random subsets of the edges. In
// bootstrap_significance each replicate walks the slices in order through run_replicate, which
// hands the labels of every slice and its predecessor to a callback. There reproduced_events runs
// detect_events on the replicate's labels and compares the outcome with the run's events of that
// pair. Replicates write only their own flags and status, and the flags become shares once all
// have finished.
constexpr std::uint64_t kReplicateSalt = 0xB007;

// Both halves must fit in 32 bits, as a larger `b` would spill into `a`. Readers recover `a` by
// shifting and `b` by narrowing.
std::uint64_t pair_key(std::uint64_t a, std::uint64_t b) { return a << 32 | b; }

// Label -> the events holding it in one side, as compressed rows indexed by
// label: the replicate scan looks up every node's label, and the labels of
// slice Leiden runs are community numbers below the node count, so a dense
// table (sized by the largest label in an event) beats a hash map.
class LabelLists {
 public:
  // Entries (2,0), (0,1), (2,1) as (label, event) give offsets {0, 1, 1, 3} and ids {1, 0, 1}:
  // label 0 is in event 1, label 1 in none, label 2 in events 0 and 1.
  explicit LabelLists(std::vector<std::pair<std::uint32_t, std::uint32_t>> entries) {
    std::uint64_t top = 0;
    for (auto [label, id] : entries) top = std::max<std::uint64_t>(top, std::uint64_t{label} + 1);
    offsets_.assign(top + 1, 0);
    // The ids are appended in this order below, so they must be grouped by label for the offsets
    // to fit them.
    std::sort(entries.begin(), entries.end());
    for (auto [label, id] : entries) ++offsets_[label + 1];
    for (std::uint64_t l = 0; l < top; ++l) offsets_[l + 1] += offsets_[l];
    for (auto [label, id] : entries) ids_.push_back(id);
  }
  std::span<const std::uint32_t> of(std::uint32_t label) const {
    // Labels beyond the table have no events. Widening before the addition keeps the largest
    // 32-bit label from wrapping to 0 and passing the test.
    if (std::uint64_t{label} + 1 >= offsets_.size()) return {};
    return std::span<const std::uint32_t>(ids_).subspan(offsets_[label], offsets_[label + 1] - offsets_[label]);
  }

 private:
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint32_t> ids_;
};

}  // namespace

std::string_view event_kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::Birth: return "birth";
    case EventKind::Death: return "death";
    case EventKind::Merge: return "merge";
    case EventKind::Split: return "split";
    case EventKind::Expansion: return "expansion";
    case EventKind::Contraction: return "contraction";
    case EventKind::Continuation: break;
  }
  return {};
}

// Doubling the shared count avoids rounding a half. For sizes 5 and 9, three shared members match
// (6 >= 5) and two do not (4 < 5).
bool overlap_match(std::uint64_t shared, std::uint64_t earlier_size, std::uint64_t later_size) {
  return 2 * shared >= std::min(earlier_size, later_size);
}

// Links communities that match, then classifies each by its number of links. A community can
// appear in two events: one that splits into two parts, one of which also absorbs another
// community, is in both a split and a merge.
std::vector<TemporalEvent> detect_events(std::span<const std::uint32_t> earlier, std::span<const std::uint32_t> later,
                                         std::uint64_t slice, std::uint64_t min_size) {
  auto const E = tracked_communities(earlier, min_size);
  auto const L = tracked_communities(later, min_size);
  std::vector<TemporalEvent> out;
  // With only one side empty the code goes on, and yields only births or only deaths.
  if (E.size() == 0 && L.size() == 0) return out;

  // Keyed by positions in E and L rather than by labels, so the counts can index the link lists
  // directly.
  std::unordered_map<std::uint64_t, std::uint64_t> shared;
  std::size_t const n = std::min(earlier.size(), later.size());
  for (std::size_t v = 0; v < n; ++v) {
    if (earlier[v] == kNoCommunity || later[v] == kNoCommunity) continue;
    auto const p = E.find(earlier[v]);
    if (!p) continue;
    auto const q = L.find(later[v]);
    if (q) ++shared[pair_key(*p, *q)];
  }
  std::vector<std::vector<std::uint32_t>> successors(E.size()), sources(L.size());
  for (auto const& [key, count] : shared) {
    auto const p = static_cast<std::uint32_t>(key >> 32), q = static_cast<std::uint32_t>(key);
    // Sizes are those of the whole communities, including members that are unassigned or untracked
    // in the other slice.
    if (!overlap_match(count, E.member_count(p), L.member_count(q))) continue;
    successors[p].push_back(q);
    sources[q].push_back(p);
  }
  // Positions ascend with labels, so sorted positions give sorted labels.
  auto labels_of = [](std::vector<std::uint32_t>& positions, TrackedCommunities const& t) {
    std::sort(positions.begin(), positions.end());
    std::vector<std::uint32_t> labels;
    labels.reserve(positions.size());
    for (auto p : positions) labels.push_back(t.labels[p]);
    return labels;
  };
  // Significance starts at 1.0 and keeps that value unless bootstrap_significance replaces it.
  auto event = [&](EventKind kind, std::vector<std::uint32_t> from, std::vector<std::uint32_t> to) {
    out.push_back(TemporalEvent{std::move(from), std::move(to), slice, 1.0, kind});
  };
  // A community with exactly one successor gets no event here; the loop over the later side
  // decides whether it merged, grew, shrank or continued.
  for (std::size_t p = 0; p < E.size(); ++p) {
    if (successors[p].empty()) event(EventKind::Death, {E.labels[p]}, {});
    else if (successors[p].size() >= 2) event(EventKind::Split, {E.labels[p]}, labels_of(successors[p], L));
  }
  for (std::size_t q = 0; q < L.size(); ++q) {
    auto& src = sources[q];
    if (src.empty()) {
      event(EventKind::Birth, {}, {L.labels[q]});
    } else if (src.size() >= 2) {
      event(EventKind::Merge, labels_of(src, E), {L.labels[q]});
    } else if (successors[src[0]].size() == 1) {
      double const x = static_cast<double>(E.member_count(src[0]));
      double const y = static_cast<double>(L.member_count(q));
      // Both bounds are strict. From 50 members, 61 is an expansion, 39 a contraction and 45 a
      // continuation.
      EventKind const kind = y > 1.2 * x   ? EventKind::Expansion
                             : y < 0.8 * x ? EventKind::Contraction
                                           : EventKind::Continuation;
      event(kind, {E.labels[src[0]]}, {L.labels[q]});
    }
  }
  return out;
}

double clamp_keep(double keep) { return std::min(std::max(keep, 0.5), 0.99); }

// The salt goes in before the replicate number, so the subsampling seeds do not derive from the
// same plain seed that slice_leiden adds slice numbers to.
std::uint64_t replicate_seed(std::uint64_t seed, std::uint64_t r) { return core::item_seed(seed ^ kReplicateSalt, r); }

// Labels of the run and of the replicate are numbered independently, so events are compared
// through the nodes they hold, never by label. All `events` must belong to one slice pair.
std::vector<bool> reproduced_events(std::span<const TemporalEvent> events, std::span<const std::uint32_t> run_before,
                                    std::span<const std::uint32_t> run_after, std::span<const std::uint32_t> rep_before,
                                    std::span<const std::uint32_t> rep_after, std::uint64_t min_size) {
  std::vector<bool> out(events.size(), false);
  if (events.empty()) return out;
  std::uint64_t const slice = events.front().slice;
  auto const rep = detect_events(rep_before, rep_after, slice, min_size);
  if (rep.empty()) return out;

  // label -> the events (run side) or replicate events holding it in from / to.
  auto lists = [&](std::span<const TemporalEvent> list, bool from) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::uint32_t i = 0; i < list.size(); ++i)
      for (auto l : from ? list[i].from : list[i].to) entries.emplace_back(l, i);
    return LabelLists(std::move(entries));
  };
  // Four separate indexes, because a label means something different in each slice and in each
  // clustering.
  auto const run_from = lists(events, true), run_to = lists(events, false);
  auto const rep_from = lists(rep, true), rep_to = lists(rep, false);
  // Members of each event found on its earlier and later side, counted by the scans below; 0 marks
  // an empty side.
  std::vector<std::uint64_t> size_a(events.size(), 0), size_b(events.size(), 0);
  std::unordered_map<std::uint64_t, std::uint64_t> hits_a, hits_b;  // (event, replicate event) -> members
  auto scan = [&](std::span<const std::uint32_t> run, std::span<const std::uint32_t> reps, LabelLists const& run_index,
                  LabelLists const& rep_index, std::vector<std::uint64_t>& sizes,
                  std::unordered_map<std::uint64_t, std::uint64_t>& hits) {
    std::size_t const n = std::min(run.size(), reps.size());
    for (std::size_t v = 0; v < n; ++v) {
      auto const mine = run_index.of(run[v]);
      if (mine.empty()) continue;
      // Counted before looking at the replicate, so members that its events do not hold still
      // weigh against a match.
      for (auto i : mine) ++sizes[i];
      // Pairs of different kinds can never agree, so they are not stored, which keeps the maps
      // small.
      for (auto g : rep_index.of(reps[v]))
        for (auto i : mine)
          if (rep[g].kind == events[i].kind) ++hits[pair_key(i, g)];
    }
  };
  // Both scans must finish before any check, since a check reads the sizes and hits of both sides.
  scan(run_before, rep_before, run_from, rep_from, size_a, hits_a);
  scan(run_after, rep_after, run_to, rep_to, size_b, hits_b);

  // An event side of 5 members needs 3 of them in the replicate event.
  auto half = [](std::uint64_t hit, std::uint64_t size) { return size == 0 || 2 * hit >= size; };
  auto count_of = [](std::unordered_map<std::uint64_t, std::uint64_t> const& hits, std::uint64_t key) {
    auto it = hits.find(key);
    return it == hits.end() ? std::uint64_t{0} : it->second;
  };
  // A replicate event that reproduces an event shares members with it on
  // every non-empty side, so it is among the hits of the event's first
  // non-empty side.
  auto check = [&](std::uint64_t key) {
    auto const i = static_cast<std::uint32_t>(key >> 32);
    // Both sides must agree for the same replicate event; a pair missing from a map counts as 0
    // hits. Setting the flag twice changes nothing, so map order is irrelevant.
    if (half(count_of(hits_a, key), size_a[i]) && half(count_of(hits_b, key), size_b[i])) out[i] = true;
  };
  for (auto const& entry : hits_a)
    if (size_a[entry.first >> 32] != 0) check(entry.first);
  // Events with an empty earlier side, the births, never occur in hits_a, so their candidates come
  // from the later side.
  for (auto const& entry : hits_b)
    if (size_a[entry.first >> 32] == 0) check(entry.first);
  return out;
}

namespace {

// One replicate, slice by slice; `on_slice(s, previous, current)` sees the
// labels of every slice as they are made (previous is empty for slice 0).
template <class OnSlice>
core::Status run_replicate(GraphArrays const& graph, std::span<const std::vector<std::uint32_t>> slice_edges,
                           std::uint64_t r, BootstrapSettings const& settings, core::CancelFlag const* cancel,
                           OnSlice&& on_slice) {
  // One generator runs through all slices, so the sample of a slice depends on every draw before
  // it. Skipping a slice or reordering its edges would change all later samples.
  core::Xoshiro256 rng(replicate_seed(settings.leiden.seed, r));
  std::vector<std::uint32_t> previous, current, sample;
  for (std::uint64_t s = 0; s < slice_edges.size(); ++s) {
    if (auto st = core::check_cancelled(cancel); !st) return st;
    sample.clear();
    // Takes one draw per edge, kept or not, and keeps the order of the slice's edges.
    for (auto e : slice_edges[s])
      if (settings.keep > rng.unit()) sample.push_back(e);
    std::optional<std::span<const std::uint32_t>> prev;
    // A warm start continues from the replicate's own previous labels, not from those of the run.
    if (s > 0) prev = std::span<const std::uint32_t>(previous);
    auto labels = slice_leiden(graph, sample, s, settings.leiden, prev, cancel);
    if (!labels) return std::unexpected(labels.error());
    current = std::move(*labels);
    // The spans are valid only during the call, because the swap and the next slice reuse both
    // buffers.
    on_slice(s, std::span<const std::uint32_t>(previous), std::span<const std::uint32_t>(current));
    previous.swap(current);
  }
  return {};
}

}  // namespace

// Runs the same code with the same seed as replicate r in bootstrap_significance, so both see
// identical labels.
core::Result<std::vector<std::vector<std::uint32_t>>> bootstrap_replicate(
    GraphArrays const& graph, std::span<const std::vector<std::uint32_t>> slice_edges, std::uint64_t r,
    BootstrapSettings const& settings, core::CancelFlag const* cancel) {
  std::vector<std::vector<std::uint32_t>> all;
  auto st = run_replicate(graph, slice_edges, r, settings, cancel,
                          [&](std::uint64_t, std::span<const std::uint32_t>, std::span<const std::uint32_t> labels) {
                            // Copies the labels, as the span dies with the callback.
                            all.emplace_back(labels.begin(), labels.end());
                          });
  if (!st) return std::unexpected(st.error());
  return all;
}

// `events` must be ordered by slice, each slice number below slice_edges.size(), and `run_labels`
// needs one entry per slice. On an error the significances are left untouched.
core::Status bootstrap_significance(GraphArrays const& graph, std::span<const std::vector<std::uint32_t>> slice_edges,
                                    std::span<const std::vector<std::uint32_t>> run_labels,
                                    std::vector<TemporalEvent>& events, BootstrapSettings const& settings,
                                    core::CancelFlag const* cancel) {
  std::uint64_t const B = settings.replicates;
  // Without replicates the significances stay as they are, and the division by B below is never
  // reached.
  if (B == 0) return {};
  // Events of one slice pair are contiguous in the run's list.
  std::vector<std::size_t> first(slice_edges.size() + 1, events.size());
  // Going backwards lets the lowest index of each slice win.
  for (std::size_t i = events.size(); i-- > 0;) first[events[i].slice] = i;
  // Slices without events take the start of the next one and get an empty range. With 4 slices and
  // events in slices {1, 1, 3}, `first` becomes {0, 0, 2, 2, 3}, so slice 2 covers nothing.
  for (std::size_t s = slice_edges.size(); s-- > 0;) first[s] = std::min(first[s], first[s + 1]);

  // One bit vector per replicate rather than a shared one: vector<bool> packs its bits, so threads
  // setting neighbouring flags would race.
  std::vector<std::vector<bool>> reproduced(B);
  std::vector<core::Status> status(B);
  core::PrivatePool pool(std::max<std::size_t>(settings.threads, 1));
  pool.run([&] {
    core::parallel_for(0, B, 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t r = lo; r < hi; ++r) {
        auto& mine = reproduced[r];
        // Sized before the run, so that the final count can index every event; flags stay false
        // unless a slice sets them.
        mine.assign(events.size(), false);
        // Kept per replicate instead of stopping the loop, so the error returned does not depend
        // on which thread failed first.
        status[r] = run_replicate(
            graph, slice_edges, r, settings, cancel,
            [&](std::uint64_t s, std::span<const std::uint32_t> before, std::span<const std::uint32_t> after) {
              // Slice 0 has no predecessor and so no events to reproduce.
              if (s == 0) return;
              std::span<const TemporalEvent> const pair(events.data() + first[s], first[s + 1] - first[s]);
              auto const hit = reproduced_events(pair, run_labels[s - 1], run_labels[s], before, after,
                                                 settings.min_size);
              // `hit` is indexed within the slice pair; adding first[s] maps it back to the full
              // event list.
              for (std::size_t i = 0; i < hit.size(); ++i) mine[first[s] + i] = hit[i];
            });
      }
    });
  });
  for (auto const& st : status)
    if (!st) return st;
  // An event reproduced by 17 of 20 replicates gets 0.85.
  for (std::size_t i = 0; i < events.size(); ++i) {
    std::uint64_t count = 0;
    for (auto const& mine : reproduced) count += mine[i] ? 1 : 0;
    events[i].significance = static_cast<double>(count) / static_cast<double>(B);
  }
  return {};
}

}  // namespace orbel::analysis
