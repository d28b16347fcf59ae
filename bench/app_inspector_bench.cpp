// In-process frames of the inspector's bodies at 3840 x 2160 pixels (2 pixels
// per point), each beside plain Dear ImGui drawing the same visible rows with
// no reads, in the same run:
// - the node bodies ("Properties" and "Neighbours") for a node with 200
//   properties and 50 results of three node columns each: the first frame
//   (the property memo filled from the shards) and the steady frames;
// - the group bodies ("Group" and "Highest-degree members") for a group of
//   2,000,000 members with a cached 5,000,000-record edge aggregate and an
//   active display filter: the first frame (the group memo's passes) and the
//   steady frames;
// - the memo's pass over the records alone, beside python3-numpy's bincount
//   of the same source and target groups weighted by the counts
//   (ORBEL_BENCH_PEERS=0 skips it).
// Aims: steady frames within 1.5x of plain ImGui and under 1 ms; the memo's
// pass at least as fast as numpy.
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "analysis/bitset.hpp"
#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/inspector/inspector_edge_group_sections.hpp"
#include "app/ui/inspector/inspector_node_sections.hpp"
#include "imgui_bench_context.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/edge_aggregate.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace {

using namespace orbel;

constexpr int kProperties = 200;
constexpr int kResults = 50;
constexpr std::uint32_t kNodes = 40;
constexpr std::uint32_t kMembers = 2'000'000;
constexpr std::uint32_t kRecords = 5'000'000;
constexpr std::uint32_t kGroups = 1000;

// Every body is drawn into a 300-point column, as the inspector's card is.
template <class F>
void column_frame(bench::ImGuiBenchContext& gui, F&& body) {
  gui.full_screen_frame([&] {
    ImGui::BeginChild(1, ImVec2(300, 1080), false, ImGuiWindowFlags_NoScrollbar);
    body();
    ImGui::EndChild();
  });
}

// Builds a small dataset on disk and keeps what the node bodies take: an open workspace, the
// loaded result columns and one neighbour page. Node 0 is the node under test, the hub of a star
// with edges to nodes 1 to 39, so its out-degree is 39 and its in-degree 0. The constructor throws
// on the failures it checks, so a finished fixture has an open dataset.
struct NodeFixture {
  std::filesystem::path dir;
  std::optional<app::Workspace> workspace;
  std::vector<analysis::LoadedColumns> results;
  analysis::NeighbourPage page;

  explicit NodeFixture(std::filesystem::path folder) : dir(std::move(folder)) {
    store::EntitySchema node_schema, edge_schema;
    for (int p = 0; p < kProperties; ++p)
      node_schema.fields.push_back({fmt::format("property_{}", p), store::PropType::of(store::PropKind::Utf8), true});
    auto b = store::new_dataset_builder(dir / "nodes", "inspector", true, node_schema, edge_schema, true);
    if (!b) throw std::runtime_error(b.error().display());
    for (std::uint32_t i = 0; i < kNodes; ++i) {
      std::vector<store::PropValue> cells;
      // Cells follow the order of the schema's fields, one per property. Node 0 gets "value 3 of
      // 0" in property_3, the text node_plain_imgui formats again for its own rows.
      for (int p = 0; p < kProperties; ++p)
        cells.emplace_back(store::PropValue::Str{fmt::format("value {} of {}", p, i)});
      std::string const id = fmt::format("node-{}", i);
      if (!store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells)) throw std::runtime_error("node row");
    }
    std::vector<std::uint32_t> src, dst;
    // Each edge adds one row without cells, since the edge schema is empty, and one entry in src
    // and dst, which keeps the three the same length.
    for (std::uint32_t k = 1; k < kNodes; ++k) {
      if (!store::push_edge_row(*b, std::nullopt, {})) throw std::runtime_error("edge row");
      src.push_back(0);
      dst.push_back(k);
    }
    auto root =
        store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    if (!root) throw std::runtime_error(root.error().display());
    auto ds = store::open_dataset(*root);
    if (!ds) throw std::runtime_error(ds.error().display());
    for (int r = 0; r < kResults; ++r) {
      auto result = analysis::new_analysis_result(fmt::format("result_{}", r), "bench", "none");
      result.meta.dataset_id = (*ds)->manifest().dataset_id;
      for (int c = 0; c < 3; ++c) {
        std::vector<double> values(kNodes);
        // The factor r * 3 + c runs from 0 to 149, so each column has its own slope: result 49,
        // column 2 holds 0.149 at node 0 and 0.298 at node 1, while result 0, column 0 is all
        // zeros.
        for (std::uint32_t i = 0; i < kNodes; ++i) values[i] = 0.001 * (r * 3 + c) * (i + 1);
        analysis::add_result_column(result, fmt::format("column_{}", c), analysis::ColumnEntity::Node,
                                    analysis::column_kind::Numeric{}, "a bench column",
                                    analysis::ColumnValues(std::move(values)));
      }
      if (!analysis::save_result(**ds, result)) throw std::runtime_error("save result");
      auto loaded = analysis::load_result_columns(**ds, result.meta.name);
      if (!loaded) throw std::runtime_error(loaded.error().display());
      results.push_back(std::move(*loaded));
    }
    // The page is read once, with zeros matching the direction and offset the benches start from,
    // and the frames draw this copy, so this fetch is not part of their time.
    auto got = app::ui::inspector_neighbour_page(**ds, 0, 0, 0);
    if (!got) throw std::runtime_error(got.error().display());
    page = std::move(*got);
    workspace.emplace();
    workspace->dataset = *ds;
  }
  store::Dataset const& dataset() const { return *workspace->dataset; }
};

// Fills by hand the scene parts handed to the group bodies; no dataset or layout is built. Group 0
// holds all members. The aggregate sits in the scene's cache, and the second owner here lets
// group_memo_pass and the numpy files read the records directly.
struct GroupFixture {
  render::Scene scene;
  render::DisplayMasks masks;
  std::vector<std::uint32_t> members;
  std::shared_ptr<render::EdgeAggregate> aggregate;

  GroupFixture() {
    auto index = std::make_shared<render::SpatialIndex>();
    index->order.resize(kMembers);
    for (std::uint32_t i = 0; i < kMembers; ++i) index->order[i] = i;
    for (std::uint32_t g = 0; g < kGroups; ++g) {
      render::Cell cell;
      // Cell 0 covers [0, 2,000,000) and the other 999 cells cover the empty range [2,000,000,
      // 2,000,000). They exist so that every group number drawn for the records below, 0 to 999,
      // has a cell.
      cell.node_start = g == 0 ? 0 : kMembers;
      cell.node_end = kMembers;
      cell.side = 10.0f;
      cell.depth = 3;
      index->cells.push_back(cell);
    }
    scene.spatial = index;
    scene.edge_aggregates = std::make_unique<render::EdgeAggregateCache>();
    scene.pending_edge_aggregates = std::make_unique<render::PendingAggregates>();

    auto mask = std::make_shared<analysis::BitSet>(analysis::bitset_with_len(kMembers));
    // Every third member passes the filter: 0, 3, up to 1,999,998, which is 666,667 members and
    // the count written in group_plain_imgui.
    for (std::uint32_t i = 0; i < kMembers; i += 3) analysis::bitset_insert(*mask, i);
    masks.node_mask = mask;
    // The mask and generation are set before masks_identity reads the masks for the cache key
    // below; changing them afterwards could leave the aggregate under a key that no longer
    // matches.
    masks.generation = 7;

    aggregate = std::make_shared<render::EdgeAggregate>();
    aggregate->depth = 3;
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::uint32_t> group(0, kGroups - 1), count(1, 40);
    aggregate->links.reserve(kRecords);
    // A draw with equal ends is dropped, about one in 1,000, so links holds only records between
    // two different groups; the loop therefore counts stored records, not draws. The fixed seed
    // repeats the same records on each run.
    while (aggregate->links.size() < kRecords) {
      std::uint32_t const a = group(rng), b = group(rng);
      if (a != b) aggregate->links.push_back({a, b, count(rng)});
    }
    aggregate->internal[0] = 12345;
    scene.edge_aggregates->map.emplace(render::AggregateKey{3, render::masks_identity(&masks)}, aggregate);

    std::vector<float> degrees(kMembers);
    // The product wraps modulo 2^32, which is defined for unsigned values, and the remainder
    // spreads the degrees over 0 to 99,999: member 1 gets 35761 and member 2 gets 4226. With
    // 2,000,000 members many degrees repeat.
    for (std::uint32_t i = 0; i < kMembers; ++i) degrees[i] = static_cast<float>((i * 2654435761u) % 100000);
    members = app::ui::highest_degree_members(*index, 0, degrees);
  }
};

std::filesystem::path scratch_dir() {
  // mkdtemp writes the chosen name over the XXXXXX in tmpl itself, so the string returned is the
  // real folder, and separate runs get separate folders.
  std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-inspector-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return tmpl;
}

void plain_rows(std::vector<std::pair<std::string, std::string>> const& rows) {
  for (auto const& [k, v] : rows) {
    ImGui::TextUnformatted(k.c_str());
    ImGui::SameLine(150.0f);
    ImGui::TextUnformatted(v.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::filesystem::path const dir = scratch_dir();
  {
    // The fixtures live in this inner block so that they are destroyed before the folder is
    // removed below. The benchmark lambdas hold references to them and to the locals beside them,
    // so the run has to happen inside the block too.
    NodeFixture node(dir);
    GroupFixture group;
    bench::ImGuiBenchContext gui;

    benchmark::RegisterBenchmark("node_first_frame", [&](benchmark::State& s) {
      std::uint8_t direction = 0;
      std::uint64_t offset = 0;
      app::ui::DeferredOp op;
      for (auto _ : s) {
        // A new memo in each iteration makes each frame pay for filling it.
        app::ui::NodePropertiesMemo memo;
        column_frame(gui, [&] {
          app::ui::node_properties_section(true, node.dataset(), node.results, 0, memo);
          app::ui::node_neighbours_section(true, node.workspace, node.page, direction, offset, op);
        });
      }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("node_steady_frame", [&](benchmark::State& s) {
      std::uint8_t direction = 0;
      std::uint64_t offset = 0;
      app::ui::DeferredOp op;
      // The memo outlives the loop, so only the first iteration of a run fills it and the others
      // draw from it.
      app::ui::NodePropertiesMemo memo;
      for (auto _ : s) {
        column_frame(gui, [&] {
          app::ui::node_properties_section(true, node.dataset(), node.results, 0, memo);
          app::ui::node_neighbours_section(true, node.workspace, node.page, direction, offset, op);
        });
      }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("node_plain_imgui", [&](benchmark::State& s) {
      std::vector<std::pair<std::string, std::string>> rows{{"Out-degree", "39"}, {"In-degree", "0"}};
      for (int p = 0; p < kProperties; ++p)
        rows.emplace_back(fmt::format("property_{}", p), fmt::format("value {} of 0", p));
      // These texts, like the labels, are made before the loop, so only the drawing is timed.
      for (auto const& row : app::ui::node_result_rows(node.results, 0)) rows.emplace_back(row.key, row.value);
      std::vector<std::string> labels;
      for (auto const& e : node.page.entries) labels.push_back(fmt::format("→ node-{}", e.neighbour));
      for (auto _ : s) {
        column_frame(gui, [&] {
          plain_rows(rows);
          ImGui::TextUnformatted("1–25 of 39");
          for (auto const& l : labels) ImGui::Selectable(l.c_str());
          ImGui::Button("Previous");
          ImGui::SameLine();
          ImGui::Button("Next");
        });
      }
    })->Unit(benchmark::kMillisecond);

    render::Camera camera;
    auto const draw_group = [&](app::ui::GroupEdgeMemo& memo, app::ui::DeferredOp& op) {
      column_frame(gui, [&] {
        app::ui::group_summary_section(true, group.scene, 0, std::nullopt, &group.masks, memo);
        app::ui::group_members_section(true, group.members, node.workspace, op, {3840, 2160},
                                       group.scene.spatial->cells[0], camera);
      });
    };
    benchmark::RegisterBenchmark("group_first_frame", [&](benchmark::State& s) {
      app::ui::DeferredOp op;
      for (auto _ : s) {
        app::ui::GroupEdgeMemo memo;
        draw_group(memo, op);
      }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("group_steady_frame", [&](benchmark::State& s) {
      app::ui::DeferredOp op;
      app::ui::GroupEdgeMemo memo;
      for (auto _ : s) draw_group(memo, op);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("group_plain_imgui", [&](benchmark::State& s) {
      std::vector<std::pair<std::string, std::string>> const rows{
          {"Members", "2 000 000"},         {"Shown by filter", "666 667"}, {"Depth", "3"},
          {"Internal edges", "12 345"},     {"To other groups", "0"},       {"From other groups", "0"}};
      std::vector<std::string> labels;
      // Takes the first 12 members, so the fixture's list must hold at least that many.
      for (std::size_t i = 0; i < 12; ++i) labels.push_back(fmt::format("{}", group.members[i]));
      for (auto _ : s) {
        column_frame(gui, [&] {
          plain_rows(rows);
          for (auto const& l : labels) ImGui::Selectable(l.c_str());
          ImGui::Button("Zoom into group", ImVec2(-1, 0));
        });
      }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("group_memo_pass", [&](benchmark::State& s) {
      // No frame is drawn here: one call sums the records for group 0, and DoNotOptimize keeps the
      // compiler from dropping the unused result.
      for (auto _ : s) benchmark::DoNotOptimize(app::ui::group_link_sums(*group.aggregate, 0));
    })->Unit(benchmark::kMillisecond);

    std::vector<std::pair<std::string, std::string>> pairs{{"node_steady_frame", "node_plain_imgui"},
                                                           {"node_first_frame", "node_plain_imgui"},
                                                           {"group_steady_frame", "group_plain_imgui"},
                                                           {"group_first_frame", "group_plain_imgui"}};
    if (bench::peers_wanted()) {
      // Writes one field of the records as bare 32-bit integers in the machine's byte order,
      // 20,000,000 bytes for 5,000,000 records, and returns the path. The stream closes when the
      // lambda returns, so the files are complete before the peer starts.
      auto write = [&](char const* name, auto field) {
        std::vector<std::uint32_t> values;
        values.reserve(group.aggregate->links.size());
        for (auto const& link : group.aggregate->links) values.push_back(field(link));
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<char const*>(values.data()),
                  static_cast<std::streamsize>(values.size() * sizeof(std::uint32_t)));
        return (dir / name).string();
      };
      auto const from = write("from.u32", [](render::GroupLink const& l) { return l.from; });
      auto const to = write("to.u32", [](render::GroupLink const& l) { return l.to; });
      auto const counts = write("count.u32", [](render::GroupLink const& l) { return l.count; });
      // numpy runs here, before any of the benches start, so the two do not compete for the
      // processor.
      auto peer = bench::run_peer_metrics("app_inspector_numpy.py", {from, to, counts, std::to_string(kGroups)});
      if (peer) {
        bench::register_measured("numpy_bincount", std::stod(peer->at("bincount_s")));
        pairs.push_back({"group_memo_pass", "numpy_bincount"});
      } else {
        fmt::print("  peer app_inspector_numpy.py did not run (python3-numpy)\n");
      }
    }
    bench::RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
  }
  // With an error code, a folder that cannot be removed does not throw, and the exit status stays
  // 0.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
