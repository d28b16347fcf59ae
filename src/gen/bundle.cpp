/*
 * Generates a graph and feeds it to the store's builder as one dataset. All edge endpoints are
 * generated first, then node rows and edge rows are pushed in index order, and the endpoint arrays
 * join them only in the finishing call, so edge row i has to describe the edge at position i of
 * those arrays. Schemas, cells and edge roles all depend on params.properties and have to agree:
 * cells carry no field names, so they are pushed in the order in which the schema lists its
 * fields.
 */
#include "gen/bundle.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "core/try.hpp"
#include "gen/attributes.hpp"
#include "gen/edge_list.hpp"
#include "store/builder.hpp"

namespace orbel::gen {

namespace fs = std::filesystem;

namespace {

using store::FieldDef;
using store::PropKind;
using store::PropType;
using store::PropValue;

constexpr std::string_view kTool = "orbel-gen 1.4.0";

FieldDef field(std::string name, PropType type, bool nullable = true) {
  return FieldDef{std::move(name), std::move(type), nullable};
}

// The order is the one write_bundle pushes: label, the six shared cells, planted_block.
// planted_block alone is not nullable, because planted_block_of returns a value for every node (-1
// for no block), while any of the six shared values may be absent.
store::EntitySchema node_schema(bool properties) {
  store::EntitySchema s;
  s.id_type = store::IdType::Utf8;
  if (!properties) return s;
  auto f64 = PropType::of(PropKind::F64);
  auto cat = PropType::of(PropKind::Categorical);
  s.fields = {field("label", PropType::of(PropKind::Utf8)),
              field("weight", f64), field("score", f64), field("x2", f64), field("x3", f64),
              field("kind", cat), field("region", cat),
              field("planted_block", PropType::of(PropKind::I64), false)};
  s.label_field = "label";
  return s;
}

// Without properties only the ID type is set, which matches the empty cells pushed for each edge.
// With them, time comes last, after the shared cells, and its unit "s" matches the seconds that
// edge_time_of returns.
store::EntitySchema edge_schema(bool properties) {
  store::EntitySchema s;
  s.id_type = store::IdType::Utf8;
  if (!properties) return s;
  auto f64 = PropType::of(PropKind::F64);
  auto cat = PropType::of(PropKind::Categorical);
  s.fields = {field("weight", f64), field("score", f64), field("x2", f64), field("x3", f64),
              field("kind", cat), field("region", cat), field("time", PropType::timestamp("s"))};
  return s;
}

// The names refer to fields of edge_schema, which exist only with properties, so write_bundle
// declares the roles only in that case.
store::EdgeRoles edge_roles() {
  return store::EdgeRoles{"kind", store::WeightDecl{"weight", store::WeightKind::Strength},
                          store::TimeDecl{"time", std::nullopt, store::TimeSemantics::Event}};
}

// An absent value still pushes an empty cell; skipping it would move every later value of the row
// into the wrong field.
void push_float(std::vector<PropValue>& cells, std::optional<double> const& v) {
  if (v)
    cells.emplace_back(PropValue::F64{*v});
  else
    cells.emplace_back();
}
void push_text(std::vector<PropValue>& cells, std::optional<std::string_view> const& v) {
  if (v)
    cells.emplace_back(PropValue::Str{std::string(*v)});
  else
    cells.emplace_back();
}

// weight, score, x2, x3, kind, region: the cells nodes and edges share.
void shared_cells(std::vector<PropValue>& cells, GeneratedProperties const& g) {
  for (auto const* v : {&g.weight, &g.score, &g.x2, &g.x3}) push_float(cells, *v);
  push_text(cells, g.kind);
  // The view borrows the string held in g only for the call, since push_text copies it into the
  // cell.
  push_text(cells, g.region ? std::optional<std::string_view>(*g.region) : std::nullopt);
}

// A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number.
std::uint64_t wall_clock_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace

std::string generated_dataset_name(GeneratorParams const& p) {
  auto name = fmt::format("{}-{}-{}", topology_display_name(p.topology), p.nodes, p.edges);
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

namespace {

core::Result<fs::path> write_bundle(GeneratorParams const& params, fs::path const& bundle_path,
                                    core::MemoryBudget const& budget, bool may_replace,
                                    core::ProgressCell const* progress) {
  if (progress) core::set_progress_stage(*progress, "generate edges");
  // Runs before the builder is created, so a failure here ends the call with no builder to
  // abandon.
  ORBEL_TRY(auto edges, generate_edge_list(params, budget));
  ORBEL_TRY(auto builder, store::new_dataset_builder(bundle_path, generated_dataset_name(params), params.directed,
                                                     node_schema(params.properties), edge_schema(params.properties),
                                                     !params.explicit_edge_ids));
  // Has to be set before finish_dataset_build, which takes the builder over and commits the
  // bundle.
  builder.staging.may_replace = may_replace;
  if (params.properties) ORBEL_TRY_VOID(store::declare_edge_roles(builder, edge_roles()));

  // These three are reused by every row to save allocations, so each round clears cells and id
  // before filling them.
  GeneratedProperties g;
  std::vector<PropValue> cells;
  std::string id;
  // Progress moves in steps of this many rows, so the cell's lock is rare.
  constexpr std::uint64_t kProgressStep = 1 << 16;
  // For 150,000 rows this reports 65,536, 131,072 and 150,000; the test against count covers a
  // total that is not a multiple of the step.
  auto step = [&](std::uint64_t i, std::uint64_t count) {
    if (progress && ((i + 1) % kProgressStep == 0 || i + 1 == count))
      core::set_progress_done(*progress, i + 1);
  };
  if (progress) core::set_progress_stage(*progress, "write nodes", params.nodes, "nodes");
  for (std::uint64_t i = 0; i < params.nodes; ++i) {
    cells.clear();
    if (params.properties) {
      draw_properties(params, i, true, g);
      cells.emplace_back(PropValue::Str{g.label});
      shared_cells(cells, g);
      cells.emplace_back(PropValue::I64{planted_block_of(params, i)});
    }
    id.clear();
    append_node_id(id, i);
    // The IdRef only views id, whose buffer the next round overwrites.
    ORBEL_TRY_VOID(store::push_node_row(builder, store::IdRef{std::string_view(id)}, cells));
    step(i, params.nodes);
  }
  if (progress) core::set_progress_stage(*progress, "write edges", params.edges, "edges");
  for (std::uint64_t i = 0; i < params.edges; ++i) {
    cells.clear();
    if (params.properties) {
      draw_properties(params, i, false, g);
      shared_cells(cells, g);
      cells.emplace_back(PropValue::I64{edge_time_of(params, i)});
    }
    // Stays empty when edges store no IDs, in agreement with the flag passed to
    // new_dataset_builder above.
    std::optional<store::IdRef> edge_ref;
    if (params.explicit_edge_ids) {
      id.clear();
      append_edge_id(id, i);
      edge_ref = store::IdRef{std::string_view(id)};
    }
    ORBEL_TRY_VOID(store::push_edge_row(builder, edge_ref, cells));
    step(i, params.edges);
  }

  if (progress) core::set_progress_stage(*progress, "build topology and indexes");
  store::Provenance provenance;
  provenance.created_unix = wall_clock_seconds();
  provenance.tool = std::string(kTool);
  // Records the parameters with the bundle, so it tells which graph it holds; created_unix, by
  // contrast, can differ between runs with equal parameters.
  provenance.generator = generator_params_json(params);
  return store::finish_dataset_build(std::move(builder), edges.source(), edges.target(), std::move(provenance), budget);
}

}  // namespace

core::Result<fs::path> write_generated_bundle(GeneratorParams const& params, fs::path const& bundle_path,
                                              core::MemoryBudget const& budget, core::ProgressCell const* progress) {
  // This overload always allows replacement; a caller that must keep an existing destination uses
  // the one taking may_replace, which works under the default memory limit.
  return write_bundle(params, bundle_path, budget, true, progress);
}

core::Result<fs::path> write_generated_bundle(GeneratorParams const& params, fs::path const& bundle_path,
                                              bool may_replace, core::ProgressCell const* progress) {
  return write_bundle(params, bundle_path, core::MemoryBudget(core::default_memory_limit_bytes()), may_replace,
                      progress);
}

}  // namespace orbel::gen
