/*
 * Ties the words accepted on the command line to the enum classes of the header. A word table and
 * its enum are linked by order alone: `find` turns a word into its index, which has the
 * enumerator's value, and `enum_name` goes back by indexing the table. The public sets are spans
 * over the constexpr tables, so they copy nothing and stay valid for the whole program.
 */
#include "cli/enums.hpp"

#include <array>

namespace orbel::cli {
namespace {

// The order must stay that of TopologyArg; a word moved here alone would still parse, but as
// another topology.
constexpr std::array<std::string_view, 13> kTopology = {
    "mixed", "sbm", "hubs", "chain", "grid", "dense", "dag", "scc-chain", "isolates", "core-periphery",
    "bow-tie", "bipartite", "temporal"};
constexpr std::array<std::string_view, 4> kLayoutAlgorithm = {"multilevel", "snap-tfdp", "graph-ne",
                                                              "community-first"};
constexpr std::array<std::string_view, 2> kImageFormat = {"png", "svg"};
constexpr std::array<std::string_view, 3> kRepulsion = {"unit", "linear", "fa2"};
constexpr std::array<std::string_view, 2> kExportFormat = {"gexf", "graphml"};
constexpr std::array<std::string_view, 2> kInit = {"pmds", "random"};
constexpr std::array<std::string_view, 3> kJoin = {"auto", "hash", "external"};
constexpr std::array<std::string_view, 2> kProfile = {"node-scale", "edge-scale"};
constexpr std::array<std::string_view, 7> kImportFormat = {"edge-list", "graphml",   "gexf",     "gml",
                                                           "pajek",     "node-link", "table-set"};
constexpr std::array<std::string_view, 2> kMetric = {"cosine", "euclidean"};
constexpr std::array<std::string_view, 4> kGenerateFormat = {"bundle", "csv", "jsonl", "node-link"};
constexpr std::array<std::string_view, 2> kRadial = {"out-share", "depth"};

}  // namespace

// On kTopologyArg "grid" gives 4 and "Grid" gives nullopt. The narrowing cast is lossless because
// the longest set has 13 members.
std::optional<std::uint8_t> EnumSet::find(std::string_view text) const {
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i] == text) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

// The header's extern declarations give these const objects external linkage; without them they
// would be local to this file.
const EnumSet kTopologyArg{"TopologyArg", kTopology};
const EnumSet kLayoutAlgorithmArg{"LayoutAlgorithmArg", kLayoutAlgorithm};
const EnumSet kImageFormatArg{"ImageFormatArg", kImageFormat};
const EnumSet kRepulsionArg{"RepulsionArg", kRepulsion};
const EnumSet kExportFormatArg{"ExportFormatArg", kExportFormat};
const EnumSet kInitArg{"InitArg", kInit};
const EnumSet kJoinArg{"JoinArg", kJoin};
const EnumSet kProfileArg{"ProfileArg", kProfile};
const EnumSet kImportFormatArg{"ImportFormatArg", kImportFormat};
const EnumSet kMetricArg{"MetricArg", kMetric};
const EnumSet kGenerateFormatArg{"GenerateFormatArg", kGenerateFormat};
const EnumSet kRadialArg{"RadialArg", kRadial};

}  // namespace orbel::cli
