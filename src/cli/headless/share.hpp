#pragma once
// The static share bundle: a folder holding a fixed page (index.html), its
// drawing script (viewer.js) and data.js, which assigns the chosen nodes'
// positions, colours, sizes and labels, the edges among them, the legend and
// the camera to the global ORBEL_DATA. Opened straight from the file system,
// the page shows the view offline in any browser with WebGL2.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/bitset.hpp"
#include "cli/command_error.hpp"
#include "cli/headless/prepare.hpp"
#include "store/dataset.hpp"

namespace orbel::cli::headless {

// The page and script every bundle carries, byte for byte.
std::string_view share_index_html();
std::string_view share_viewer_js();

inline constexpr std::uint32_t kNotShared = 0xFFFFFFFFu;

// The nodes a bundle shows, in node-ID order: every node of the scope that
// passes the view's filter when they fit under `max`, else exactly `max` of
// them, a seeded uniform sample.
struct ShareNodes {
  std::vector<std::uint32_t> nodes;
  // Per entry of `nodes`, its place in the sample's order: the share written
  // with --max m keeps the entries whose place is below m.
  std::vector<std::uint32_t> sample_order;
  std::uint64_t population = 0;  // the scope's nodes that pass the filter
  bool sampled = false;          // population > nodes.size()
  // Every node of the `view` or analysis scope that the view's filter
  // keeps, before the cut: what the legend counts. None for `all`, whose
  // nodes are the filter's, which the prepared legend counts.
  std::optional<analysis::BitSet> counted;
};

// Scope "all": every node; "view": the nodes inside the canvas rectangle;
// any other text names a stored analysis mask. The view's filter then drops
// nodes, and of the rest the `max` (at least 1) of smallest seeded hash of
// their ID rank are kept, so that the file's order of nodes and edges,
// directed or not, changes neither the sample nor the list.
// Fails with "the scope holds no nodes" when none is left.
std::expected<ShareNodes, CommandError> choose_share_nodes(PreparedView const& prepared, std::string_view scope,
                                                           CanvasSize canvas, std::uint64_t max);

// " (uniform sample)" when the ceiling cut a scope of the whole dataset,
// " (uniform sample of the scope's {population} nodes)" when it cut a
// smaller scope, else nothing: said on the page and by the command.
std::string share_node_sample_text(bool sampled, std::uint64_t population, std::uint64_t dataset_nodes);

// Node index → label value (none: the node has no value).
using ShareLabelMap = std::unordered_map<std::uint32_t, std::optional<std::string>>;

// One text per scope node, in scope order: "label (id)" for a node with a
// non-empty label, else the ID text alone.
std::vector<std::string> share_node_labels(store::Dataset const& dataset, std::span<std::uint32_t const> scope,
                                           ShareLabelMap const& labels);

// The ids of the out-edges of the scope nodes, in scope then row order, whose
// target is in the scope (`local` holds kNotShared for the others) and whose
// bit is set in `edge_mask` when there is one; none when `show_edges` is off.
// Each edge inside the scope is therefore selected once, from its source.
std::vector<std::uint32_t> share_scope_edges(store::Dataset const& dataset, std::span<std::uint32_t const> scope,
                                             std::span<std::uint32_t const> local,
                                             analysis::BitSet const* edge_mask, bool show_edges);

struct ShareCamera {
  float cx = 0, cy = 0, span = 0;
};

// A numeric colour mapping's bar: its colours low to high ("#rrggbb") and
// the values at its ends, in the render legend's number form.
struct ShareRamp {
  std::vector<std::string> stops;
  std::string low;
  std::string high;
};

// Everything data.js carries; the byte arrays are little-endian.
struct ShareData {
  std::string positions;  // x, y as f32 per node
  std::string colors;     // r, g, b, a bytes per node
  std::string sizes;      // diameter in pixels as f32 per node
  std::string edges;      // source and target place as u32 per edge
  std::vector<std::string> labels;
  std::string title;
  std::string subtitle;
  std::array<float, 4> bounds{};  // x0, y0, x1, y1; ±infinity when no coordinate is finite
  std::optional<ShareCamera> camera;
  float edge_alpha = 0;
  std::string legend_title;
  std::vector<std::pair<std::string, std::string>> categories;  // label, "#rrggbb"
  std::vector<std::string> notes;
  std::optional<ShareRamp> ramp;
  std::string size_note;  // what a node's size stands for
  std::uint64_t node_count = 0;
  std::uint64_t edge_count = 0;
  std::uint64_t scope_edges = 0;  // edges among the chosen nodes before the cut to the ceiling
  std::uint64_t population = 0;   // ShareNodes::population
  std::uint64_t dataset_nodes = 0;
  bool sampled = false;
  // For the size guard, per node in data order: its place in the sample's
  // order (ShareNodes::sample_order), and how many of the scope's edges
  // (before the ceiling) have it as their end of later place.
  std::vector<std::uint32_t> sample_order;
  std::vector<std::uint32_t> edges_closed;
};

// ", a uniform sample of {} of {} edges (--max)" when the ceiling cut the
// scope's edges (sample_share_edges), else nothing: said on the page and by
// the command.
std::string share_edge_cut_text(std::uint64_t written, std::uint64_t in_scope);

// The largest data.js a browser loads: Chromium's engine holds a script's
// text as one string of at most 2^29 - 24 characters, and a longer one
// stops the tab (a 595 MB share did; 395 MB loaded). Other engines' limits
// are as large or larger.
inline constexpr std::uint64_t kShareScriptLimit = (std::uint64_t{1} << 29) - 24;

// The size data.js would have if written with --max `max` (below the
// node count of `data`, whose script is `bytes` long): the same sample rule
// keeps the first `max` nodes of the sample order and their edges up to the
// ceiling; only the subtitle's words and digits and the bounds' digits are
// not counted (tens of bytes).
std::uint64_t share_script_bytes_at(ShareData const& data, std::uint64_t bytes, std::uint64_t max);

// Refuses a data.js of `bytes` above `limit` before anything is written,
// saying what --max (the largest whose data.js is at most three quarters of
// the limit, and its size) or a scope gives instead.
std::expected<void, CommandError> check_share_script_size(ShareData const& data, std::uint64_t bytes,
                                                          std::uint64_t limit);

// Gathers the whole bundle content for a scope; nothing is written.
std::expected<ShareData, CommandError> build_share_data(PreparedView const& prepared, std::string_view scope,
                                                        CanvasSize canvas, std::uint64_t max);

// "window.ORBEL_DATA = ", the compact JSON object (keys in byte order, the
// arrays in Base64, non-finite numbers null), ";" and a line feed.
std::string share_data_script(ShareData const& data);

struct ShareSummary {
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  bool sampled = false;
  std::uint64_t scope_edges = 0;  // before the cut to the ceiling
  std::uint64_t population = 0;
  std::uint64_t dataset_nodes = 0;
};

// Whether `out` may take a share bundle: free, an empty folder, or a folder
// holding nothing but the files of an earlier share bundle; anything else
// (other files, or something that is not a folder) only with `force`.
std::expected<void, CommandError> check_share_destination(std::filesystem::path const& out, bool force);

// Builds the data, then creates `out` with its missing parents and writes
// index.html, viewer.js and data.js (last), each durably (mode 0666 before
// the umask, replacing an earlier file of the same name). On failure the
// files and folders this call created are removed again.
std::expected<ShareSummary, CommandError> write_share_bundle(PreparedView const& prepared, std::string_view scope,
                                                             CanvasSize canvas, std::uint64_t max,
                                                             std::filesystem::path const& out);

}  // namespace orbel::cli::headless
