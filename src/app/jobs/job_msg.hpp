#pragma once
// The messages jobs and the auxiliary threads send to the UI thread over the
// one job channel: 33 kinds, in their fixed order. Payloads whose types belong
// to the operations that start those jobs are held by shared pointer to types
// declared where the jobs are built.
//
// Every message that refers to workspace data carries the epoch of the
// workspace its request was made for; the poller drops a message whose epoch
// is not the open workspace's, so a result of a replaced dataset never
// indexes the new one.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/jobs/map_drawn.hpp"
#include "core/channel.hpp"
#include "render/filter.hpp"
#include "render/packet.hpp"
#include "viewmodel/saved_view.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app {

// Payload records of jobs built elsewhere.
struct LayoutOutcome;
struct StyleOutcome;
struct ImportOutcome;
struct SavedResultName;
struct CommunityProfile;
struct SimilarNodes;
struct LinkCandidates;
struct MetaGraph;
struct GroupEdgeCounts;
struct VersionComparison;
struct SankeyData;
struct CommunitiesOverTime;
struct Arrangement;
struct CommunityMatrix;
struct RegionGrid;
namespace charts {
struct ChartData;
}
struct PreparedScene;
struct PreviewFrame;
struct RenderOutcome;

using Epoch = std::uint64_t;

namespace msg {

struct Finished {};
struct UpdateOutcome {
  std::variant<viewmodel::Release, std::string> outcome;  // the release, or the error text
};
struct Failed {
  std::string text;
};
struct Notice {
  std::string text;
};
struct DatasetOpened {
  std::shared_ptr<store::Dataset const> dataset;
  // Without a dataset: why the folder could not be opened, in words.
  std::string refused;
  // With a dataset, when the open's job waits for its map to be drawn: the
  // UI thread releases it once the map is on the screen (or will not be).
  std::shared_ptr<MapDrawnLatch> drawn;
};
struct LayoutReady {
  Epoch epoch = 0;
  std::shared_ptr<LayoutOutcome const> outcome;
};
struct LayoutMissing {
  Epoch epoch = 0;
};
struct StyleResolved {
  Epoch epoch = 0;
  std::shared_ptr<StyleOutcome const> outcome;
};
struct PacketBuilt {
  Epoch epoch = 0;
  std::shared_ptr<render::VisiblePacket const> packet;
};
struct EdgeAggregatesReady {
  Epoch epoch = 0;
};
struct Imported {
  std::shared_ptr<ImportOutcome const> outcome;
};
struct ImportRejected {
  std::string text;
};
struct ResultSaved {
  Epoch epoch = 0;
  std::string name;
};
struct ResultsChanged {
  Epoch epoch = 0;
};
struct LabelsLoaded {
  Epoch epoch = 0;
  // (node, label); a node without a value has none.
  std::vector<std::pair<std::uint32_t, std::optional<std::string>>> labels;
};
struct SearchHits {
  Epoch epoch = 0;
  std::string query;
  std::uint32_t column = 0;
  std::string column_name;
  std::vector<std::uint32_t> hits;
};
struct FilterEvaluated {
  Epoch epoch = 0;
  std::shared_ptr<render::DisplayMasks const> masks;
  std::uint64_t shown = 0;
  std::uint64_t generation = 0;
  // Why the filters could not be evaluated; no masks then.
  std::optional<std::string> failure;
};
struct ShortestPathFound {
  Epoch epoch = 0;
  struct Path {
    std::vector<std::uint32_t> nodes;
    std::vector<std::uint32_t> edges;  // edges[i] joins nodes[i] and nodes[i + 1]
  };
  struct NoPath {};
  struct BudgetExceeded {
    std::uint64_t visited = 0;
  };
  std::variant<Path, NoPath, BudgetExceeded> outcome;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};
struct CommunityProfileReady {
  Epoch epoch = 0;
  std::shared_ptr<CommunityProfile const> profile;
  std::uint64_t generation = 0;  // the request's number (Workspace::profile_generation)
};
struct SimilarNodesFound {
  Epoch epoch = 0;
  std::shared_ptr<SimilarNodes const> found;
};
struct LinkCandidatesFound {
  Epoch epoch = 0;
  std::shared_ptr<LinkCandidates const> found;
};
struct MetaGraphReady {
  Epoch epoch = 0;
  std::string key;
  std::shared_ptr<MetaGraph const> graph;
};
struct GroupEdgesCounted {
  Epoch epoch = 0;
  std::shared_ptr<GroupEdgeCounts const> counts;
  std::uint64_t generation = 0;
};
struct VersionsCompared {
  Epoch epoch = 0;
  std::shared_ptr<VersionComparison const> comparison;
};
struct SankeyReady {
  Epoch epoch = 0;
  std::shared_ptr<SankeyData const> data;
};
struct CommunitiesOverTimeReady {
  Epoch epoch = 0;
  std::shared_ptr<CommunitiesOverTime const> data;
};
struct ArrangementReady {
  Epoch epoch = 0;
  std::string key;
  std::shared_ptr<Arrangement const> arrangement;
};
struct CommunityMatrixReady {
  Epoch epoch = 0;
  std::shared_ptr<CommunityMatrix const> matrix;
};
struct RegionGridReady {
  Epoch epoch = 0;
  std::string key;
  std::shared_ptr<RegionGrid const> grid;
};
// A chart job's data, or in its place the failure text; the key is the
// request's either way.
struct ChartReady {
  Epoch epoch = 0;
  std::string key;
  std::expected<std::shared_ptr<charts::ChartData const>, std::string> chart;
};
struct ScenePrepared {
  Epoch epoch = 0;
  std::shared_ptr<PreparedScene const> scene;
};
struct PreviewRendered {
  Epoch epoch = 0;
  std::shared_ptr<PreviewFrame const> frame;
};
struct RenderFinished {
  Epoch epoch = 0;
  std::shared_ptr<RenderOutcome const> outcome;
};

}  // namespace msg

// The alternatives in their fixed order; `JobMsg::payload.index()` is the
// kind's index.
using JobPayload = std::variant<
    msg::Finished, msg::UpdateOutcome, msg::Failed, msg::Notice, msg::DatasetOpened, msg::LayoutReady,
    msg::LayoutMissing, msg::StyleResolved, msg::PacketBuilt, msg::EdgeAggregatesReady, msg::Imported,
    msg::ImportRejected, msg::ResultSaved, msg::ResultsChanged, msg::LabelsLoaded, msg::SearchHits,
    msg::FilterEvaluated, msg::ShortestPathFound, msg::CommunityProfileReady, msg::SimilarNodesFound,
    msg::LinkCandidatesFound, msg::MetaGraphReady, msg::GroupEdgesCounted, msg::VersionsCompared, msg::SankeyReady,
    msg::CommunitiesOverTimeReady, msg::ArrangementReady, msg::CommunityMatrixReady, msg::RegionGridReady,
    msg::ChartReady, msg::ScenePrepared, msg::PreviewRendered, msg::RenderFinished>;

static_assert(std::variant_size_v<JobPayload> == 33);

struct JobMsg {
  JobPayload payload;
  template <class T>
  JobMsg(T value) : payload(std::move(value)) {}
  // The workspace epoch the message refers to; none for the kinds that
  // refer to no workspace data.
  std::optional<Epoch> epoch() const;
};

using JobSender = core::QueueSender<JobMsg>;
using JobReceiver = core::QueueReceiver<JobMsg>;

}  // namespace orbel::app
