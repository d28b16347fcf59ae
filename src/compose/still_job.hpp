#pragma once
// The still render job: one moment of a composition, rendered in tiles and
// streamed band by band into a PNG under a hidden temporary name beside the
// output, renamed into place when complete, with the render report
// (<stem>.render.json) written beside it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/error.hpp"
#include "compose/fingerprints.hpp"
#include "compose/frame_renderer.hpp"
#include "core/budget.hpp"
#include "core/json/record.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::compose {

struct RenderReport {
  std::filesystem::path output;  // as the caller passed it
  // store::file_checksum of the picture as written; none for an output
  // written in place, which has no report.
  std::optional<std::string> output_xxh3_64;
  viewmodel::Composition composition;
  double time = 0;  // seconds; null in the file when not finite
  std::array<std::uint32_t, 2> size{};
  std::uint32_t supersample = 1;
  std::optional<std::uint64_t> sampled;  // the edge stride, when edges were sampled
  std::uint64_t edges_drawn = 0;
  std::uint64_t nodes_drawn = 0;
  std::uint64_t edges_in_scope = 0;
  std::uint64_t nodes_in_scope = 0;
  std::uint32_t tiles = 0;
  double render_ms = 0;
  Fingerprints fingerprints;
  std::vector<std::string> notes;
  RendererInfo renderer;
  std::uint64_t created = 0;  // seconds since the Unix epoch
};

// The output with its extension replaced by "render.json", or ".render.json"
// appended when the file name has none (a name that starts with its only
// dot has none): still.png → still.render.json, out → out.render.json;
// a final separator is ignored (film/ → film.render.json).
std::filesystem::path render_report_path(std::filesystem::path const& output);

// Whole seconds since the Unix epoch now; 0 before it.
std::uint64_t unix_seconds_now();

// Creates `path` for writing after removing a stale file of that name: never
// through a link planted there, never over a file created in between. The
// descriptor, or the system error.
std::expected<int, core::SystemError> create_fresh_file(std::filesystem::path const& path);

// Renders the composition at `time`. The band buffer is reserved from
// `budget` as "render band" before anything is created. Errors: Format
// "animation: {}"; Io naming the output for the temporary file, the rename
// and the report; Format with the encoder's text; the renderer's errors
// unchanged. A failure before the rename removes the temporary file.
Result<RenderReport> render_still_job(FrameRenderer& renderer, PreparedScene const& scene,
                                      viewmodel::Composition composition, RenderSettings const& settings,
                                      std::filesystem::path const& output, double time, RenderHooks const& hooks,
                                      core::MemoryBudget const& budget =
                                          core::MemoryBudget(core::default_memory_limit_bytes()));

// Writes a report's text durably at `report_path`; a failure is Io naming
// `named` (the still names its picture, the film its report).
Status write_render_report(std::filesystem::path const& report_path, std::filesystem::path const& named,
                           std::string_view text);

// The report's text: declared key order, pretty, no final line break.
json::Result<std::string> render_report_json(RenderReport const& report);

}  // namespace orbel::compose

namespace orbel::json {

template <>
struct Describe<compose::RenderReport> {
  using R = compose::RenderReport;
  static constexpr auto record = json::record<R>(
      "RenderReport", json::field("output", &R::output), json::field("output_xxh3_64", &R::output_xxh3_64),
      json::field("composition", &R::composition),
      json::field("time", &R::time), json::field("size", &R::size), json::field("supersample", &R::supersample),
      json::field("sampled", &R::sampled), json::field("edges_drawn", &R::edges_drawn),
      json::field("nodes_drawn", &R::nodes_drawn), json::field("edges_in_scope", &R::edges_in_scope),
      json::field("nodes_in_scope", &R::nodes_in_scope), json::field("tiles", &R::tiles),
      json::field("render_ms", &R::render_ms), json::field("fingerprints", &R::fingerprints),
      json::field("notes", &R::notes), json::field("renderer", &R::renderer), json::field("created", &R::created));
};

}  // namespace orbel::json
