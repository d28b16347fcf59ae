#pragma once
// orbel-graph compose: finds or builds a composition, applies the option
// overrides, saves it into the bundle's renders folder and renders it on the
// GPU as a still PNG with its report, or as a resumable folder of PNG
// frames. Everything it prints goes to standard error.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "cli/command_error.hpp"
#include "cli/headless/drawn_counts.hpp"
#include "cli/records.hpp"
#include "cli/run.hpp"
#include "compose/still_job.hpp"
#include "compose/video_job.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::cli {

struct ComposeTarget {
  // None: a still.
  std::optional<viewmodel::VideoFormat> film;
  bool operator==(ComposeTarget const&) const = default;
};

// Decides the target from --out and --format alone.
std::expected<ComposeTarget, CommandError> check_compose_output(Compose const& args);

// "WxH" split at the first lower-case "x", each side a positive finite f32.
std::expected<std::array<float, 2>, CommandError> parse_canvas(std::string_view text);

struct FittedCamera {
  std::array<double, 2> center{};
  double zoom = 1.0;
};

// The camera that shows every finite position with 8% to spare on a canvas;
// extents below 0.001 count as 0.001.
FittedCamera fit_layout_camera(std::span<const std::array<float, 2>> positions, std::array<float, 2> canvas);

// "0:00", "1:15", "1:02:05": rounded seconds; negative or NaN counts as 0.
std::string format_elapsed(double seconds);

// "\rrendering {:>3}%" whenever the tens digit of the percentage changes.
class PercentPrinter {
 public:
  explicit PercentPrinter(std::ostream& err) : err_(err) {}
  void operator()(float fraction);

 private:
  std::ostream& err_;
  std::int64_t last_ = -1;
};

// "\rframe {:>5} of {}{}   " when the frame shown changes; the finishing line at
// every final report.
class FramePrinter {
 public:
  explicit FramePrinter(std::ostream& err) : err_(err) {}
  void operator()(compose::FrameProgress const& progress);

 private:
  std::ostream& err_;
  std::optional<std::uint64_t> last_;
};

// The summary lines, `seconds` since the render began; a still's counts the
// graph's nodes and edges, and its scope where that holds fewer.
std::string still_summary(std::string_view out, compose::RenderReport const& report, headless::GraphCounts graph,
                          double seconds);
std::string film_summary(std::string_view out, compose::VideoReport const& report, double seconds);
std::string resume_line(std::uint64_t reusable, std::uint64_t total);

// The film branch: resume note, the frames job with the frame printer, the
// summary.
CommandOutcome run_compose_film(compose::FrameRenderer& renderer, compose::PreparedScene const& scene,
                                viewmodel::Composition const& composition, compose::RenderSettings const& settings,
                                std::filesystem::path const& out, std::chrono::steady_clock::time_point start,
                                std::ostream& err);

CommandOutcome run_compose(Compose const& args, CommandContext const& context);

}  // namespace orbel::cli
