#include "cli/headless/share.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <system_error>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "analysis/run.hpp"
#include "cli/bundle_checks.hpp"
#include "cli/created_paths.hpp"
#include "cli/headless/scope_legend.hpp"
#include "cli/headless/step_log.hpp"
#include "cli/headless/svg_writer.hpp"
#include "core/count_text.hpp"
#include "core/base64.hpp"
#include "core/budget.hpp"
#include "core/durable_stream.hpp"
#include "core/leftovers.hpp"
#include "core/json/writer.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "render/canvas.hpp"
#include "render/columns.hpp"
#include "render/legend_rows.hpp"
#include "render/source.hpp"
#include "render/spatial.hpp"
#include "cli/headless/share/index_html.hpp"
#include "cli/headless/share/viewer_js.hpp"
#include "cli/headless/share_edge_sample.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::cli::headless {

namespace {

// The largest number of categories a bundle's legend lists by name.
constexpr std::uint64_t kShareLegendCategories = 24;

// Fixed, so that a share written twice keeps the same nodes.
constexpr std::uint64_t kShareNodeSeed = 0x53484152454e4f44ull;

// Nodes per piece of the parallel per-node passes.
constexpr std::size_t kShareGrain = 16384;

void put_u32_le(char* out, std::uint32_t v) {
  out[0] = static_cast<char>(v & 0xFF);
  out[1] = static_cast<char>(v >> 8 & 0xFF);
  out[2] = static_cast<char>(v >> 16 & 0xFF);
  out[3] = static_cast<char>(v >> 24 & 0xFF);
}

// The node indices whose bit is set, ascending.
std::vector<std::uint32_t> mask_members(analysis::BitSet const& mask, std::uint64_t node_count) {
  std::vector<std::uint32_t> out;
  std::uint64_t const len = std::min(mask.len, node_count);
  for (std::size_t w = 0; w < mask.words.size(); ++w) {
    std::uint64_t word = mask.words[w];
    while (word != 0) {
      std::uint64_t const i = w * 64 + static_cast<std::uint64_t>(std::countr_zero(word));
      if (i >= len) return out;
      out.push_back(static_cast<std::uint32_t>(i));
      word &= word - 1;
    }
  }
  return out;
}

analysis::BitSet const* node_mask_of(PreparedView const& prepared) {
  return prepared.mask && prepared.mask->node_mask ? prepared.mask->node_mask.get() : nullptr;
}

analysis::BitSet const* edge_mask_of(PreparedView const& prepared) {
  return prepared.mask && prepared.mask->edge_selection ? prepared.mask->edge_selection.get() : nullptr;
}

// The label column's value of each chosen node, read at once; an empty map
// when the schema declares no label field or no column has its name.
core::Result<ShareLabelMap> read_share_labels(store::Dataset const& dataset, std::span<std::uint32_t const> nodes) {
  ShareLabelMap labels;
  auto const& field = dataset.manifest().nodes.label_field;
  if (!field) return labels;
  auto const& fields = dataset.node_props().fields();
  auto const found =
      std::find_if(fields.begin(), fields.end(), [&](store::FieldDef const& f) { return f.name == *field; });
  if (found == fields.end()) return labels;
  std::vector<std::uint64_t> const rows(nodes.begin(), nodes.end());
  auto values = store::dataset_property_values(dataset, store::PropertyEntity::Nodes,
                                               static_cast<std::size_t>(found - fields.begin()), rows);
  if (!values) return std::unexpected(std::move(values).error());
  labels.reserve(values->size());
  for (auto& [row, text] : *values) labels.emplace(static_cast<std::uint32_t>(row), std::move(text));
  return labels;
}

std::string format_px(float px) { return render::format_legend_number(static_cast<double>(px)); }

CommandError io_error_at(std::filesystem::path const& path, int code) {
  return error_from_typed(core::CoreError::io_at(path, core::SystemError::from_code(code)));
}

}  // namespace

std::string_view share_index_html() { return share_files::index_html; }
std::string_view share_viewer_js() { return share_files::viewer_js; }

std::expected<ShareNodes, CommandError> choose_share_nodes(PreparedView const& prepared, std::string_view scope,
                                                           CanvasSize canvas, std::uint64_t max) {
  max = std::max<std::uint64_t>(max, 1);
  auto const& dataset = *prepared.scene.dataset;
  std::uint64_t const n = dataset.node_count();
  std::vector<std::uint32_t> candidates;
  if (scope == "all") {
    candidates.resize(static_cast<std::size_t>(n));
    for (std::size_t v = 0; v < candidates.size(); ++v) candidates[v] = static_cast<std::uint32_t>(v);
  } else if (scope == "view") {
    render::Rect const rect = canvas_world_rect(prepared.camera, canvas);
    render::collect_visible_nodes(*prepared.scene.spatial, rect, *prepared.scene.positions, 1, candidates);
  } else {
    if (auto missing = missing_result(dataset, scope_result(scope))) return std::unexpected(std::move(*missing));
    auto mask = analysis::resolve_scope(dataset, scope);
    if (!mask) return std::unexpected(error_from_typed(std::move(mask).error()));
    candidates = mask_members(*mask, n);
  }
  if (auto const* mask = node_mask_of(prepared)) candidates = render::filter_visible_ids(candidates, *mask);
  if (candidates.empty()) return std::unexpected(error_from_static_msg("the scope holds no nodes"));
  // A `view` or analysis scope's legend counts every node of the scope the
  // filter keeps, before the cut; `all` is counted by the prepared legend.
  std::optional<analysis::BitSet> counted;
  if (scope != "all") {
    counted = analysis::bitset_with_len(n);
    for (std::uint32_t v : candidates) analysis::bitset_insert(*counted, v);
  }

  // Each candidate's key is a seeded hash of its ID's rank (the rank breaks
  // a tie), so the sample is uniform and the same for any stored order.
  // Ranking every candidate, not only the kept ones, gives the size guard
  // the order in which a smaller --max drops them.
  struct Keyed {
    std::uint64_t hash;
    std::uint32_t rank;
    std::uint32_t node;
  };
  static_assert(sizeof(Keyed) == 16, "the memory budget counts 16 bytes per candidate");
  core::MemoryBudget const budget(core::default_memory_limit_bytes());
  // The keys, the candidate list beside them while they are made, the ranks.
  auto reservation = budget.reserve(20 * candidates.size() + 4 * n, "share node sample");
  if (!reservation) return std::unexpected(error_from_typed(std::move(reservation).error()));
  std::vector<std::uint32_t> const rank = store::node_id_ranks(dataset);
  std::vector<Keyed> keyed(candidates.size());
  core::parallel_for(0, candidates.size(), kShareGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint32_t const v = candidates[i];
      std::uint32_t const r = v < rank.size() ? rank[v] : v;
      keyed[i] = {core::item_seed(kShareNodeSeed, r), r, v};
    }
  });
  std::vector<std::uint32_t>().swap(candidates);
  auto const before = [](Keyed const& x, Keyed const& y) {
    return std::tie(x.hash, x.rank) < std::tie(y.hash, y.rank);
  };
  std::size_t const kept = static_cast<std::size_t>(std::min<std::uint64_t>(max, keyed.size()));
  if (kept < keyed.size()) {
    auto const cut = keyed.begin() + static_cast<std::ptrdiff_t>(kept);
    std::nth_element(keyed.begin(), cut, keyed.end(), before);
  }
  ShareNodes chosen;
  chosen.population = keyed.size();
  chosen.counted = std::move(counted);
  chosen.sampled = kept < keyed.size();
  keyed.resize(kept);
  std::sort(keyed.begin(), keyed.end(), before);
  // Listed by ID rank; each entry remembers its place in the sample order.
  std::vector<std::uint32_t> by_rank(kept);
  for (std::size_t i = 0; i < kept; ++i) by_rank[i] = static_cast<std::uint32_t>(i);
  std::sort(by_rank.begin(), by_rank.end(),
            [&](std::uint32_t x, std::uint32_t y) { return keyed[x].rank < keyed[y].rank; });
  chosen.nodes.resize(kept);
  chosen.sample_order = std::move(by_rank);
  for (std::size_t i = 0; i < kept; ++i) chosen.nodes[i] = keyed[chosen.sample_order[i]].node;
  return chosen;
}

std::string share_node_sample_text(bool sampled, std::uint64_t population, std::uint64_t dataset_nodes) {
  if (!sampled) return {};
  if (population == dataset_nodes) return " (uniform sample)";
  return fmt::format(" (uniform sample of the scope's {})", core::count_text(population, "node", "nodes"));
}

std::vector<std::string> share_node_labels(store::Dataset const& dataset, std::span<std::uint32_t const> scope,
                                           ShareLabelMap const& labels) {
  std::vector<std::string> out(scope.size());
  core::parallel_for(0, scope.size(), kShareGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::string id = store::node_id_text(dataset, scope[i]);
      auto const found = labels.find(scope[i]);
      if (found != labels.end() && found->second && !found->second->empty())
        out[i] = fmt::format("{} ({})", *found->second, id);
      else
        out[i] = std::move(id);
    }
  });
  return out;
}

std::string share_edge_cut_text(std::uint64_t written, std::uint64_t in_scope) {
  if (in_scope <= written) return {};
  return fmt::format(", a uniform sample of {} of {} edges (--max)", written, in_scope);
}

namespace {

// The Base64 length of `bytes` bytes, padded.
std::uint64_t base64_size(std::uint64_t bytes) { return (bytes + 2) / 3 * 4; }

// The bytes data.js spends on `nodes` nodes and `edges` edges beyond their
// labels: the three per-node arrays and the edge array, in Base64.
std::uint64_t array_bytes(std::uint64_t nodes, std::uint64_t edges) {
  return base64_size(8 * nodes) + 2 * base64_size(4 * nodes) + base64_size(8 * edges);
}

// Walks the sample order once: for m = 1, 2, … the script size the share
// with --max m would have; `visit(m, size)` returns false to stop.
template <typename Visit>
void walk_script_sizes(ShareData const& data, std::uint64_t bytes, Visit visit) {
  std::size_t const count = data.labels.size();
  if (data.sample_order.size() != count || data.edges_closed.size() != count) return;
  // A label's cost in the script: its JSON literal and the comma after it.
  std::vector<std::uint64_t> label_cost(count);
  std::string literal;
  for (std::size_t i = 0; i < count; ++i) {
    literal.clear();
    json::append_string(literal, data.labels[i]);
    label_cost[data.sample_order[i]] = literal.size() + 1;
  }
  std::vector<std::uint32_t> closed(count);
  for (std::size_t i = 0; i < count; ++i) closed[data.sample_order[i]] = data.edges_closed[i];
  std::uint64_t labels_now = 0;
  for (std::uint64_t cost : label_cost) labels_now += cost;
  std::uint64_t const now = array_bytes(count, data.edge_count) + labels_now;
  std::uint64_t const fixed = bytes > now ? bytes - now : 0;
  std::uint64_t labels = 0, edges = 0;
  for (std::size_t k = 0; k < count; ++k) {
    labels += label_cost[k];
    edges += closed[k];
    std::uint64_t const m = k + 1;
    if (!visit(m, fixed + labels + array_bytes(m, std::min(m, edges)))) return;
  }
}

}  // namespace

std::uint64_t share_script_bytes_at(ShareData const& data, std::uint64_t bytes, std::uint64_t max) {
  std::uint64_t out = bytes;
  walk_script_sizes(data, bytes, [&](std::uint64_t m, std::uint64_t size) {
    if (m > max) return false;
    out = size;
    return true;
  });
  return out;
}

std::expected<void, CommandError> check_share_script_size(ShareData const& data, std::uint64_t bytes,
                                                          std::uint64_t limit) {
  if (bytes <= limit) return {};
  // The largest --max whose data.js stays within three quarters of the
  // limit (room for what the estimate does not count), else 1.
  std::uint64_t const target = limit / 4 * 3;
  std::uint64_t fitting = 1, fitting_bytes = 0;
  bool first = true;
  walk_script_sizes(data, bytes, [&](std::uint64_t m, std::uint64_t size) {
    if (first || size <= target) {
      fitting = m;
      fitting_bytes = size;
    }
    first = false;
    return size <= target;
  });
  return std::unexpected(error_from_format(
      "this share's data.js would be {} MB, more than a browser can load (at most {} MB); "
      "write fewer nodes and edges with --max {} (about {} MB), or share a smaller scope (--scope view of a "
      "zoomed-in view, or an analysis scope such as leiden/community=3)",
      bytes / 1'000'000, limit / 1'000'000, fitting, fitting_bytes / 1'000'000));
}

std::vector<std::uint32_t> share_scope_edges(store::Dataset const& dataset, std::span<std::uint32_t const> scope,
                                             std::span<std::uint32_t const> local,
                                             analysis::BitSet const* edge_mask, bool show_edges) {
  std::vector<std::uint32_t> out;
  if (!show_edges) return out;
  auto const& rows = dataset.out_rows();
  auto const dst = dataset.dst();
  for (std::uint32_t v : scope) {
    if (std::uint64_t{v} + 1 >= rows.off.size()) continue;
    std::uint64_t const end = std::min<std::uint64_t>(rows.off[v + 1], rows.eid.size());
    for (std::uint64_t k = rows.off[v]; k < end; ++k) {
      std::uint32_t const e = rows.eid[k];
      if (e >= dst.size()) continue;
      std::uint32_t const u = dst[e];
      if (u >= local.size() || local[u] == kNotShared) continue;
      if (edge_mask && (e >= edge_mask->len || !analysis::bitset_contains(*edge_mask, e))) continue;
      out.push_back(e);
    }
  }
  return out;
}

std::expected<ShareData, CommandError> build_share_data(PreparedView const& prepared, std::string_view scope,
                                                        CanvasSize canvas, std::uint64_t max) {
  max = std::max<std::uint64_t>(max, 1);
  StepLog steps;
  auto const& dataset = *prepared.scene.dataset;
  auto const& positions = *prepared.scene.positions;
  auto const& style = prepared.view.style;
  auto const& mapping = prepared.columns;
  std::uint64_t const n = dataset.node_count();

  auto chosen = choose_share_nodes(prepared, scope, canvas, max);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  std::vector<std::uint32_t> const& nodes = chosen->nodes;

  // The place table and the per-node and per-edge arrays, their Base64 text
  // included, are the large allocations here.
  core::MemoryBudget const budget(core::default_memory_limit_bytes());
  std::uint64_t const per_item = 2 * (8 + 4 + 4 + 8) * 4 / 3;
  auto reservation = budget.reserve(4 * n + per_item * 2 * nodes.size(), "share bundle");
  if (!reservation) return std::unexpected(error_from_typed(std::move(reservation).error()));

  std::vector<std::uint32_t> place(static_cast<std::size_t>(n), kNotShared);
  for (std::size_t i = 0; i < nodes.size(); ++i) place[nodes[i]] = static_cast<std::uint32_t>(i);

  std::vector<std::uint32_t> edge_ids =
      share_scope_edges(dataset, nodes, place, edge_mask_of(prepared), style.show_edges);
  std::uint64_t const scope_edges = edge_ids.size();
  auto const src = dataset.src(), dst = dataset.dst();
  // Per node, the scope edges whose later end in the sample order it is:
  // the size guard's count of the edges a smaller --max keeps.
  std::vector<std::uint32_t> edges_closed(nodes.size(), 0);
  for (std::uint32_t e : edge_ids) {
    std::uint32_t const a = place[src[e]], b = place[dst[e]];
    ++edges_closed[chosen->sample_order[a] > chosen->sample_order[b] ? a : b];
  }
  if (scope_edges > max) {
    // The sample keys each scope edge (hash, ends, index: 24 bytes) and
    // ranks every node by ID.
    auto keys = budget.reserve(24 * scope_edges + 4 * n, "share edge sample");
    if (!keys) return std::unexpected(error_from_typed(std::move(keys).error()));
    edge_ids = sample_share_edges(dataset, std::move(edge_ids), max);
  }
  bool const undirected = !dataset.directed();
  // Undirected, an edge runs from the end shown first. The edges are listed
  // by their ends' places (node-ID order), not by edge index, directed too.
  auto const ends = [&](std::uint32_t e) {
    return undirected ? store::edge_ends_shown(dataset, src[e], dst[e]) : std::pair(src[e], dst[e]);
  };
  std::sort(edge_ids.begin(), edge_ids.end(), [&](std::uint32_t x, std::uint32_t y) {
    auto const [xa, xb] = ends(x);
    auto const [ya, yb] = ends(y);
    return std::tuple(place[xa], place[xb], x) < std::tuple(place[ya], place[yb], y);
  });

  ShareData data;
  data.node_count = nodes.size();
  data.edge_count = edge_ids.size();
  data.scope_edges = scope_edges;
  data.sampled = chosen->sampled;
  data.population = chosen->population;
  data.dataset_nodes = n;
  data.sample_order = std::move(chosen->sample_order);
  data.edges_closed = std::move(edges_closed);

  auto labels = read_share_labels(dataset, nodes);
  if (!labels) return std::unexpected(error_from_typed(std::move(labels).error()));
  data.labels = share_node_labels(dataset, nodes, *labels);

  std::string edge_bytes(8 * edge_ids.size(), '\0'), xy, rgba, sizes;
  for (std::size_t i = 0; i < edge_ids.size(); ++i) {
    auto const [a, b] = ends(edge_ids[i]);
    put_u32_le(&edge_bytes[8 * i], place[a]);
    put_u32_le(&edge_bytes[8 * i + 4], place[b]);
  }

  float constexpr inf = std::numeric_limits<float>::infinity();
  data.bounds = {inf, inf, -inf, -inf};
  float constexpr nan = std::numeric_limits<float>::quiet_NaN();
  auto position_of = [&](std::uint32_t v) { return v < positions.size() ? positions[v] : render::Point{nan, nan}; };
  xy.resize(8 * nodes.size());
  rgba.resize(4 * nodes.size());
  sizes.resize(4 * nodes.size());
  core::parallel_for(0, nodes.size(), kShareGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint32_t const v = nodes[i];
      auto const p = position_of(v);
      put_u32_le(&xy[8 * i], std::bit_cast<std::uint32_t>(p[0]));
      put_u32_le(&xy[8 * i + 4], std::bit_cast<std::uint32_t>(p[1]));
      auto const color = render::node_color_at(mapping, v);
      for (std::size_t k = 0; k < 4; ++k) rgba[4 * i + k] = static_cast<char>(channel_byte(color[k]));
      float const size =
          render::node_diameter_at(mapping, v, style.base_node_px, style.size.min_px, style.size.max_px);
      put_u32_le(&sizes[4 * i], std::bit_cast<std::uint32_t>(size));
    }
  });
  for (std::uint32_t v : nodes) {
    auto const p = position_of(v);
    for (std::size_t axis = 0; axis < 2; ++axis) {
      if (std::isnan(p[axis])) continue;
      data.bounds[axis] = std::min(data.bounds[axis], p[axis]);
      data.bounds[axis + 2] = std::max(data.bounds[axis + 2], p[axis]);
    }
  }
  steps.done("gathering");
  data.positions = core::encode_base64(xy);
  data.colors = core::encode_base64(rgba);
  data.sizes = core::encode_base64(sizes);
  data.edges = core::encode_base64(edge_bytes);
  steps.done("encoding");

  auto const& manifest = dataset.manifest();
  data.title = manifest.name;
  data.subtitle = fmt::format("{} of {}, {}{}{} · scope: {} · dataset {}", data.node_count,
                              core::count_text(n, "node", "nodes"), core::count_text(data.edge_count, "edge", "edges"),
                              share_node_sample_text(data.sampled, data.population, n),
                              share_edge_cut_text(data.edge_count, data.scope_edges), scope,
                              std::string_view(manifest.dataset_id).substr(0, 12));
  if (scope == "view") {
    render::Rect const r = canvas_world_rect(prepared.camera, canvas);
    data.camera = ShareCamera{(r[0] + r[2]) * 0.5f, (r[1] + r[3]) * 0.5f, r[2] - r[0]};
  }
  data.edge_alpha = std::min(1.0f, std::max(0.03f, style.edge_alpha));

  render::Legend const legend = chosen->counted ? scope_legend(mapping, *chosen->counted) : mapping.legend;
  data.legend_title = legend.title;
  // The rows the SVG render's legend draws for the same view, its colour
  // bar and the bar's end values included, counted over the scope.
  for (auto const& row : render::build_legend_rows(legend, mapping.palette, kShareLegendCategories)) {
    if (auto const* swatch = std::get_if<render::LegendSwatchRow>(&row)) {
      data.categories.emplace_back(swatch->label, svg_color(swatch->color));
    } else if (auto const* note = std::get_if<render::LegendNoteRow>(&row)) {
      data.notes.push_back(note->text);
    } else if (auto const* ramp = std::get_if<render::LegendRampRow>(&row)) {
      ShareRamp bar{{}, ramp->low_label, ramp->high_label};
      for (auto const& stop : ramp->stops) bar.stops.push_back(svg_color(stop));
      data.ramp = std::move(bar);
    }
  }
  auto const& size = style.size;
  data.size_note = size.source.kind == render::MappingSource::Kind::None
                       ? fmt::format("node size: the same for every node ({} px)", format_px(style.base_node_px))
                       : fmt::format("node size: {}, {} to {} px", render::mapping_source_spec(size.source),
                                     format_px(size.min_px), format_px(size.max_px));
  return data;
}

std::string share_data_script(ShareData const& data) {
  json::Writer w(json::Layout::Compact);
  auto number = [&](float v) { w.f64(static_cast<double>(v)); };
  // Keys in ascending byte order at every level.
  w.begin_object();
  w.key("colors");
  w.string(data.colors);
  w.key("edges");
  w.string(data.edges);
  w.key("labels");
  w.begin_array();
  for (auto const& label : data.labels) w.string(label);
  w.end_array();
  w.key("legend");
  w.begin_object();
  w.key("categories");
  w.begin_array();
  for (auto const& [label, color] : data.categories) {
    w.begin_array();
    w.string(label);
    w.string(color);
    w.end_array();
  }
  w.end_array();
  w.key("notes");
  w.begin_array();
  for (auto const& note : data.notes) w.string(note);
  w.end_array();
  w.key("ramp");
  if (data.ramp) {
    w.begin_object();
    w.key("high");
    w.string(data.ramp->high);
    w.key("low");
    w.string(data.ramp->low);
    w.key("stops");
    w.begin_array();
    for (auto const& stop : data.ramp->stops) w.string(stop);
    w.end_array();
    w.end_object();
  } else {
    w.null();
  }
  w.key("size");
  w.string(data.size_note);
  w.key("title");
  w.string(data.legend_title);
  w.end_object();
  w.key("meta");
  w.begin_object();
  w.key("bounds");
  w.begin_array();
  for (float b : data.bounds) number(b);
  w.end_array();
  w.key("camera");
  if (data.camera) {
    w.begin_object();
    w.key("cx");
    number(data.camera->cx);
    w.key("cy");
    number(data.camera->cy);
    w.key("span");
    number(data.camera->span);
    w.end_object();
  } else {
    w.null();
  }
  w.key("edgeAlpha");
  number(data.edge_alpha);
  w.key("subtitle");
  w.string(data.subtitle);
  w.key("title");
  w.string(data.title);
  w.end_object();
  w.key("positions");
  w.string(data.positions);
  w.key("sizes");
  w.string(data.sizes);
  w.end_object();
  // Only a path that is not UTF-8 can fail a writer, and none is written here.
  std::string text = w.finish().value_or(std::string{});
  text.insert(0, "window.ORBEL_DATA = ");
  text += ";\n";
  return text;
}

namespace {

// The opening a share gives each of its files: a user's file that merely
// carries one of the names does not begin so, and makes the folder the
// user's.
std::string_view share_file_opening(std::string_view name) {
  if (name == "index.html") return "<title>Orbel view</title>";
  if (name == "viewer.js") return "ORBEL_DATA";
  if (name == "data.js") return "window.ORBEL_DATA = ";
  return {};
}

// Whether a regular file (not a link) begins as a share's file of its name:
// data.js with its assignment, the other two with their mark in their first
// kibibyte.
bool is_share_file(std::filesystem::path const& path, std::string_view name) {
  std::string_view const opening = share_file_opening(name);
  if (opening.empty()) return false;
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st{};
  std::string head(1024, '\0');
  std::size_t got = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got < head.size()) {
      ssize_t const n = ::read(fd, head.data() + got, head.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  head.resize(got);
  if (name == "data.js") return head.starts_with(opening);
  return head.find(opening) != std::string::npos;
}

// A folder (not a link to one) that holds nothing but an earlier share's
// files, each recognised by its content, not only by its name.
bool holds_only_a_share(std::filesystem::path const& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string const name = it->path().filename().string();
    if (!is_share_file(it->path(), name)) return false;
  }
  return !ec;
}

}  // namespace

std::expected<ShareSummary, CommandError> write_share_bundle(PreparedView const& prepared, std::string_view scope,
                                                             CanvasSize canvas, std::uint64_t max,
                                                             std::filesystem::path const& out) {
  auto data = build_share_data(prepared, scope, canvas, max);
  if (!data) return std::unexpected(std::move(data).error());
  StepLog steps;
  std::string const script = share_data_script(*data);
  if (auto fits = check_share_script_size(*data, script.size(), kShareScriptLimit); !fits)
    return std::unexpected(std::move(fits).error());
  ShareSummary const summary{data->node_count, data->edge_count, data->sampled, data->scope_edges,
                             data->population, data->dataset_nodes};
  *data = ShareData{};  // the Base64 texts are in the script now
  steps.done("json");

  namespace fs = std::filesystem;
  using Files = std::array<std::pair<char const*, std::string_view>, 3>;
  Files const files{std::pair{"index.html", share_index_html()}, std::pair{"viewer.js", share_viewer_js()},
                    std::pair{"data.js", std::string_view(script)}};
  auto write_into = [&](fs::path const& folder, CreatedPaths& created) -> std::expected<void, CommandError> {
    for (auto const& [name, text] : files) {
      fs::path const path = folder / name;
      created.file(path);
      auto stream = core::DurableStream::open(path, 0666);
      if (!stream) return std::unexpected(error_from_typed(std::move(stream).error()));
      if (auto written = stream->write(text); !written)
        return std::unexpected(error_from_typed(std::move(written).error()));
      if (auto committed = stream->commit(); !committed)
        return std::unexpected(error_from_typed(std::move(committed).error()));
    }
    return {};
  };

  // What this call creates goes again when it fails.
  CreatedPaths created;
  std::error_code ec;
  auto const existing = fs::symlink_status(out, ec);
  bool const earlier_share = fs::is_directory(existing) && holds_only_a_share(out);
  if (fs::is_directory(existing) && !earlier_share) {
    // A folder of the user's own (allowed with --force): the three files are
    // replaced in it, and nothing else there is touched.
    if (auto w = write_into(out, created); !w) return std::unexpected(std::move(w).error());
    created.keep();
    steps.done("writing");
    return summary;
  }
  // Otherwise the folder is written whole under a hidden name beside --out
  // and renamed into place: a reader never meets half a share, and what was
  // at --out (an earlier share, a file --force replaces, a symbolic link) is
  // replaced, never written through.
  fs::path const parent = out.has_parent_path() ? out.parent_path() : fs::path(".");
  created.folder(parent);
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(io_error_at(out, ec.value()));
  core::remove_ended_leftovers(parent);
  auto own_staging = core::create_own_folder(parent / out.filename(), "share", false);
  if (!own_staging) return std::unexpected(error_from_typed(std::move(own_staging).error()));
  fs::path const& staging = own_staging->path;
  CreatedPaths staged;
  staged.folder(staging);
  if (fs::create_directory(staging, ec); ec) return std::unexpected(io_error_at(out, ec.value()));
  if (auto w = write_into(staging, staged); !w) return std::unexpected(std::move(w).error());
  core::commit_step();
  core::CommitSection section;  // a stop lands before the swap below or after it
  // What stands at --out is swapped with the new share in one step, so that
  // a process killed at any moment leaves either share at --out, never none.
  // The two-step form below stays for file systems without the exchange.
  if (fs::exists(existing) && ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) {
    core::commit_step();
    staged.keep();
    created.keep();
    fs::remove_all(staging, ec);  // the staging name now holds what --out held
    steps.done("writing");
    return summary;
  }
  fs::path aside;
  core::FolderLease aside_lease;
  if (earlier_share) {
    auto own_aside = core::create_own_folder(parent / out.filename(), "share-old", false);
    if (!own_aside) return std::unexpected(error_from_typed(std::move(own_aside).error()));
    aside = own_aside->path;
    aside_lease = std::move(own_aside->lease);
    if (fs::rename(out, aside, ec); ec) return std::unexpected(io_error_at(out, ec.value()));
  } else if (fs::exists(existing)) {
    if (fs::remove(out, ec); ec) return std::unexpected(io_error_at(out, ec.value()));
  }
  if (fs::rename(staging, out, ec); ec) {
    std::error_code ignored;
    if (!aside.empty()) fs::rename(aside, out, ignored);
    return std::unexpected(io_error_at(out, ec.value()));
  }
  core::commit_step();
  staged.keep();
  created.keep();
  if (!aside.empty()) fs::remove_all(aside, ec);
  steps.done("writing");
  return summary;
}

std::expected<void, CommandError> check_share_destination(std::filesystem::path const& out, bool force) {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto const status = fs::symlink_status(out, ec);
  if (!fs::exists(status)) return {};
  // A share is a folder: /dev/stdout, a pipe or a device cannot take one, and
  // replacing it (even with --force) would take the name from the system.
  if (core::writes_in_place(out))
    return std::unexpected(error_from_format(
        "{} is not a regular file or folder (a terminal, pipe, device or open descriptor); a share is a folder: "
        "choose a folder's path",
        core::path_text(out)));
  if ((fs::is_directory(status) && holds_only_a_share(out)) || force) return {};
  return std::unexpected(error_from_format("{} already exists. Choose another destination, or allow replacing it (--force)",
                                           core::path_text(out)));
}

}  // namespace orbel::cli::headless
