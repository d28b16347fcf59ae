#include "app/jobs/dataset_jobs.hpp"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "app/kit/numbers.hpp"
#include "render/edge_aggregate.hpp"
#include "store/dataset.hpp"
#include "store/failure_words.hpp"
#include "store/manifest.hpp"

namespace orbel::app {
namespace {

// The committed bundle's name; the folder's name when its manifest cannot
// be read (the pipeline has just written it, so this is a fallback only).
std::string committed_name(std::filesystem::path const& bundle) {
  std::ifstream in(bundle / "manifest.json", std::ios::binary);
  std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in || in.eof())
    if (auto manifest = store::read_manifest_json(text)) return manifest->name;
  return bundle.filename().string();
}

}  // namespace

core::Result<std::optional<JobMsg>> open_dataset_body(JobContext const& context, std::filesystem::path const& path,
                                                      std::shared_ptr<MapDrawnLatch> drawn) {
  core::set_progress_stage(context.handle.progress, fmt::format("open {}", path.string()));
  // The structural check every traversal waits for runs here, before the
  // window takes the dataset: a topology that does not agree with itself (a
  // flipped bit in an endpoint array) is a damaged bundle the open refuses,
  // not a map whose positions never finish loading.
  auto opened = store::open_dataset(path);
  if (opened)
    if (auto checked = (*opened)->check_structure(); !checked) opened = std::unexpected(std::move(checked).error());
  if (!opened) {
    // The refusal stays on the welcome screen; the failure is the job's.
    std::string text = store::bundle_open_words(path, opened.error());
    context.sender.send(msg::DatasetOpened{nullptr, text, nullptr});
    return std::unexpected(core::CoreError::message(std::move(text)));
  }
  if (!drawn) return std::optional<JobMsg>(msg::DatasetOpened{std::move(*opened), {}, nullptr});
  // The stage first: the window may show the job before this thread runs on.
  core::set_progress_stage(context.handle.progress, "draw the map");
  context.sender.send(msg::DatasetOpened{std::move(*opened), {}, drawn});
  if (!drawn->wait(context.handle.cancel.get())) return std::unexpected(core::CoreError::cancelled());
  return std::optional<JobMsg>();
}

core::Result<std::optional<JobMsg>> import_body(JobContext const& context, ImportRequest const& request) {
  import::ImportOptions options = import::default_import_options();
  options.progress = context.handle.progress;
  options.cancel = context.handle.cancel;
  options.replace = request.replace;
  options.directed = request.direction;
  options.edge_delimiter = request.edge_delimiter;
  options.edge_header = request.edge_header;
  options.roles = request.roles;
  auto report = import::run_import_pipeline(request.source, request.destination, options);
  if (!report) {
    if (report.error().is(core::CoreError::Kind::Cancelled)) return std::unexpected(report.error());
    // A rejected import is an answer for the import dialog, not a failed job.
    return std::optional<JobMsg>(msg::ImportRejected{store::failure_words(report.error())});
  }
  auto outcome = std::make_shared<ImportOutcome>();
  outcome->name = committed_name(report->dataset);
  outcome->report = std::move(*report);
  return std::optional<JobMsg>(msg::Imported{std::move(outcome)});
}

core::Result<std::optional<JobMsg>> aggregate_edges_body(JobContext const& context, Epoch epoch,
                                                         render::Scene const& scene,
                                                         render::DisplayMasks const* masks, std::uint8_t depth) {
  core::set_progress_stage(context.handle.progress, fmt::format("exact directed counts at depth {}", depth));
  // Reached later through the scene's cache only.
  (void)render::cached_edge_aggregate(scene, depth, masks);
  return std::optional<JobMsg>(msg::EdgeAggregatesReady{epoch});
}

core::JobHandle start_open_dataset_job(JobList& list, std::filesystem::path path,
                                       std::shared_ptr<MapDrawnLatch> drawn) {
  return start_job(list, "open dataset", [path = std::move(path), drawn = std::move(drawn)](JobContext const& context) {
    return open_dataset_body(context, path, drawn);
  });
}

core::JobHandle start_import_job(JobList& list, ImportRequest request) {
  auto shared = std::make_shared<ImportRequest const>(std::move(request));
  return start_job(list, "import", [shared](JobContext const& context) { return import_body(context, *shared); });
}

core::JobHandle start_aggregate_edges_job(JobList& list, Epoch epoch, std::shared_ptr<render::Scene const> scene,
                                          std::shared_ptr<render::DisplayMasks const> masks, std::uint8_t depth) {
  return start_job(list, "aggregate edges", [epoch, scene = std::move(scene), masks = std::move(masks),
                                             depth](JobContext const& context) {
    return aggregate_edges_body(context, epoch, *scene, masks.get(), depth);
  });
}

}  // namespace orbel::app
