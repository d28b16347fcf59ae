#pragma once
// The `layout-quality` command: measures a stored layout of a bundle (the
// active slot or --layout) with the metrics --metrics names and, with
// --partition, the silhouette of that grouping, and prints one JSON report
// (keys in byte order at every level); --out also saves the text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/records.hpp"
#include "cli/run.hpp"

namespace orbel::cli {

struct MetricSelection {
  bool np = false;
  bool global = false;
  bool trust = false;
  bool leaves = false;
  bool silhouette = false;            // named; it runs exactly when --partition is given
  std::vector<std::string> unknown;  // pieces that name no metric, in order
  bool operator==(MetricSelection const&) const = default;
};

// Split at every comma, each piece trimmed of white space and compared with
// the metric names exactly; empty pieces are passed over.
MetricSelection parse_metric_list(std::string_view text);

// The trust metric's horizon: the graph and layout rankings are cut after
// this many nodes.
inline constexpr std::uint64_t kTrustHorizon = 1000;
// The smallest k at which the trust normaliser's divisor 2H - 3k - 1 is no
// longer positive; --k is refused from there when trust runs.
inline constexpr std::uint64_t kTrustMaxK = (2 * kTrustHorizon + 1) / 3;
static_assert(kTrustMaxK == 667);

CommandOutcome layout_quality_command(LayoutQuality const& args, CommandContext const& context);

}  // namespace orbel::cli
