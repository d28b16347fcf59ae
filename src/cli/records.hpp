/*
 * Holds one parsed command line as plain data: a struct of options per subcommand, gathered in a
 * variant whose active alternative says which subcommand was asked for. The parser's result
 * reaches dispatch as this variant, and dispatch picks the record by type and passes it to the
 * matching body. An empty optional lets a body tell an option that was not given from one that
 * was. The order of the alternatives matters beyond this header, because their index is also used
 * to look up the command's name in the command table.
 */
#pragma once
// The argument records of orbel-graph's subcommands, one field per option in
// the order of declaration, and `Cli`, the parsed command line. A body
// receives its record whole and owns it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/enums.hpp"

namespace orbel::cli {

using Path = std::filesystem::path;
using XyPair = std::pair<double, double>;

// Has no options but still needs its own type, so that the variant can hold the choice. As the
// first alternative it is also what a default-constructed Cli contains.
struct GpuReport {
  bool operator==(GpuReport const&) const = default;
};

struct Generate {
  // Optional, while topology and format start at a definite value: only here can a body see that
  // nothing was chosen.
  std::optional<ProfileArg> profile;
  TopologyArg topology = TopologyArg::Mixed;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  std::uint64_t seed = 0;
  std::uint64_t community_size = 0;
  bool no_properties = false;
  bool explicit_edge_ids = false;
  GenerateFormatArg format = GenerateFormatArg::Bundle;
  Path out;
  bool force = false;
  bool operator==(Generate const&) const = default;
};

// The defaulted comparison goes member by member, and paths compare by their spelling: "a/b" and
// "a/./b" make two records unequal even if they name the same file.
struct Import {
  Path input;
  Path out;
  bool force = false;
  std::optional<ImportFormatArg> format;
  // Two flags rather than one, so that giving neither stays distinct from either choice; the
  // header pair below works alike. The record itself does not rule out both being true.
  bool directed = false;
  bool undirected = false;
  std::optional<std::string> delimiter;
  bool header = false;
  bool no_header = false;
  JoinArg join = JoinArg::Auto;
  bool nodelink = false;
  std::optional<std::string> edge_type;
  std::optional<std::string> weight;
  std::optional<std::string> time;
  std::optional<std::string> source;
  std::optional<std::string> target;
  std::optional<std::string> decimal;
  std::optional<std::string> thousands;
  std::optional<std::string> null;
  bool operator==(Import const&) const = default;
};

struct Preview {
  Path file;
  std::optional<std::string> delimiter;
  bool operator==(Preview const&) const = default;
};

struct Analyze {
  // Other records that name a dataset hold a plain Path; this one may be empty, so a body must
  // test it before use.
  std::optional<Path> dataset;
  std::optional<std::string> only;
  // Keeps the entries in order, repeats included; empty when there are none.
  std::vector<std::string> params;
  std::optional<std::string> types;
  std::optional<std::string> window;
  std::optional<float> min_weight;
  std::optional<std::string> scope;
  std::optional<std::string> name;
  bool list = false;
  bool experimental = false;
  bool force = false;
  bool operator==(Analyze const&) const = default;
};

struct Layout {
  Path dataset;
  // Empty means no algorithm was named. Bench has a field of the same type that starts at
  // Multilevel instead, so there the two cases look the same.
  std::optional<LayoutAlgorithmArg> algorithm;
  std::uint64_t seed = 0;
  std::optional<std::string> weight;
  std::uint32_t skip_finest = 0;
  bool gpu = false;
  std::size_t gpu_min_nodes = 0;
  std::optional<double> level_work;
  std::optional<std::uint32_t> gpu_iterations;
  std::optional<std::uint32_t> epochs;
  std::optional<std::uint32_t> negatives;
  std::optional<double> exaggeration;
  InitArg init = InitArg::Pmds;
  std::optional<std::size_t> pivots;
  bool deterministic = false;
  bool strip_leaves = false;
  bool strip_connectors = false;
  std::optional<std::string> leaf_order;
  std::optional<std::string> slot;
  std::optional<Path> anchor_from;
  std::optional<std::string> anchor_slot;
  double anchor_weight = 0.0;
  std::string communities;
  bool hyperbolic = false;
  std::optional<RadialArg> radial;
  std::optional<std::string> category_regions;
  float category_strength = 0.0f;
  RepulsionArg repulsion = RepulsionArg::Unit;
  bool force = false;
  // Optional here, unlike in Render and Share, where width and height are plain numbers and zero
  // is refused by the body.
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool operator==(Layout const&) const = default;
};

struct LayoutQuality {
  Path dataset;
  std::optional<std::string> layout;
  std::size_t sample = 0;
  std::uint64_t seed = 0;
  std::size_t cap = 0;
  std::string metrics;
  std::optional<std::string> partition;
  std::size_t k = 0;
  std::size_t pivots = 0;
  std::optional<Path> out;
  bool operator==(LayoutQuality const&) const = default;
};

struct Layouts {
  Path dataset;
  std::optional<std::string> activate;
  bool operator==(Layouts const&) const = default;
};

struct ImportPositions {
  Path dataset;
  Path csv;
  // A plain string, whereas the slot in Layout is optional: this record cannot say that no slot
  // was given.
  std::string slot;
  bool operator==(ImportPositions const&) const = default;
};

struct ExportPositions {
  Path dataset;
  Path out;
  std::optional<std::string> layout;
  bool force = false;
  bool operator==(ExportPositions const&) const = default;
};

struct Export {
  Path dataset;
  Path out;
  std::optional<ExportFormatArg> format;
  std::optional<std::string> layout;
  std::optional<std::string> color;
  std::optional<std::string> size;
  std::optional<std::string> analyses;
  std::optional<std::string> types;
  std::optional<std::string> window;
  bool operator==(Export const&) const = default;
};

struct Similar {
  Path dataset;
  std::string node;
  std::size_t k = 0;
  std::string groups;
  bool exact = false;
  // The text that stands when nothing assigns this field.
  std::string embedding = "fastrp";
  bool operator==(Similar const&) const = default;
};

struct Knn {
  Path input;
  Path out;
  std::string vector;
  std::optional<std::string> id;
  std::size_t k = 0;
  MetricArg metric = MetricArg::Cosine;
  bool no_layout = false;
  bool force = false;
  bool operator==(Knn const&) const = default;
};

// Both datasets have the same type, so exchanging older and newer compiles and only shows in the
// result.
struct Diff {
  Path older;
  Path newer;
  std::optional<Path> json;
  bool operator==(Diff const&) const = default;
};

struct Index {
  Path dataset;
  std::optional<std::string> scope;
  std::size_t m = 0;
  std::size_t ef = 0;
  bool operator==(Index const&) const = default;
};

struct Suggest {
  Path dataset;
  std::string node;
  std::size_t k = 0;
  bool operator==(Suggest const&) const = default;
};

// The zeros below are only starting values: share_command refuses a max, width or height of 0, so
// whoever builds this record must fill in all three.
struct Share {
  Path dataset;
  Path out;
  std::string scope;
  // When empty, the share starts from the dataset's default view.
  std::optional<Path> view;
  std::optional<Path> script;
  std::size_t max = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool force = false;
  bool operator==(Share const&) const = default;
};

struct Snapshot {
  Path dataset;
  Path out;
  std::uint32_t size = 0;
  bool edges = false;
  std::optional<std::string> layout;
  bool operator==(Snapshot const&) const = default;
};

struct Compose {
  Path dataset;
  std::string name;
  Path out;
  std::optional<Path> from_view;
  std::optional<Path> script;
  std::string canvas;
  std::optional<std::string> preset;
  std::optional<Path> animation;
  std::optional<Path> look;
  std::optional<std::string> mode;
  std::optional<double> duration;
  std::optional<std::string> time;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> quality;
  std::optional<double> fps;
  std::optional<std::string> format;
  bool keep_frames = false;
  bool accept_current = false;
  bool force = false;
  bool operator==(Compose const&) const = default;
};

struct Render {
  Path dataset;
  Path out;
  std::optional<Path> view;
  std::optional<Path> script;
  // When empty, the extension of out decides. When set, it must agree with a .png or .svg
  // extension.
  std::optional<ImageFormatArg> format;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> color;
  std::optional<std::string> size;
  // Kept as text and read by parse_background, so a bad colour is reported by the command body,
  // after the view and script have been loaded.
  std::string background;
  bool no_legend = false;
  // A zoom of 1 adds no script line of its own. The starting 0.0 is not neutral: a record left at
  // it asks for a zoom of 0.
  double zoom = 0.0;
  // The names cross over in the script: focus becomes a "center" line, while center becomes a
  // "look" line.
  std::optional<std::string> focus;
  std::optional<XyPair> center;
  std::optional<std::string> layout;
  std::optional<float> node_px;
  // Setting this or any of the next four fields also makes the command print level-of-detail
  // diagnostics.
  std::optional<std::size_t> node_budget;
  std::optional<std::size_t> edge_budget;
  std::optional<std::size_t> agg_budget;
  std::optional<float> group_width;
  std::optional<double> edge_fill;
  bool operator==(Render const&) const = default;
};

struct Bench {
  std::optional<ProfileArg> profile;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  Path work;
  Path out;
  bool keep = false;
  bool cpu_layout = false;
  LayoutAlgorithmArg algorithm = LayoutAlgorithmArg::Multilevel;
  bool force = false;
  bool operator==(Bench const&) const = default;
};

struct BenchView {
  Path dataset;
  Path out;
  std::optional<std::string> layout;
  bool operator==(BenchView const&) const = default;
};

struct Info {
  Path dataset;
  bool operator==(Info const&) const = default;
};

// Has the same shape as Info but must stay a separate type: std::get_if by type needs each
// alternative to occur once in the variant.
struct Verify {
  Path dataset;
  bool operator==(Verify const&) const = default;
};

// One alternative per subcommand, in the order of the root's subcommand list.
using Cli = std::variant<GpuReport, Generate, Import, Preview, Analyze, Layout, LayoutQuality, Layouts,
                         ImportPositions, ExportPositions, Export, Similar, Knn, Diff, Index, Suggest, Share,
                         Snapshot, Compose, Render, Bench, BenchView, Info, Verify>;

}  // namespace orbel::cli
