#pragma once
// The jobs on the road of every dataset: "open dataset" opens a bundle,
// "import" turns a graph source into a bundle, "aggregate edges" fills one
// depth of a scene's aggregated-edge cache. Each builds nothing else; what
// follows (layout, style, packet) is started by the UI thread when the
// result arrives.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/jobs/job_list.hpp"
#include "import/import_report.hpp"
#include "import/pipeline.hpp"
#include "render/filter.hpp"
#include "render/scene.hpp"

namespace orbel::app {

// The payload of `Imported`: the pipeline's report and the committed
// dataset's name (from its manifest; the folder's name when that cannot be
// read).
struct ImportOutcome {
  import::ImportReport report;
  std::string name;
};

struct ImportRequest {
  std::filesystem::path destination;
  import::ImportSource source;
  bool replace = false;
  // The pipeline's direction choice: 0 undirected, 1 directed, 2 as the
  // source says (a dropped file).
  std::uint8_t direction = import::kDirectedAsSourceSays;
  // An edge list's delimiter and header as the user set them (the pipeline's
  // hint bytes); detected when left as they are.
  std::uint8_t edge_delimiter = import::kDetectDelimiter;
  std::uint8_t edge_header = import::kHeaderDetect;
  // Roles declared instead of those the source suggests (an edge list's time).
  std::optional<store::EdgeRoles> roles;
};

// The bodies, run on a job thread (tests call them directly).
// With `drawn`, the open sends its dataset and then lasts until the latch is
// released (stage "draw the map"), or ends cancelled.
core::Result<std::optional<JobMsg>> open_dataset_body(JobContext const& context, std::filesystem::path const& path,
                                                      std::shared_ptr<MapDrawnLatch> drawn = nullptr);
core::Result<std::optional<JobMsg>> import_body(JobContext const& context, ImportRequest const& request);
core::Result<std::optional<JobMsg>> aggregate_edges_body(JobContext const& context, Epoch epoch,
                                                         render::Scene const& scene,
                                                         render::DisplayMasks const* masks, std::uint8_t depth);

core::JobHandle start_open_dataset_job(JobList& list, std::filesystem::path path,
                                       std::shared_ptr<MapDrawnLatch> drawn = nullptr);
core::JobHandle start_import_job(JobList& list, ImportRequest request);
core::JobHandle start_aggregate_edges_job(JobList& list, Epoch epoch, std::shared_ptr<render::Scene const> scene,
                                          std::shared_ptr<render::DisplayMasks const> masks, std::uint8_t depth);

}  // namespace orbel::app
