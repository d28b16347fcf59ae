// Body of `layout-quality`. The bundle is opened read-only (no writer lock);
// each metric's block carries the wall seconds of computing it, and every
// block is built before anything is printed, so a failure prints nothing.

#include "cli/layout_quality_command.hpp"

#include <array>
#include <chrono>
#include <expected>
#include <ostream>

#include <fmt/format.h>

#include "analysis/graph_arrays.hpp"
#include "analysis/node_groups.hpp"
#include "cli/bundle_checks.hpp"
#include "cli/layout_commands.hpp"
#include "cli/quality_sections.hpp"
#include "cli/save_report.hpp"
#include "cli/values.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "core/json/json.hpp"
#include "layout/quality/global_agreement.hpp"
#include "layout/quality/leaves.hpp"
#include "layout/quality/neighbourhood.hpp"
#include "layout/quality/silhouette.hpp"
#include "layout/quality/trust.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::cli {

namespace {

using Block = std::expected<json::Object, CommandError>;

// Fixed here; the command line sets just the number of pivots this is handed over with.
constexpr std::uint64_t kPairsPerPivot = 200;
// Upper bound on the trust sample: `--sample 5000` runs with 2000, `--sample 500` stays at 500.
constexpr std::uint64_t kTrustSampleCap = 2000;
// Lower bound on the leaf sample, the opposite of the trust cap: `--sample 500` runs with 10000,
// `--sample 20000` stays as given.
constexpr std::uint64_t kLeafSampleFloor = 10000;
constexpr float kLeafRadiusFactor = 0.25f;
// Independent of `--sample`; the silhouette uses this size whatever the user asks for.
constexpr std::uint64_t kSilhouetteSample = 3000;

// Runs `build` and sets the block's "seconds" to its wall time.
template <class F>
Block timed(F&& build) {
  // The steady clock is monotonic, so a change of the system time during a long metric cannot
  // distort the seconds.
  auto const started = std::chrono::steady_clock::now();
  Block block = build();
  // A failed build holds no object to add the key to, so its error passes through unchanged.
  if (block)
    json_map_insert_f64(*block, "seconds",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return block;
}

// Lets the metric lambdas, which return CommandError, take results carrying the core error type.
// The value is moved out, so large results are not copied.
template <class T>
std::expected<T, CommandError> or_command_error(core::Result<T> r) {
  if (!r) return std::unexpected(error_from_typed(std::move(r).error()));
  return std::move(*r);
}

}  // namespace

// Each name sets a flag, so repeats and order make no difference: "np, foo,,np" gives np = true
// and unknown = {"foo"}. Unknown pieces are copied into strings because `text` is just a view.
MetricSelection parse_metric_list(std::string_view text) {
  MetricSelection s;
  for (std::size_t start = 0;;) {
    std::size_t const comma = text.find(',', start);
    // Without a further comma the count is npos, which takes the rest of the text.
    std::string_view const piece =
        trim_unicode_white_space(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (piece == "np") s.np = true;
    else if (piece == "global") s.global = true;
    else if (piece == "trust") s.trust = true;
    else if (piece == "leaves") s.leaves = true;
    else if (piece == "silhouette") s.silhouette = true;
    else if (!piece.empty()) s.unknown.emplace_back(piece);
    // Tested after the piece is handled, so the last piece counts too, and a text without commas
    // makes one pass.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return s;
}

CommandOutcome layout_quality_command(LayoutQuality const& args, CommandContext const& context) {
  MetricSelection const selected = parse_metric_list(args.metrics);
  // A metric that would not run is refused rather than left out of a report
  // that looks complete.
  if (!selected.unknown.empty())
    return std::unexpected(error_from_format("unknown metric `{}` (known: np, global, trust, leaves, silhouette)",
                                             selected.unknown.front()));
  // The reverse is allowed: --partition without the name `silhouette` still produces that block.
  if (selected.silhouette && !args.partition)
    return std::unexpected(error_from_static_msg(
        "the silhouette needs a partition: give --partition (a stored result such as `leiden`, or a categorical "
        "node property)"));
  // With the horizon at 1000, k = 666 leaves a divisor of 2000 - 1998 - 1 = 1, while k = 667 gives
  // -2. The check applies just when trust was asked for and comes before the bundle is opened.
  if (selected.trust && args.k >= kTrustMaxK)
    return std::unexpected(error_from_typed(core::CoreError::validation(
        fmt::format("--k {} is too large for trustworthiness: it must be below {}", args.k, kTrustMaxK))));

  // `dataset` is a reference reached through `opened`, so `opened` has to stay in scope until the
  // report is done.
  auto opened = open_bundle(args.dataset);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;
  // Two layers: the outer one carries an error of the lookup, the inner optional is empty when no
  // layout is named or active.
  auto chosen = layout_to_read(dataset, args.layout, args.dataset);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  std::optional<std::string> const slot = std::move(*chosen);
  if (!slot) return std::unexpected(error_from_static_msg(kNoLayoutMessage));
  auto loaded = store::load_layout_slot(dataset, *slot);
  if (!loaded) return std::unexpected(error_from_typed(std::move(loaded).error()));
  // The metrics index the topology without per-element checks.
  if (auto s = dataset.check_structure(); !s) return std::unexpected(error_from_typed(s.error()));
  // A partition that is not there fails before the metrics take their time.
  if (args.partition)
    if (auto result = group_source_result(dataset, *args.partition))
      if (auto missing = missing_result(dataset, *result)) return std::unexpected(std::move(*missing));
  analysis::GraphArrays const graph = analysis::graph_arrays(dataset);
  // `positions` and `meta` look into `loaded`, which must therefore not be moved from or
  // reassigned while metrics run.
  std::span<layout::Point const> const positions = loaded->positions;
  store::LayoutMeta const& meta = loaded->meta;

  // One budget serves the np, global, trust and leaves metrics.
  core::MemoryBudget const budget(core::default_memory_limit_bytes());
  // A fresh handle that nothing raises: the command has no canceller.
  core::JobHandle const job = core::new_job_handle("layout-quality");

  json::Object report;
  report.set("dataset_id", json::Value(dataset.manifest().dataset_id));
  report.set("layout", json::Value(*slot));
  report.set("algorithm", json::Value(algorithm_display_name(meta.algorithm_id)));
  report.set("stochastic", json::Value(meta.stochastic));
  json_map_insert_f64(report, "layout_seconds", meta.wall_seconds);

  // Moves a finished block into the report, or hands its error back so that the caller can return
  // it at once. Every metric below takes the same path: the lambda computes, `timed` adds the
  // seconds, this stores the block under its key.
  auto store_block = [&](std::string key, Block block) -> CommandOutcome {
    if (!block) return std::unexpected(std::move(block).error());
    report.set(std::move(key), json::Value(std::move(*block)));
    return {};
  };

  if (selected.np) {
    CommandOutcome stored = store_block("quality", timed([&]() -> Block {
      std::array<std::uint32_t, 2> const radii{1, 2};
      auto r = or_command_error(layout::measure_layout_quality(graph, positions, radii, args.sample, args.seed,
                                                               args.cap, job.cancel.get(), budget));
      if (!r) return std::unexpected(std::move(r).error());
      return quality_report_to_json(*r);
    }));
    if (!stored) return stored;
  }
  if (selected.global) {
    CommandOutcome stored = store_block("global", timed([&]() -> Block {
      auto r = or_command_error(layout::global_distance_agreement(graph, positions, args.pivots, kPairsPerPivot,
                                                                  args.seed, job.cancel.get(), budget));
      if (!r) return std::unexpected(std::move(r).error());
      return global_section_json({r->pairs, r->spearman, r->normalized_stress});
    }));
    if (!stored) return stored;
  }
  if (selected.trust) {
    CommandOutcome stored = store_block("trust", timed([&]() -> Block {
      auto r = or_command_error(layout::trust_and_continuity(graph, positions, args.k,
                                                             std::min<std::uint64_t>(args.sample, kTrustSampleCap),
                                                             kTrustHorizon, args.seed, budget));
      if (!r) return std::unexpected(std::move(r).error());
      return trust_section_json({r->k, r->sample, r->trustworthiness, r->continuity});
    }));
    if (!stored) return stored;
  }
  if (selected.leaves) {
    CommandOutcome stored = store_block("leaves", timed([&]() -> Block {
      auto r = or_command_error(layout::leaf_quality(graph, positions,
                                                     std::max<std::uint64_t>(args.sample, kLeafSampleFloor),
                                                     args.seed, kLeafRadiusFactor, budget));
      if (!r) return std::unexpected(std::move(r).error());
      return leaves_section_json({r->leaves, r->occlusion, r->radius, r->reach_median, r->reach_p90});
    }));
    if (!stored) return stored;
  }
  // Tests the partition rather than the `silhouette` flag. The check at the top already refused
  // the name without a partition, so this one condition covers both ways of asking.
  if (args.partition) {
    CommandOutcome stored = store_block("silhouette", timed([&]() -> Block {
      // Resolving the groups happens inside the timed lambda, so the block's seconds include it as
      // well as the metric.
      auto groups = or_command_error(analysis::resolve_node_groups(dataset, *args.partition));
      if (!groups) return std::unexpected(std::move(groups).error());
      json::Object o;
      o.set("partition", json::Value(*args.partition));
      json_map_insert_f64(o, "mean", layout::mean_silhouette(positions, groups->group, kSilhouetteSample, args.seed));
      return o;
    }));
    if (!stored) return stored;
  }

  auto text = json::write_pretty(json::Value(std::move(report)));
  if (!text) return std::unexpected(error_from_other(std::move(text).error()));
  // Printing comes before saving, so when --out cannot be written the command returns an error
  // with the report already on the output.
  context.out << *text << "\n";
  context.out.flush();
  if (args.out) {
    if (auto saved = save_report(*text, *args.out); !saved) return std::unexpected(error_from_typed(saved.error()));
  }
  return {};
}

}  // namespace orbel::cli
