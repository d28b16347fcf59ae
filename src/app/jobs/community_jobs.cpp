/*
 * Builds the job bodies that turn a scene's positions and per-node community codes into a region
 * grid or a meta-graph. Each body copies its shared pointers, which keeps the inputs alive on the
 * job's thread, and hands them to the renderer's builder as borrowed spans. A missing input gives
 * an empty span or an empty result, and the message is sent all the same.
 */
#include "app/jobs/community_jobs.hpp"

#include <algorithm>
#include <span>

#include "core/progress.hpp"
#include "store/dataset.hpp"

namespace orbel::app {

render::Rgba community_colour(render::CategoryInfo const* classes, std::uint32_t code) {
  std::uint32_t packed = kUncolouredCategory;
  if (classes) {
    if (auto it = classes->color_of_code.find(code); it != classes->color_of_code.end()) packed = it->second;
  }
  // Byte 0 is the lowest: 0x80ff4000 gives red 0, green 64/255, blue 1 and alpha 128/255.
  auto byte = [&](int i) { return static_cast<float>((packed >> (8 * i)) & 0xffu) / 255.0f; };
  return {byte(0), byte(1), byte(2), byte(3)};
}

// Integer division: 599,999 nodes give 2, 600,000 give 3 and 1,000,000 give 5.
std::uint64_t meta_graph_min_members(std::uint64_t nodes) { return std::max<std::uint64_t>(2, nodes / 200'000); }

namespace {

// The span borrows the scene's storage, so the scene must outlive it.
std::span<render::Point const> positions_of(render::Scene const& scene) {
  return scene.positions ? std::span<render::Point const>(*scene.positions) : std::span<render::Point const>();
}

std::span<std::uint32_t const> codes_of(render::CategoryInfo const* classes) {
  return classes ? std::span<std::uint32_t const>(classes->codes) : std::span<std::uint32_t const>();
}

}  // namespace

JobBody community_regions_job_body(Epoch epoch, std::string key, std::shared_ptr<render::Scene const> scene,
                                   std::shared_ptr<render::CategoryInfo const> classes, render::Rect view,
                                   std::uint64_t cols, std::uint64_t rows) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "sample the view into a region grid");
    auto grid = std::make_shared<RegionGrid>();
    // Without a spatial index the grid stays as constructed and is still sent, so the request gets
    // its answer.
    if (scene && scene->spatial) {
      render::LabelColourFn const colour = [&](std::uint32_t code) { return community_colour(classes.get(), code); };
      // The builder's result is assigned to the base part, since RegionGrid only wraps the
      // renderer's record under a name of its own.
      static_cast<render::CommunityRegions&>(*grid) =
          render::build_community_regions(*scene->spatial, positions_of(*scene), codes_of(classes.get()), view, cols,
                                          rows, kRegionSampleBudget, colour, kRegionMaxOutlines, kRegionMinCells);
    }
    return JobMsg(msg::RegionGridReady{epoch, key, std::move(grid)});
  };
}

JobBody community_meta_graph_job_body(Epoch epoch, std::string key, store::DatasetHandle dataset,
                                      std::shared_ptr<render::Scene const> scene,
                                      std::shared_ptr<render::CategoryInfo const> classes) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "contract communities");
    auto graph = std::make_shared<MetaGraph>();
    if (dataset) {
      // A missing scene only empties the positions; the contraction still runs from the dataset
      // and the codes.
      auto const positions = scene ? positions_of(*scene) : std::span<render::Point const>();
      static_cast<render::MetaGraph&>(*graph) =
          render::build_meta_graph(*dataset, positions, codes_of(classes.get()),
                                   meta_graph_min_members(dataset->node_count()), kMetaGraphMaxCommunities);
    }
    return JobMsg(msg::MetaGraphReady{epoch, key, std::move(graph)});
  };
}

}  // namespace orbel::app
