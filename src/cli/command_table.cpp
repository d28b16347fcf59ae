/*
 * Holds the command line as constant data: arrays of option rows, and one table that joins a
 * command's name, record name, description and rows. Small constexpr builders fill the rows and
 * wrappers add a property to a finished row, so the whole is built at compile time. Assertions at
 * the end compare the table with the alternatives of `Cli`, position by position. Callers read it
 * through two functions that hand out references into static storage, so nothing here changes at
 * run time.
 */
#include "cli/command_table.hpp"

#include <array>
#include <utility>
#include <variant>

#include "cli/records.hpp"

namespace orbel::cli {
namespace {

using VT = ValueType;
using P = Presence;

// Leaves long_name and default_text as OptionSpec sets them, so a positional row has no switch to
// be told by. Where a command has two, their order in the array carries the meaning.
constexpr OptionSpec positional(std::string_view id, std::string_view value_name, ValueType type,
                                Presence presence, std::string_view help = {}) {
  OptionSpec o;
  o.id = id;
  o.value_name = value_name;
  o.type = type;
  o.presence = presence;
  o.help = help;
  return o;
}

// A default is written as the user would type it, "100000" for a U64. Neither the type nor the
// presence is checked against it here, so keep the rule the rows below follow: a Defaulted row
// gives a default text, and Optional, Required, List and Flag rows leave it empty.
constexpr OptionSpec option(std::string_view id, std::string_view long_name, std::string_view value_name,
                            ValueType type, Presence presence, std::string_view default_text = {},
                            std::string_view help = {}) {
  OptionSpec o;
  o.id = id;
  o.long_name = long_name;
  o.value_name = value_name;
  o.type = type;
  o.presence = presence;
  o.default_text = default_text;
  o.help = help;
  return o;
}

// Keeps the address of `set`, not a copy, so the set has to be an object of static storage; in a
// constexpr array a temporary does not compile.
constexpr OptionSpec choice(std::string_view id, std::string_view long_name, std::string_view value_name,
                            EnumSet const& set, Presence presence, std::string_view default_text = {},
                            std::string_view help = {}) {
  OptionSpec o = option(id, long_name, value_name, VT::Choice, presence, default_text, help);
  o.set = &set;
  return o;
}

// Type and presence both say Flag. Such a row can only switch something on, so a behaviour that is
// there by default needs a switch with a negative name, as in `--no-legend` or `--no-layout`.
constexpr OptionSpec flag(std::string_view id, std::string_view long_name, std::string_view value_name,
                          std::string_view help = {}) {
  return option(id, long_name, value_name, VT::Flag, P::Flag, {}, help);
}

// Takes the row by value and returns the changed copy, so the wrappers can be nested around any
// builder in any order.
constexpr OptionSpec hidden(OptionSpec o) {
  o.hidden = true;
  return o;
}
// For values that may start with a minus sign, such as `-12.5,3` for `--center`, which would
// otherwise look like another switch.
constexpr OptionSpec hyphen_values(OptionSpec o) {
  o.allow_hyphen_value = true;
  return o;
}
// Sets `ranged` along with the bounds, so that a row without a range can be told from one whose
// bounds happen to be 0. The order of `least` and `most` and a default inside them are left to the
// caller: 0.8 lies within 0.0 and 1.0.
constexpr OptionSpec within(OptionSpec o, double least, double most) {
  o.ranged = true;
  o.least = least;
  o.most = most;
  return o;
}

// `other` is the id of the other row, `no_header`, not its switch `--no-header`. The row named in
// `other` is not changed, so the pair is recorded on one side.
constexpr OptionSpec conflicts(OptionSpec o, std::string_view other) {
  o.conflicts_with = other;
  return o;
}

// Shared by the five commands whose `--layout` names a slot and falls back on the active layout;
// export has its own text because it also takes `none`.
constexpr std::string_view kLayoutSlotHelp = "Layout slot (default: the active layout)";
// This text and the window text below serve both analyze and export, so a change of wording has to
// hold for both.
constexpr std::string_view kTypesHelp = "Keep only these edge types (comma-separated names of the type role)";
constexpr std::string_view kWindowHelp =
    "Keep edges active in `from,to` (ISO-8601 or microseconds since the epoch)";

// The length is written by hand and has to follow the rows. One row too many does not compile; a
// missing row does, and leaves a default-constructed OptionSpec at the end. The same goes for the
// other option arrays. The profile has no default because giving one replaces the size and shape
// rows, so a standing default would make `--nodes` and `--edges` idle. The defaults of those two,
// 100000 and 300000, make three edges per node.
constexpr std::array<OptionSpec, 11> kGenerate = {
    choice("profile", "--profile", "PROFILE", kProfileArg, P::Optional, {},
           "A preset size and shape (node-scale or edge-scale); replaces --nodes, --edges, --community-size, "
           "--topology and --explicit-edge-ids"),
    choice("topology", "--topology", "TOPOLOGY", kTopologyArg, P::Defaulted, "mixed",
           "The graph's shape: planted communities (sbm), hubs, a DAG, a bipartite graph, … or a mix of them"),
    option("nodes", "--nodes", "NODES", VT::U64, P::Defaulted, "100000", "Number of nodes"),
    option("edges", "--edges", "EDGES", VT::U64, P::Defaulted, "300000", "Number of edges"),
    option("seed", "--seed", "SEED", VT::U64, P::Defaulted, "1", "Random seed: the same seed gives the same graph"),
    option("community_size", "--community-size", "COMMUNITY_SIZE", VT::U64, P::Defaulted, "1000",
           "Mean number of nodes in a planted community"),
    flag("no_properties", "--no-properties", "NO_PROPERTIES",
         "Bundles: write no node or edge properties (IDs and endpoints only)"),
    flag("explicit_edge_ids", "--explicit-edge-ids", "EXPLICIT_EDGE_IDS", "Give every edge an ID of its own"),
    choice("format", "--format", "FORMAT", kGenerateFormatArg, P::Defaulted, "bundle",
           "What to write: a bundle, CSV tables, JSON Lines tables or a node-link JSON file"),
    option("out", "--out", "OUT", VT::Path, P::Required, {}, "The bundle, folder or file to write"),
    flag("force", "--force", "FORCE",
         "Replace an existing bundle, or generated files of the same names, at --out, or a link there (the link, "
         "never what it points to)"),
};

// Two pairs exclude each other, and the conflict is written on the first row of each. Direction is
// a pair of flags and not one switch, so giving neither stays a third state in which the file or
// its format decides. `--nodelink` is a hidden second spelling of `--format node-link`. Weight and
// time are plain text: the table does not look inside values such as `score:similarity` or
// `from:to:valid-interval`, so a wrong kind or semantics is not caught by these rows.
constexpr std::array<OptionSpec, 19> kImport = {
    positional("input", "INPUT", VT::Path, P::Required, "The file to import; - reads standard input"),
    option("out", "--out", "OUT", VT::Path, P::Required, {}, "The bundle to write (`NAME.orbel`)"),
    flag("force", "--force", "FORCE",
         "Replace an existing bundle at --out (its analyses and layouts are lost), or a link there (the link, never "
         "what it points to)"),
    choice("format", "--format", "FORMAT", kImportFormatArg, P::Optional, {},
           "The input format (default: detected from the content and the extension)"),
    conflicts(flag("directed", "--directed", "DIRECTED",
                   "Store the graph as directed (overrides the file and the format's default)"),
              "undirected"),
    flag("undirected", "--undirected", "UNDIRECTED", "Store the graph as undirected"),
    option("delimiter", "--delimiter", "DELIMITER", VT::Text, P::Optional, {},
           "Edge lists: the field delimiter, which the file's own shape never overrides: tab, comma, semicolon, pipe, "
           "space (one space between fields, as pandas' sep=' ' writes: two in a row hold an empty field) or "
           "whitespace (any run of spaces and tabs between fields); default: detected"),
    conflicts(flag("header", "--header", "HEADER", "Edge lists: the first data line is a header row"), "no_header"),
    flag("no_header", "--no-header", "NO_HEADER", "Edge lists: there is no header row"),
    choice("join", "--join", "JOIN", kJoinArg, P::Defaulted, "auto",
           "Table sets: how edges find their nodes (auto, hash in memory, or external sort for tables larger than "
           "memory)"),
    hidden(flag("nodelink", "--nodelink", "NODELINK", "Same as --format node-link")),
    option("edge_type", "--edge-type", "EDGE_TYPE", VT::Text, P::Optional, {},
           "Edge property naming the relation type (replaces the roles the source declares)"),
    option("weight", "--weight", "WEIGHT", VT::Text, P::Optional, {},
           "Edge weight as `field:kind`, kind one of count, similarity, strength, distance, cost"),
    option("time", "--time", "TIME", VT::Text, P::Optional, {},
           "Edge time as `start[:end]:semantics`, semantics one of event, valid-interval, observed-first, "
           "observed-interval, unknown"),
    option("source", "--source", "COLUMN", VT::Text, P::Optional, {},
           "Edge lists: the source column, by header name or 1-based number (with --target; default: the column "
           "the header names source, from, src, ..., else the first)"),
    option("target", "--target", "COLUMN", VT::Text, P::Optional, {},
           "Edge lists: the target column, by header name or 1-based number (with --source)"),
    option("decimal", "--decimal", "MARK", VT::Text, P::Optional, {},
           "Edge lists: the decimal mark of the numbers, point or comma (default: the one the file's numbers show)"),
    option("thousands", "--thousands", "SEPARATOR", VT::Text, P::Optional, {},
           "Edge lists: what stands between digit groups, none, point, comma, apostrophe or space (default: any "
           "the file's numbers show)"),
    option("null", "--null", "WORD[,WORD...]", VT::Text, P::Optional, {},
           "The words that stand for a missing value, comma-separated, in every column; they replace the default "
           "(NA, null, NULL, None, NaN, #N/A, - and the like: a missing number in a column of numbers, a missing "
           "endpoint, whose row is left out) in edge lists, graph files and node-link JSON, and add to a table set's "
           "own"),
};

// The words for the delimiter are import's, in a literal of their own, so a new word has to be
// added to both texts. There is no default text: leaving the switch out asks for detection, for
// which the list has no word.
constexpr std::array<OptionSpec, 2> kPreview = {
    positional("file", "FILE", VT::Path, P::Required, "The file to look at; - reads standard input"),
    option("delimiter", "--delimiter", "DELIMITER", VT::Text, P::Optional, {},
           "Edge lists: the field delimiter, as for import (tab, comma, semicolon, pipe, space or whitespace; "
           "default: detected)"),
};

// The bundle is Optional here, while the other commands that take a DATASET require it: `analyze
// --list` shows the catalogue and needs none. This row therefore does not refuse a run without a
// bundle. `--param` is the one List row of the table, `--param a=1 --param b=2` giving two
// entries, and its id is `params`, unlike the switch. `--name` fits a single analysis, and a name
// that another analysis already uses needs `--force` as well.
constexpr std::array<OptionSpec, 11> kAnalyze = {
    positional("dataset", "DATASET", VT::Path, P::Optional, "The bundle (`NAME.orbel`)"),
    option("only", "--only", "ONLY", VT::Text, P::Optional, {},
           "Comma-separated analysis ids (default: the standard set)"),
    option("params", "--param", "NAME=VALUE", VT::TextList, P::List, {},
           "Parameter as `name=value`; repeatable. Applies to every analysis that declares it"),
    option("types", "--types", "TYPES", VT::Text, P::Optional, {}, kTypesHelp),
    option("window", "--window", "WINDOW", VT::Text, P::Optional, {}, kWindowHelp),
    option("min_weight", "--min-weight", "MIN_WEIGHT", VT::F32, P::Optional, {},
           "Keep edges whose weight is at least this"),
    option("scope", "--scope", "SCOPE", VT::Text, P::Optional, {},
           "Node scope: a mask column (`result/column`) or `result/column=value`"),
    option("name", "--name", "NAME", VT::Text, P::Optional, {},
           "Store under this name instead of the analysis id (one analysis only)"),
    flag("list", "--list", "LIST", "List the analyses and their parameters"),
    flag("experimental", "--experimental", "EXPERIMENTAL", "Allow experimental analyses (prototypes such as `maglap`)"),
    flag("force", "--force", "FORCE", "Replace a result another analysis stored under the same name"),
};

// Serves several algorithms, so many of the help texts open with the one they apply to.
// `--epochs`, `--negatives` and `--pivots` have no default text because the default depends on the
// algorithm or the graph: 50 epochs for SNAP-tFDP, 1000 or fewer for graph NE. A text here would
// hide that the user gave none. `--anchor-weight` does carry one, 0.8, so it has a value without
// any anchoring; `--anchor-from` is what tells whether a layout to stay close to was given.
constexpr std::array<OptionSpec, 31> kLayout = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    choice("algorithm", "--algorithm", "ALGORITHM", kLayoutAlgorithmArg, P::Optional, {},
           "Default: graph-ne, which shows community structure best without being given it (stochastic on large "
           "components; `--deterministic` or `multilevel` reproduce)"),
    option("seed", "--seed", "SEED", VT::U64, P::Defaulted, "1",
           "Random seed: the same seed gives the same layout where the algorithm is reproducible"),
    option("weight", "--weight", "WEIGHT", VT::Text, P::Optional, {}, "Edge property used as layout weight"),
    option("skip_finest", "--skip-finest", "SKIP_FINEST", VT::U32, P::Defaulted, "0",
           "Skip solving the k finest levels (placement by prolongation only)"),
    flag("gpu", "--gpu", "GPU",
         "Use the GPU: multilevel solves large levels there; SNAP-tFDP runs the largest component"),
    option("gpu_min_nodes", "--gpu-min-nodes", "GPU_MIN_NODES", VT::Usize, P::Defaulted, "20000",
           "Levels (multilevel) or components (SNAP-tFDP) with at least this many nodes go to the GPU"),
    option("level_work", "--level-work", "LEVEL_WORK", VT::F64, P::Optional, {},
           "Override the iteration budget at large levels (work per level, default 3e7)"),
    option("gpu_iterations", "--gpu-iterations", "GPU_ITERATIONS", VT::U32, P::Optional, {},
           "Multilevel with --gpu: force iterations per level solved on the GPU (default: the budget the CPU gives "
           "the level)"),
    option("epochs", "--epochs", "EPOCHS", VT::U32, P::Optional, {},
           "SNAP-tFDP / graph NE: epochs over all edges (SNAP-tFDP 50; graph NE 1000, fewer above 2M directed edges, "
           "at least 200)"),
    option("negatives", "--negatives", "NEGATIVES", VT::U32, P::Optional, {},
           "SNAP-tFDP / graph NE: negative samples per directed edge (default 3 / 5)"),
    option("exaggeration", "--exaggeration", "EXAGGERATION", VT::F64, P::Optional, {},
           "Graph NE: early exaggeration (default 12)"),
    choice("init", "--init", "INIT", kInitArg, P::Defaulted, "pmds", "SNAP-tFDP: initial positions"),
    option("pivots", "--pivots", "PIVOTS", VT::Usize, P::Optional, {},
           "SNAP-tFDP: PivotMDS pivots (default 128, or 50 above 1M nodes)"),
    flag("deterministic", "--deterministic", "DETERMINISTIC",
         "SNAP-tFDP: single-threaded and reproducible for a given seed (slow on large graphs)"),
    flag("strip_leaves", "--strip-leaves", "STRIP_LEAVES",
         "Take degree-1 leaves out of the force problem and place them as discs by their hub"),
    flag("strip_connectors", "--strip-connectors", "STRIP_CONNECTORS",
         "Also take groups of nodes with identical neighbour sets out (placed at the barycentre of their "
         "neighbours)"),
    option("leaf_order", "--leaf-order", "LEAF_ORDER", VT::Text, P::Optional, {},
           "Order leaves in each disc by this node property or `analysis:<result>[/<column>]`"),
    option("slot", "--slot", "SLOT", VT::Text, P::Optional, {},
           "Store under this slot name (default: the algorithm, `+leaves` when stripping)"),
    option("anchor_from", "--anchor-from", "ANCHOR_FROM", VT::Path, P::Optional, {},
           "Stay close to the layout of this bundle (an earlier version; `.` for this one). Nodes are matched by "
           "original ID"),
    option("anchor_slot", "--anchor-slot", "ANCHOR_SLOT", VT::Text, P::Optional, {},
           "Slot of the layout to anchor to (default: that bundle's active layout)"),
    within(option("anchor_weight", "--anchor-weight", "ANCHOR_WEIGHT", VT::F64, P::Defaulted, "0.8",
                  "0…1: how strongly to stay close (SNAP-tFDP / graph NE start from the old positions with a "
                  "cooler schedule; every algorithm is aligned onto them afterwards)"),
           0.0, 1.0),
    option("communities", "--communities", "COMMUNITIES", VT::Text, P::Defaulted, "leiden",
           "Community-first: the partition (`result[/column]` or a categorical property)"),
    flag("hyperbolic", "--hyperbolic", "HYPERBOLIC",
         "Community-first: map community centres into a Poincaré disc (focus + context)"),
    choice("radial", "--radial", "RADIAL", kRadialArg, P::Optional, {},
           "Community-first: pull nodes towards a radius by role inside each community (`out-share`: sources on the "
           "rim; `depth`: upstream on the rim)"),
    option("category_regions", "--category-regions", "CATEGORY_REGIONS", VT::Text, P::Optional, {},
           "Move each category of this node property (or `analysis:<result>`) towards its own region on a ring"),
    option("category_strength", "--category-strength", "CATEGORY_STRENGTH", VT::F32, P::Defaulted, "0.5",
           "0…1: how far categories move towards their regions"),
    choice("repulsion", "--repulsion", "REPULSION", kRepulsionArg, P::Defaulted, "unit",
           "Multilevel: how repulsion scales with degree (`linear` and `fa2` run on the CPU)"),
    flag("force", "--force", "FORCE", "Replace a layout another algorithm stored under the same slot"),
    option("width", "--width", "WIDTH", VT::U32, P::Optional, {},
           "Pack the components for a canvas this many pixels wide (default 1600), as `render --width` draws it"),
    option("height", "--height", "HEIGHT", VT::U32, P::Optional, {},
           "Pack the components for a canvas this many pixels high (default 1200), e.g. `--width 1080 --height "
           "1920` for a portrait picture"),
};

// The default list has four of the five metrics; silhouette is left out because it needs
// `--partition`, which has no default. The global metrics take 200 pairs for each pivot, 50 × 200
// = 10000 by default. `--cap` leaves a node out when its neighbourhood is too large instead of
// cutting the neighbourhood short, so a low cap changes which nodes are measured.
constexpr std::array<OptionSpec, 10> kLayoutQuality = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    option("layout", "--layout", "LAYOUT", VT::Text, P::Optional, {}, kLayoutSlotHelp),
    option("sample", "--sample", "SAMPLE", VT::Usize, P::Defaulted, "10000",
           "Nodes sampled (all nodes if the graph is smaller)"),
    option("seed", "--seed", "SEED", VT::U64, P::Defaulted, "1", "Random seed of the sampled measures"),
    option("cap", "--cap", "CAP", VT::Usize, P::Defaulted, "10000",
           "Skip nodes whose r-hop neighbourhood exceeds this many nodes"),
    option("metrics", "--metrics", "METRICS", VT::Text, P::Defaulted, "np,global,trust,leaves",
           "Metrics, comma-separated: np (neighbourhood preservation), global (Spearman and stress of drawn vs hop "
           "distance), trust (trustworthiness/continuity), silhouette (needs --partition), leaves (occlusion and "
           "reach of degree-1 nodes)"),
    option("partition", "--partition", "PARTITION", VT::Text, P::Optional, {},
           "Partition for the silhouette: `result[/column]` or a categorical node property"),
    option("k", "--k", "K", VT::Usize, P::Defaulted, "10", "Neighbours for trustworthiness and continuity"),
    option("pivots", "--pivots", "PIVOTS", VT::Usize, P::Defaulted, "50",
           "BFS pivots for the global metrics (each contributes 200 sampled pairs)"),
    option("out", "--out", "OUT", VT::Path, P::Optional, {}, "Also write the JSON report here"),
};

// `--activate` chooses between the two uses: without it the slots are listed, with it one becomes
// active. A default text would turn each listing into a switch.
constexpr std::array<OptionSpec, 2> kLayouts = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    option("activate", "--activate", "ACTIVATE", VT::Text, P::Optional, {},
           "Make this slot (e.g. `multilevel`, `snap-tfdp`) the active layout"),
};

// Both positionals are paths, so nothing but their order tells the bundle from the CSV. Without
// `--slot`, repeated imports share the slot name `imported`.
constexpr std::array<OptionSpec, 3> kImportPositions = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    positional("csv", "CSV", VT::Path, P::Required, "A CSV file of `id,x,y` rows"),
    option("slot", "--slot", "SLOT", VT::Text, P::Defaulted, "imported", "Layout slot to store them in"),
};

// `--force` is about the description written beside the CSV, not about the CSV: a file at
// `NAME.meta.json` that describes something else is kept unless the flag is given.
constexpr std::array<OptionSpec, 4> kExportPositions = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    option("out", "--out", "OUT", VT::Path, P::Required, {},
           "The CSV file to write; a link there is replaced, never followed"),
    option("layout", "--layout", "LAYOUT", VT::Text, P::Optional, {}, kLayoutSlotHelp),
    flag("force", "--force", "FORCE",
         "Replace a file at the description's name (`NAME.meta.json`) that is not this CSV's description"),
};

// `--layout` and `--analyses` each know three cases: left out (the active layout, all results),
// `none`, and names. They are Optional with no default text, so that the first case stays apart
// from a named one. `--format` is Optional because the extension can decide, `graph.gexf` giving
// gexf.
constexpr std::array<OptionSpec, 9> kExport = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    option("out", "--out", "OUT", VT::Path, P::Required, {},
           "The GEXF or GraphML file to write; a link there is replaced, never followed"),
    choice("format", "--format", "FORMAT", kExportFormatArg, P::Optional, {},
           "gexf or graphml (default: from the extension of --out, `.gexf` or `.graphml`)"),
    option("layout", "--layout", "LAYOUT", VT::Text, P::Optional, {},
           "Layout slot for positions (default: the active layout, if any; `none`: no positions)"),
    option("color", "--color", "COLOR", VT::Text, P::Optional, {},
           "Colour source: `prop:<name>`, `analysis:<name>`, `in-degree`, `out-degree`"),
    option("size", "--size", "SIZE", VT::Text, P::Optional, {}, "Size source (same forms as `--color`)"),
    option("analyses", "--analyses", "ANALYSES", VT::Text, P::Optional, {},
           "Analysis results to include as node and edge columns, comma-separated (default: all; `none`)"),
    option("types", "--types", "TYPES", VT::Text, P::Optional, {}, kTypesHelp),
    option("window", "--window", "WINDOW", VT::Text, P::Optional, {}, kWindowHelp),
};

// The node is Text although many IDs are numbers, as an ID such as `007` would lose its zeros in a
// number. `leiden` and `fastrp` are the names those analyses store under when no `--name` is
// given. 2^24 values is 16777216, which is 131072 nodes of 128 dimensions; up to there `--exact`
// changes nothing, since each row is scanned anyway.
constexpr std::array<OptionSpec, 6> kSimilar = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    positional("node", "NODE", VT::Text, P::Required, "Original node ID"),
    option("k", "--k", "K", VT::Usize, P::Defaulted, "20", "Number of nodes to list"),
    option("groups", "--groups", "GROUPS", VT::Text, P::Defaulted, "leiden",
           "Partition compared for \"same community\" (`result` or `result/column`)"),
    flag("exact", "--exact", "EXACT",
         "Scan every row even where an index is stored (an embedding of at most 2^24 values is always scanned)"),
    option("embedding", "--embedding", "NAME", VT::Text, P::Defaulted, "fastrp",
           "The FastRP embedding to read: the name its `analyze --only fastrp` run was stored under (`--name`)"),
};

// `--vector` is Required though it is a switch: the column has no name that could be assumed,
// while a missing `--id` falls back on the row number. With `--k` at 10, a table of 1000 rows asks
// for 10000 neighbours. The layout is made unless `--no-layout` says otherwise.
constexpr std::array<OptionSpec, 8> kKnn = {
    positional("input", "INPUT", VT::Path, P::Required, "A Parquet or Arrow IPC table with a vector column"),
    option("out", "--out", "OUT", VT::Path, P::Required, {}, "The bundle to write (`NAME.orbel`)"),
    option("vector", "--vector", "VECTOR", VT::Text, P::Required, {},
           "Vector column (fixed-size list or list of floats)"),
    option("id", "--id", "ID", VT::Text, P::Optional, {}, "Node ID column (default: row number)"),
    option("k", "--k", "K", VT::Usize, P::Defaulted, "10", "Neighbours per row"),
    choice("metric", "--metric", "METRIC", kMetricArg, P::Defaulted, "cosine",
           "Distance between vectors: cosine or euclidean"),
    flag("no_layout", "--no-layout", "NO_LAYOUT", "Skip the graph-NE layout"),
    flag("force", "--force", "FORCE",
         "Replace an existing bundle at --out, or a link there (the link, never what it points to)"),
};

// The order of the two bundles carries the meaning: exchanged, what was added reads as removed and
// rising nodes read as falling. `--json` adds a file to the report and does not replace it.
constexpr std::array<OptionSpec, 3> kDiff = {
    positional("older", "OLDER", VT::Path, P::Required, "The earlier version"),
    positional("newer", "NEWER", VT::Path, P::Required, "The newer version"),
    option("json", "--json", "JSON", VT::Path, P::Optional, {}, "Also write the report as JSON"),
};

// Both numbers trade cost for recall, but in different places: `--m` adds links that stay in the
// stored index, `--ef` widens the search while building. `--scope` takes a mask column, or a value
// as in `leiden/community=3`.
constexpr std::array<OptionSpec, 4> kIndex = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    option("scope", "--scope", "SCOPE", VT::Text, P::Optional, {},
           "Index only these nodes (`result/column` mask, or `result/column=k`)"),
    option("m", "--m", "M", VT::Usize, P::Defaulted, "16",
           "Links per node in the index graph (more: better recall, larger index)"),
    option("ef", "--ef", "EF", VT::Usize, P::Defaulted, "200",
           "Candidates kept while building (more: better recall, slower build)"),
};

// Has no `--embedding` or `--groups` as similar has: the ranking uses the neighbours of neighbours
// in the graph, so no stored result is named. The node is Text for the same reason as there.
constexpr std::array<OptionSpec, 3> kSuggest = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    positional("node", "NODE", VT::Text, P::Required, "Original node ID"),
    option("k", "--k", "K", VT::Usize, P::Defaulted, "20", "Number of suggestions to list"),
};

// With the default scope `view`, the canvas size can change which nodes are written, since 1600 ×
// 1000 is the frame the view is made for and nodes outside it are left out. `--max` caps nodes and
// edges: a scope of 3 million nodes gives a sample of exactly 1 million. `--script` is applied
// after `--view`, so a command there can override what the view set. `--force` does not extend to
// a plain file at `--out`, which is kept.
constexpr std::array<OptionSpec, 9> kShare = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    option("out", "--out", "OUT", VT::Path, P::Required, {},
           "The folder to write; a link there is replaced (with --force), never followed"),
    flag("force", "--force", "FORCE",
         "Write into an existing folder at --out that holds other files, or replace a link there; a file there is "
         "never replaced"),
    option("scope", "--scope", "SCOPE", VT::Text, P::Defaulted, "view",
           "`view` (nodes in the view that pass the filters), `all`, or an analysis scope such as "
           "`leiden/community=3` or `decompose/core`"),
    option("view", "--view", "VIEW", VT::Path, P::Optional, {},
           "A saved app view (camera, style, filters, edge selection)"),
    option("script", "--script", "FILE", VT::Path, P::Optional, {},
           "A file of Orbel Script commands applied after the view"),
    option("max", "--max", "MAX", VT::Usize, P::Defaulted, "1000000",
           "Most nodes (and edges) written; of a larger scope, exactly this many, a seeded uniform sample"),
    option("width", "--width", "WIDTH", VT::U32, P::Defaulted, "1600",
           "Width of the viewer's canvas the view is framed for, in pixels"),
    option("height", "--height", "HEIGHT", VT::U32, P::Defaulted, "1000",
           "Height of the viewer's canvas the view is framed for, in pixels"),
};

// One number sets both sides, so 2048 gives 4194304 pixels and twice the size gives four times as
// many. Edges are off unless asked for. Here `--size` is in pixels, while export and render read
// the same switch as the name of a source for node sizes.
constexpr std::array<OptionSpec, 5> kSnapshot = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    option("out", "--out", "OUT", VT::Path, P::Required, {}, "The PNG file to write"),
    option("size", "--size", "SIZE", VT::U32, P::Defaulted, "2048",
           "Width and height of the square picture, in pixels"),
    flag("edges", "--edges", "EDGES", "Also draw the edges"),
    option("layout", "--layout", "LAYOUT", VT::Text, P::Optional, {}, kLayoutSlotHelp),
};

// Leaving out `--width`, `--height` or `--time` means the composition's own value, so these rows
// stay Optional: a default text would override on each run what was saved. `--canvas` is the one
// Defaulted row, since it describes the window the view was framed in and not the output.
// `--mode`, `--preset`, `--quality` and `--format` are Text, not Choice, so their words stand in
// the help alone and this table cannot refuse a wrong one. `--look` is applied after `--preset`
// and so can refine it.
constexpr std::array<OptionSpec, 20> kCompose = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    positional("name", "NAME", VT::Text, P::Required, "Composition name (`<bundle>/renders/<name>.json`)"),
    option("out", "--out", "OUT", VT::Path, P::Required, {},
           "The PNG file to write (or the frames folder with --format frames); a link there is replaced, never "
           "followed"),
    option("from_view", "--from-view", "FROM_VIEW", VT::Path, P::Optional, {},
           "Create or refresh the composition from a view saved by the app"),
    option("script", "--script", "FILE", VT::Path, P::Optional, {},
           "A file of Orbel Script commands (such as `color analysis:leiden`) applied to the view before it is "
           "turned into a composition; interactive commands are skipped"),
    option("canvas", "--canvas", "CANVAS", VT::Text, P::Defaulted, "2550x1820",
           "The workbench canvas the view was framed in, in physical pixels (`WxH`)"),
    option("preset", "--preset", "PRESET", VT::Text, P::Optional, {}, "Look preset: ink, soft-glow or luminous"),
    option("animation", "--animation", "ANIMATION", VT::Path, P::Optional, {},
           "Timed animation script for the composition (replaces its animation)"),
    option("look", "--look", "LOOK", VT::Path, P::Optional, {},
           "A look as JSON (the composition file's `look`), applied after `--preset`"),
    option("mode", "--mode", "MODE", VT::Text, P::Optional, {}, "image or video"),
    option("duration", "--duration", "DURATION", VT::F64, P::Optional, {}, "Film length in seconds"),
    option("time", "--time", "TIME", VT::Text, P::Optional, {},
           "Animation time of the frame, e.g. `6s` (default: the composition's)"),
    option("width", "--width", "WIDTH", VT::U32, P::Optional, {},
           "Output width in pixels (default: the composition's)"),
    option("height", "--height", "HEIGHT", VT::U32, P::Optional, {},
           "Output height in pixels (default: the composition's)"),
    option("quality", "--quality", "QUALITY", VT::Text, P::Optional, {}, "draft, standard, high or ultra"),
    option("fps", "--fps", "FPS", VT::F64, P::Optional, {}, "Frames per second of a film"),
    option("format", "--format", "FORMAT", VT::Text, P::Optional, {},
           "Film format: h264, hevc, prores or frames (default: from the extension of --out; `frames` writes "
           "numbered PNGs into the folder --out)"),
    flag("keep_frames", "--keep-frames", "KEEP_FRAMES", "Keep the PNG frames of an encoded film"),
    flag("accept_current", "--accept-current", "ACCEPT_CURRENT",
         "Accept recomputed layouts and analyses instead of stopping"),
    flag("force", "--force", "FORCE",
         "Write frames into a folder that holds other files, and replace a file at the render report's name "
         "(`NAME.render.json`) that is not this output's report"),
};

// `--center` allows a leading hyphen, as a layout position can be negative. 1600 and 1200 are also
// the canvas that layout packs for when not told otherwise, so the numbers have to change
// together. `--node-budget` and the other budget rows stay without a default text because giving
// one also prints timings. `--color` has none either: left out, it follows the bundle's `default`
// view and then its communities, in that order. `--zoom` is relative to the fitted view, so 1
// shows the whole map and 2 half its width.
constexpr std::array<OptionSpec, 21> kRender = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    option("out", "--out", "OUT", VT::Path, P::Required, {},
           "The PNG or SVG file to write; a link there is replaced, never followed"),
    option("view", "--view", "VIEW", VT::Path, P::Optional, {},
           "A view saved by the app (`<bundle>/views/<name>.json`): layout, camera, style, filters and edge "
           "selection"),
    option("script", "--script", "FILE", VT::Path, P::Optional, {},
           "A file of Orbel Script commands applied after the view (e.g. a session log); commands that only make "
           "sense interactively are skipped and listed"),
    choice("format", "--format", "FORMAT", kImageFormatArg, P::Optional, {},
           "png or svg (default: from the extension of --out, `.png` or `.svg`)"),
    option("width", "--width", "WIDTH", VT::U32, P::Defaulted, "1600", "Output width in pixels"),
    option("height", "--height", "HEIGHT", VT::U32, P::Defaulted, "1200", "Output height in pixels"),
    option("color", "--color", "COLOR", VT::Text, P::Optional, {},
           "Colour by a node property or `analysis:<result>[/<column>]` (also `in-degree`, `out-degree`). Default: "
           "the bundle's `default` view, else its Leiden or Louvain communities when computed, as the app opens it"),
    option("size", "--size", "SIZE", VT::Text, P::Optional, {},
           "Size (area) by a numeric property or `analysis:<result>[/<column>]`, e.g. `analysis:pagerank` or "
           "`in-degree`"),
    option("background", "--background", "BACKGROUND", VT::Text, P::Defaulted, "dark",
           "Canvas: `dark` (default), `light`, or a colour `#rrggbb`. Light backgrounds draw every colour darker "
           "(same hue), edges darker and without the density glow"),
    flag("no_legend", "--no-legend", "NO_LEGEND",
         "Leave out the legend (title, colours, \"Other\", notes) drawn top left"),
    option("zoom", "--zoom", "ZOOM", VT::F64, P::Defaulted, "1", "Zoom factor relative to fit-to-view"),
    option("focus", "--focus", "FOCUS", VT::Text, P::Optional, {}, "Center on this external node ID"),
    hyphen_values(option("center", "--center", "CENTER", VT::XyPair, P::Optional, {},
                         "Center on this layout position, `x,y` (overrides `--focus`)")),
    option("layout", "--layout", "LAYOUT", VT::Text, P::Optional, {}, kLayoutSlotHelp),
    option("node_px", "--node-px", "NODE_PX", VT::F32, P::Optional, {},
           "Node diameter in physical pixels (default: the view's, 4; the app uses 4 × the display scale)"),
    option("node_budget", "--node-budget", "NODE_BUDGET", VT::Usize, P::Optional, {},
           "Node marks budget (individual nodes + groups). This and the other budget flags also print packet build "
           "and draw times, for tuning the level of detail"),
    option("edge_budget", "--edge-budget", "EDGE_BUDGET", VT::Usize, P::Optional, {}, "Original edges budget"),
    option("agg_budget", "--agg-budget", "AGG_BUDGET", VT::Usize, P::Optional, {}, "Aggregate connections budget"),
    option("group_width", "--group-width", "GROUP_WIDTH", VT::F32, P::Optional, {},
           "Widest cell, in node diameters, that a dense area may be drawn as one group"),
    option("edge_fill", "--edge-fill", "EDGE_FILL", VT::F64, P::Optional, {}, "Edge fill-rate bound in canvas areas"),
};

// Differs from the single commands in some defaults: `--algorithm` is multilevel where layout uses
// graph-ne, and the GPU is used unless `--cpu-layout` is given, where layout needs `--gpu`.
// Timings of the two compare only when these choices agree. One million nodes and three million
// edges keep generate's three edges per node. `--work` and `--out` default to relative paths, so
// they depend on the folder the program is started in, and `--keep` is needed for the generated
// files to stay.
constexpr std::array<OptionSpec, 9> kBench = {
    choice("profile", "--profile", "PROFILE", kProfileArg, P::Optional, {},
           "A preset size (node-scale or edge-scale); replaces --nodes and --edges"),
    option("nodes", "--nodes", "NODES", VT::U64, P::Defaulted, "1000000", "Nodes of the generated graph"),
    option("edges", "--edges", "EDGES", VT::U64, P::Defaulted, "3000000", "Edges of the generated graph"),
    option("work", "--work", "WORK", VT::Path, P::Defaulted, "data/bench",
           "Folder for the generated source and bundle"),
    option("out", "--out", "OUT", VT::Path, P::Defaulted, "data/bench-result.json", "The JSON report to write"),
    flag("keep", "--keep", "KEEP", "Keep generated source and bundle"),
    flag("cpu_layout", "--cpu-layout", "CPU_LAYOUT", "Lay out on the CPU instead of the GPU"),
    choice("algorithm", "--algorithm", "ALGORITHM", kLayoutAlgorithmArg, P::Defaulted, "multilevel",
           "The layout algorithm to time"),
    flag("force", "--force", "FORCE",
         "Replace a bench.orbel and source-csv already in the work folder, or a link at --work (the link, never what "
         "it points to)"),
};

// The report goes to another file than bench's by default, so running both keeps both reports.
// This command needs an existing bundle and so has none of the rows for generating one.
constexpr std::array<OptionSpec, 3> kBenchView = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
    option("out", "--out", "OUT", VT::Path, P::Defaulted, "data/bench-view.json", "The JSON report to write"),
    option("layout", "--layout", "LAYOUT", VT::Text, P::Optional, {}, kLayoutSlotHelp),
};

// Used by info and verify alike, so a row added here becomes an option of both.
constexpr std::array<OptionSpec, 1> kDatasetOnly = {
    positional("dataset", "DATASET", VT::Path, P::Required, "The bundle (`NAME.orbel`)"),
};

// To add a command, give it an alternative in `Cli`, a row at the same position, the new length
// and a record_of specialisation; the assertions below fail while the two lists disagree.
// gpu-report has an empty record name and no options. The double braces are needed because the
// rows are bare brace lists, while the option arrays hold the results of function calls.
constexpr std::array<CommandSpec, 24> kCommands = {{
    {"gpu-report", "", "Print the GPU adapter capability report as JSON", {}},
    {"generate", "Generate", "Generate a synthetic graph", kGenerate},
    {"import", "Import",
     "Import a graph file into a bundle: an edge list (.txt, .csv, .tsv, …), GraphML, GEXF, GML, Pajek .net, "
     "node-link JSON, or a table-set manifest; plain or gzip-compressed. The format is detected, and what was "
     "detected is printed",
     kImport},
    {"preview", "Preview",
     "Preview a file before importing it: the detected format and, for an edge list, the delimiter, header, columns "
     "and their types; for a graph file, its counts and attributes; for a CSV/JSONL table, sampled columns, proposed "
     "types and roles (provisional)",
     kPreview},
    {"analyze", "Analyze", "Run analyses and store their results in the bundle (`--list` shows the catalogue)",
     kAnalyze},
    {"layout", "Layout", "Compute an all-node layout with the chosen algorithm and make it the active layout",
     kLayout},
    {"layout-quality", "LayoutQuality",
     "Neighbourhood preservation (NP₁, NP₂) and edge-length spread of a computed layout", kLayoutQuality},
    {"layouts", "Layouts", "List computed layouts, or switch the active one", kLayouts},
    {"import-positions", "ImportPositions",
     "Store positions supplied with the data as a layout: a CSV with `id`, `x` and `y` columns (as "
     "`export-positions` writes), one row per node. It becomes the active layout",
     kImportPositions},
    {"export-positions", "ExportPositions",
     "Export positions keyed by original node ID as CSV (with a metadata sidecar)", kExportPositions},
    {"export", "Export",
     "Export the graph as GEXF 1.2 or GraphML: every node and edge property, positions, colours and sizes as the "
     "app maps them, and stored analysis results as node and edge columns",
     kExport},
    {"similar", "Similar",
     "Nodes most like one node in the stored FastRP embedding (run `analyze --only fastrp` first), with shared "
     "neighbours and shared community for each match",
     kSimilar},
    {"knn", "Knn",
     "Turn a table of vectors (Arrow IPC or Parquet) into a graph: each row linked to its k nearest neighbours "
     "(HNSW), imported as a bundle with the other columns as node properties and the similarity as a `similarity` "
     "weight, then laid out with graph NE",
     kKnn},
    {"diff", "Diff",
     "What changed between two bundles of the same graph (nodes matched by original ID): nodes and edge pairs added "
     "and removed, rising and falling nodes, Leiden communities across versions, and statistics both versions store",
     kDiff},
    {"index", "Index",
     "Build an HNSW index over the FastRP embedding for fast repeated similarity queries (one point per distinct "
     "row; nodes with equal rows share it). The graph depends on how the threads interleave, so two builds may "
     "differ byte for byte; `similar` rescores what the index finds exactly, and scans every row of an embedding "
     "of at most 2^24 values (nodes × dimensions) whatever is stored, so that its answers there are the same for "
     "every build",
     kIndex},
    {"suggest", "Suggest",
     "Suggested links for a node: two-hop nodes ranked by Adamic–Adar (and resource allocation), on the symmetric "
     "projection",
     kSuggest},
    {"share", "Share",
     "Write a static share bundle: index.html, a vendored WebGL2 viewer and the view's data, which opens offline in "
     "a browser (pan, zoom, hover labels, legend)",
     kShare},
    {"snapshot", "Snapshot", "Rasterize the saved layout to a PNG (CPU, for quick inspection)", kSnapshot},
    {"compose", "Compose",
     "Render a saved composition (the app's Render workspace) to a PNG, or its film to a folder of PNG frames "
     "(`--format frames`; MP4 and MOV films need the macOS video encoder), drawing every node and edge in its scope. "
           "An interrupted film resumes from the "
     "frames it finished. Without a saved composition of that name, one is created from `--from-view` and/or "
     "`--script` (or the active layout, fitted) and saved",
     kCompose},
    {"render", "Render", "Render the saved layout on the GPU to a PNG (tiled for large sizes, with LOD) or to an SVG",
     kRender},
    {"bench", "Bench", "Qualification benchmark: generate → import → analyses → layout → camera path (JSON report)",
     kBench},
    {"bench-view", "BenchView",
     "Camera-path benchmark (packet build + GPU frames) on an existing bundle with a layout", kBenchView},
    {"info", "Info", "Print a dataset's manifest summary and list its stored analysis results", kDatasetOnly},
    {"verify", "Verify", "Full audit of a dataset bundle (checksums, ranges, CSR agreement, ID index, shards)",
     kDatasetOnly},
}};

// `Cli` holds one alternative per row, in the rows' order: the dispatcher and
// the destination rows find a command's name by its alternative's index.
// A record's name is spelled once more here, so the two cannot drift apart.
template <class T>
constexpr std::string_view record_of = "?";
// Empty to match the empty record field of gpu-report's row. The general "?" above equals no row,
// so an alternative without a specialisation fails the assertion instead of passing unnoticed.
template <>
constexpr std::string_view record_of<GpuReport> = "";
template <>
constexpr std::string_view record_of<Generate> = "Generate";
template <>
constexpr std::string_view record_of<Import> = "Import";
template <>
constexpr std::string_view record_of<Preview> = "Preview";
template <>
constexpr std::string_view record_of<Analyze> = "Analyze";
template <>
constexpr std::string_view record_of<Layout> = "Layout";
template <>
constexpr std::string_view record_of<LayoutQuality> = "LayoutQuality";
template <>
constexpr std::string_view record_of<Layouts> = "Layouts";
template <>
constexpr std::string_view record_of<ImportPositions> = "ImportPositions";
template <>
constexpr std::string_view record_of<ExportPositions> = "ExportPositions";
template <>
constexpr std::string_view record_of<Export> = "Export";
template <>
constexpr std::string_view record_of<Similar> = "Similar";
template <>
constexpr std::string_view record_of<Knn> = "Knn";
template <>
constexpr std::string_view record_of<Diff> = "Diff";
template <>
constexpr std::string_view record_of<Index> = "Index";
template <>
constexpr std::string_view record_of<Suggest> = "Suggest";
template <>
constexpr std::string_view record_of<Share> = "Share";
template <>
constexpr std::string_view record_of<Snapshot> = "Snapshot";
template <>
constexpr std::string_view record_of<Compose> = "Compose";
template <>
constexpr std::string_view record_of<Render> = "Render";
template <>
constexpr std::string_view record_of<Bench> = "Bench";
template <>
constexpr std::string_view record_of<BenchView> = "BenchView";
template <>
constexpr std::string_view record_of<Info> = "Info";
// Each specialisation has to stand before rows_follow_the_variant is instantiated: C++ does not
// allow one after the first use of the general template for that type.
template <>
constexpr std::string_view record_of<Verify> = "Verify";

// Joins one comparison per position with &&. For I = 1 it sets the record "Generate" of the second
// row against record_of of the second alternative. It looks at record names alone, so a mistyped
// command name or a wrong option array is not noticed here.
template <std::size_t... I>
constexpr bool rows_follow_the_variant(std::index_sequence<I...>) {
  return ((kCommands[I].record == record_of<std::variant_alternative_t<I, Cli>>) && ...);
}
// The count is compared as well because the next check runs over the alternatives: with more rows
// than alternatives, the surplus rows would go uncompared.
static_assert(std::variant_size_v<Cli> == kCommands.size());
static_assert(rows_follow_the_variant(std::make_index_sequence<std::variant_size_v<Cli>>{}),
              "kCommands and Cli list the commands in different orders");

}  // namespace

// The span covers a static array and stays valid for the whole run; its order is that of `Cli`, so
// a position here is also the index of the alternative.
std::span<const CommandSpec> command_table() { return kCommands; }

// Compares whole names, with case, so `Render` and `rend` find nothing and give null, which
// callers have to test. The pointer refers into the static table and is not to be freed.
CommandSpec const* find_command(std::string_view name) {
  for (auto const& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace orbel::cli
