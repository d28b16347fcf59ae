#pragma once
// Following communities from one time slice to the next: births, deaths,
// merges, splits, expansions and contractions of the communities large enough
// to track, matched by shared members, and each event's significance as the
// share of edge-subsampled reruns of the slice Leiden that reproduce it.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "analysis/temporal_communities.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

enum class EventKind : std::uint8_t { Birth = 0, Death = 1, Merge = 2, Split = 3, Expansion = 4, Contraction = 5,
                                      Continuation = 6 };
// The events table's name; empty for a continuation, which is never shown.
std::string_view event_kind_name(EventKind kind);

struct TemporalEvent {
  std::vector<std::uint32_t> from;  // earlier slice's labels, ascending; empty for a birth
  std::vector<std::uint32_t> to;    // later slice's labels, ascending; empty for a death
  std::uint64_t slice = 0;          // the later slice
  double significance = 1.0;
  EventKind kind = EventKind::Continuation;
  bool operator==(TemporalEvent const&) const = default;
};

// Matched when at least half of the smaller community is shared.
bool overlap_match(std::uint64_t shared, std::uint64_t earlier_size, std::uint64_t later_size);

// Earlier-side events (deaths, splits) by ascending earlier label, then
// later-side ones (births, merges, expansions, contractions, continuations)
// by ascending later label.
std::vector<TemporalEvent> detect_events(std::span<const std::uint32_t> earlier, std::span<const std::uint32_t> later,
                                         std::uint64_t slice, std::uint64_t min_size);

struct BootstrapSettings {
  std::uint64_t replicates = 0;  // B
  double keep = 0.9;             // already clamped to [0.5, 0.99]
  std::uint64_t min_size = 20;
  SliceLeidenSettings leiden;
  std::size_t threads = 1;  // replicates run at once
};

// The clamp of the `keep` parameter: raised to 0.5, then lowered to 0.99.
double clamp_keep(double keep);

// The seed of replicate r's generator under the run's seed.
std::uint64_t replicate_seed(std::uint64_t seed, std::uint64_t r);

// Sets every event's significance to the share of the B replicates that
// reproduce it. Each replicate draws its subsample slice by slice, keeps only
// its previous and current slice labels and scores the events of each slice
// pair as it goes, so memory does not grow with B or the slice count. The
// replicates run in a private pool of `threads` threads; the outcome is the
// same for any thread count. Errors: cancelled, or a replicate's Leiden error
// (the first in replicate order).
core::Status bootstrap_significance(GraphArrays const& graph, std::span<const std::vector<std::uint32_t>> slice_edges,
                                    std::span<const std::vector<std::uint32_t>> run_labels,
                                    std::vector<TemporalEvent>& events, BootstrapSettings const& settings,
                                    core::CancelFlag const* cancel);

// The labels of every slice of replicate r (kept whole; for tests and
// checks of the streamed form).
core::Result<std::vector<std::vector<std::uint32_t>>> bootstrap_replicate(
    GraphArrays const& graph, std::span<const std::vector<std::uint32_t>> slice_edges, std::uint64_t r,
    BootstrapSettings const& settings, core::CancelFlag const* cancel);

// For the events `events` of one slice pair (s - 1, s): whether the
// replicate's labels of those slices reproduce each. A replicate reproduces
// an event when one of its own events of the pair has the same kind, holds
// at least half of the event's earlier members (run labels of s - 1 in
// `from`) in its `from` communities and at least half of its later members in
// its `to` communities (an empty side always agrees). One scan of the nodes.
std::vector<bool> reproduced_events(std::span<const TemporalEvent> events, std::span<const std::uint32_t> run_before,
                                    std::span<const std::uint32_t> run_after, std::span<const std::uint32_t> rep_before,
                                    std::span<const std::uint32_t> rep_after, std::uint64_t min_size);

}  // namespace orbel::analysis
