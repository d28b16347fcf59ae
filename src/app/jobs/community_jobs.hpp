#pragma once
// The bodies of the two community-view jobs behind the canvas layers: the
// region grid of the view ("community regions") and the communities
// contracted into a meta-graph ("community meta-graph"). Both read shared,
// read-only inputs, never fail and ignore cancellation; each sends its result
// with the key it was started for, so a result of an old view can be told apart.
#include <cstdint>
#include <memory>
#include <string>

#include "app/jobs/job_list.hpp"
#include "app/jobs/job_msg.hpp"
#include "render/columns.hpp"
#include "render/community.hpp"
#include "render/scene.hpp"

namespace orbel::app {

// The job results as the workspace keeps them; each is the renderer's record.
struct RegionGrid : render::CommunityRegions {};
struct MetaGraph : render::MetaGraph {};

// The region sampler's fixed inputs: sampled nodes at most, then the most
// regions outlined and the fewest cells a region must dominate.
inline constexpr std::uint64_t kRegionSampleBudget = 2'000'000;
inline constexpr std::uint64_t kRegionMaxOutlines = 24;
inline constexpr std::uint64_t kRegionMinCells = 12;
// The contraction keeps at most this many communities.
inline constexpr std::uint64_t kMetaGraphMaxCommunities = 5000;

// The grey every category without a colour of its own is drawn in (RGBA bytes
// 92, 94, 105, 153).
inline constexpr std::uint32_t kUncolouredCategory = render::kEmptyGroupPacked;

// A category's colour as four floats (bytes / 255): the packed RGBA8 colour
// the classes give the code (red in the lowest byte), else the uncoloured grey.
render::Rgba community_colour(render::CategoryInfo const* classes, std::uint32_t code);

// Members a community needs to become a meta-graph community: ⌊n / 200,000⌋,
// at least 2 (so graphs below 600,000 nodes use 2).
std::uint64_t meta_graph_min_members(std::uint64_t nodes);

// "community regions": samples the view rectangle (x0, y0, x1, y1) into a
// grid of cols x rows cells by the classes' per-node codes.
JobBody community_regions_job_body(Epoch epoch, std::string key, std::shared_ptr<render::Scene const> scene,
                                   std::shared_ptr<render::CategoryInfo const> classes, render::Rect view,
                                   std::uint64_t cols, std::uint64_t rows);

// "community meta-graph": contracts the dataset's communities (the classes'
// per-node codes) at the scene's positions.
JobBody community_meta_graph_job_body(Epoch epoch, std::string key, store::DatasetHandle dataset,
                                      std::shared_ptr<render::Scene const> scene,
                                      std::shared_ptr<render::CategoryInfo const> classes);

}  // namespace orbel::app
