#pragma once
// The closed word sets that enumerated options accept. Members are matched
// byte for byte (no case folding, no prefixes); a member's index is its
// position in the set.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orbel::cli {

enum class TopologyArg : std::uint8_t {
  Mixed, Sbm, Hubs, Chain, Grid, Dense, Dag, SccChain, Isolates, CorePeriphery, BowTie, Bipartite, Temporal
};
enum class LayoutAlgorithmArg : std::uint8_t { Multilevel, SnapTfdp, GraphNe, CommunityFirst };
enum class ImageFormatArg : std::uint8_t { Png, Svg };
enum class RepulsionArg : std::uint8_t { Unit, Linear, Fa2 };
enum class ExportFormatArg : std::uint8_t { Gexf, Graphml };
enum class InitArg : std::uint8_t { Pmds, Random };
enum class JoinArg : std::uint8_t { Auto, Hash, External };
enum class ProfileArg : std::uint8_t { NodeScale, EdgeScale };
enum class ImportFormatArg : std::uint8_t { EdgeList, Graphml, Gexf, Gml, Pajek, NodeLink, TableSet };
enum class MetricArg : std::uint8_t { Cosine, Euclidean };
enum class GenerateFormatArg : std::uint8_t { Bundle, Csv, Jsonl, NodeLink };
enum class RadialArg : std::uint8_t { OutShare, Depth };

// One set: its record name and member names in member order.
struct EnumSet {
  std::string_view name;
  std::span<const std::string_view> members;

  // The member index of an exactly equal name.
  std::optional<std::uint8_t> find(std::string_view text) const;
};

extern const EnumSet kTopologyArg;
extern const EnumSet kLayoutAlgorithmArg;
extern const EnumSet kImageFormatArg;
extern const EnumSet kRepulsionArg;
extern const EnumSet kExportFormatArg;
extern const EnumSet kInitArg;
extern const EnumSet kJoinArg;
extern const EnumSet kProfileArg;
extern const EnumSet kImportFormatArg;
extern const EnumSet kMetricArg;
extern const EnumSet kGenerateFormatArg;
extern const EnumSet kRadialArg;

// The member's name, e.g. enum_name(kJoinArg, JoinArg::External) is "external".
template <class E>
std::string_view enum_name(EnumSet const& set, E value) {
  return set.members[static_cast<std::size_t>(value)];
}

}  // namespace orbel::cli
