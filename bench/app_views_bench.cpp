// The Communities and Arrangement windows per frame, in process, at 3840 x
// 2160 pixels (2 pixels per point), each beside a plain Dear ImGui loop
// drawing the same number of primitives in the same run. Measures the CPU
// time of building the draw lists; no back end, nothing is rendered.
//
//   app_views_bench [benchmark flags]
//
// Rows:
// - matrix: the community matrix at n = 80 (6,400 cells and 80 row labels),
//   beside plain_rects (6,400 AddRectFilled and 80 AddText).
// - sankey: the attribute flows of 9 values and 13 community columns (every
//   count non-zero: 234 ribbons), beside plain_meshes (the same ribbons as
//   42-vertex meshes through PrimReserve, and the bars as rectangles).
// - hive: 2,000 nodes and 40,000 edges as quadratic curves, beside
//   plain_curves (40,000 AddBezierQuadratic and 2,000 AddCircleFilled).
// - biofabric: the same subgraph as 2,000 row lines and 40,000 column lines,
//   beside plain_lines (42,000 AddLine).
// - member_texture: the 3,000 x 3,000 member matrix made into a GL texture
//   by the window's texture maker, beside bare_teximage (glTexImage2D of the
//   same bytes); both end with glFinish. Left out without a GPU.
// Each frame row warms up first (the first frame grows the draw buffers) and
// shows its vertex count. The plain curves are tessellated by Dear ImGui's
// own adaptive subdivision, which leaves them at a few points each; the hive
// draws one segment per 24 points of a curve's control polygon (2 to 12).
// On a machine where glibc hands large blocks back to the system, the hive
// row's frames vary by tens of times; MALLOC_TRIM_THRESHOLD_ and
// MALLOC_MMAP_THRESHOLD_ set high steady them (the buffer that is reallocated
// per frame is not yet found).
// Aims: each within 1.5 x its plain row; the hive under 4 ms per frame.

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "app/jobs/community_jobs.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/state/layers.hpp"
#include "app/views/arrange.hpp"
#include "app/views/flow_view.hpp"
#include "app/views/matrix.hpp"
#include "core/budget.hpp"
#include "core/random.hpp"
#include "gpu/context.hpp"
#include "imgui_bench_context.hpp"
#include "ratio_reporter.hpp"
#include "render/columns.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = orbel::app;
namespace render = orbel::render;
namespace store = orbel::store;
using orbel::core::Xoshiro256;

constexpr std::size_t kCommunities = 80;
constexpr std::size_t kValues = 9, kColumns = 13;
constexpr std::size_t kNodes = 2000, kEdges = 40000;
constexpr std::uint32_t kMembers = 3000;

// A four-node bundle with one categorical property "kind", in a temporary
// folder removed at exit: the windows read property names from it.
class TinyBundle {
 public:
  TinyBundle() {
    std::string tmpl = (fs::temp_directory_path() / "orbel-views-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
    store::EntitySchema nodes, edges;
    nodes.fields.push_back({"kind", store::PropType::of(store::PropKind::Categorical), true});
    auto b = store::new_dataset_builder(dir_ / "b", "views", true, nodes, edges, true);
    if (!b) return;
    for (int i = 0; i < 4; ++i) {
      std::string const id = fmt::format("n{}", i);
      std::vector<store::PropValue> cells{store::PropValue(store::PropValue::Str{i % 2 ? "a" : "b"})};
      if (!store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells)) return;
    }
    std::vector<std::uint32_t> const src = {0, 1, 2}, dst = {1, 2, 3};
    for (std::size_t e = 0; e < src.size(); ++e)
      if (!store::push_edge_row(*b, std::nullopt, {})) return;
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{},
                                            orbel::core::MemoryBudget(1ull << 30));
    if (!root) return;
    if (auto ds = store::open_dataset(*root)) dataset_ = *ds;
  }
  ~TinyBundle() {
    dataset_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  store::DatasetHandle dataset() const { return dataset_; }

 private:
  fs::path dir_;
  store::DatasetHandle dataset_;
};

TinyBundle& tiny_bundle() {
  static TinyBundle bundle;
  return bundle;
}

app::AppStateOptions no_resources() {
  app::AppStateOptions o;
  o.program = fs::path("/nonexistent/bin/Orbel");
  return o;
}

std::shared_ptr<render::CategoryInfo const> categories(std::size_t count) {
  auto info = std::make_shared<render::CategoryInfo>();
  for (std::uint32_t c = 0; c < count; ++c) {
    info->labels.push_back(fmt::format("community {}", c));
    info->color_of_code[c] = IM_COL32(40 + c * 37 % 200, 90 + c * 53 % 160, 60 + c * 71 % 190, 255);
    info->count_of_code[c] = 1000 - c;
  }
  return info;
}

// A state showing the Communities window over the tiny bundle, coloured by
// `count` communities.
std::unique_ptr<app::AppState> communities_state(std::size_t count) {
  auto state = std::make_unique<app::AppState>(no_resources());
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = tiny_bundle().dataset();
  auto mapping = std::make_shared<render::StyleMapping>();
  mapping->category_info = categories(count);
  mapping->categorical = true;
  ws.style_columns = std::move(mapping);
  state->workspace = std::move(ws);
  return state;
}

// 80 communities with every pair linked, counts from a fixed stream.
std::shared_ptr<app::MetaGraph const> meta_graph() {
  auto g = std::make_shared<app::MetaGraph>();
  Xoshiro256 rng(11);
  for (std::uint32_t c = 0; c < kCommunities; ++c) {
    render::MetaNode node;
    node.label = c;
    node.members = 1000 - c;
    node.internal_edges = 400 + rng.next() % 400;
    g->nodes.push_back(node);
  }
  for (std::uint64_t a = 0; a < kCommunities; ++a)
    for (std::uint64_t b = a + 1; b < kCommunities; ++b) {
      render::MetaEdge e;
      e.a = a;
      e.b = b;
      e.a_to_b = rng.next() % 30;
      e.b_to_a = rng.next() % 30;
      g->edges.push_back(e);
    }
  for (auto const& node : g->nodes) g->edge_count += node.internal_edges;
  for (auto const& e : g->edges) {
    g->nodes[e.a].out_edges += e.a_to_b;
    g->nodes[e.b].in_edges += e.a_to_b;
    g->nodes[e.b].out_edges += e.b_to_a;
    g->nodes[e.a].in_edges += e.b_to_a;
    g->edge_count += e.total();
  }
  for (auto& node : g->nodes) {
    node.out_edges += node.internal_edges;
    node.in_edges += node.internal_edges;
  }
  return g;
}

std::shared_ptr<app::SankeyData const> flow_table(std::string key) {
  auto data = std::make_shared<app::SankeyData>();
  data->key = std::move(key);
  Xoshiro256 rng(5);
  for (std::size_t v = 0; v + 1 < kValues; ++v) data->flows.value_labels.push_back(fmt::format("value {}", v));
  data->flows.value_labels.emplace_back("other / none");
  for (std::uint32_t c = 0; c + 1 < kColumns; ++c) data->flows.groups.push_back(c);
  for (std::size_t i = 0; i < kValues * kColumns; ++i) {
    data->flows.value_to_group.push_back(1 + rng.next() % 5000);
    data->flows.group_to_value.push_back(1 + rng.next() % 5000);
  }
  return data;
}

std::shared_ptr<app::Arrangement const> arrangement() {
  auto a = std::make_shared<app::Arrangement>();
  a->caption = "bench subgraph";
  Xoshiro256 rng(3);
  for (std::uint32_t v = 0; v < kNodes; ++v) {
    a->labels.push_back(fmt::format("n{}", v));
    a->colours.push_back(0xff000000u | static_cast<std::uint32_t>(rng.next() & 0xffffffu));
    a->nodes.push_back(v);
  }
  for (std::size_t e = 0; e < kEdges; ++e)
    a->edges.push_back({rng.next() % kNodes, rng.next() % kNodes, 1 + rng.next() % 9});
  return a;
}

// The last frame's vertex count, shown beside each row.
void count_vertices(benchmark::State& run) {
  if (ImDrawData const* d = ImGui::GetDrawData()) run.counters["vertices"] = d->TotalVtxCount;
}

void BM_Matrix(benchmark::State& run) {
  orbel::bench::ImGuiBenchContext gui;
  auto state = communities_state(kCommunities);
  app::Workspace& ws = *state->workspace;
  ws.meta_graph_result = meta_graph();
  ws.meta_graph_key = app::meta_graph_key(ws);
  ws.communities_view = 0;
  state->matrix_communities = kCommunities;
  for (auto _ : run) gui.full_screen_frame([&] { app::views::draw_communities_window(*state); });
  count_vertices(run);
}
BENCHMARK(BM_Matrix)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

void BM_PlainRects(benchmark::State& run) {
  orbel::bench::ImGuiBenchContext gui;
  auto const g = meta_graph();
  for (auto _ : run)
    gui.full_screen_frame([&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      float const cell = 1000.0f / kCommunities;
      for (std::size_t r = 0; r < kCommunities; ++r) {
        float const y = 20 + static_cast<float>(r) * cell;
        list->AddText(ImVec2(10, y), IM_COL32(200, 200, 200, 255), "community 12");
        for (std::size_t c = 0; c < kCommunities; ++c) {
          float const x = 120 + static_cast<float>(c) * cell;
          list->AddRectFilled(ImVec2(x, y), ImVec2(x + cell - 0.5f, y + cell - 0.5f),
                              IM_COL32(r * 3, c * 3, 128, 255));
        }
      }
    });
  count_vertices(run);
}
BENCHMARK(BM_PlainRects)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

void BM_Sankey(benchmark::State& run) {
  orbel::bench::ImGuiBenchContext gui;
  auto state = communities_state(kColumns - 1);
  app::Workspace& ws = *state->workspace;
  ws.communities_view = 1;
  state->flow_attribute = "kind";
  ws.sankey = flow_table(app::views::flow_request_key("none", "kind", ws.style_generation));
  for (auto _ : run) gui.full_screen_frame([&] { app::views::draw_communities_window(*state); });
  if (ws.sankey_pending) run.SkipWithError("the view asked for a new table");
  count_vertices(run);
}
BENCHMARK(BM_Sankey)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

void BM_PlainMeshes(benchmark::State& run) {
  orbel::bench::ImGuiBenchContext gui;
  auto const table = flow_table("k");
  for (auto _ : run)
    gui.full_screen_frame([&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      ImRect const rect(ImVec2(10, 40), ImVec2(1900, 1000));
      auto const layout = app::views::layout_flows(
          {kValues, kColumns, table->flows.value_to_group, table->flows.group_to_value}, rect);
      for (auto const& r : layout.ribbons) {
        auto const mesh = app::views::ribbon_mesh(r.x0, r.y0, r.h0, r.x1, r.y1, r.h1);
        list->PrimReserve(static_cast<int>(mesh.indices.size()), static_cast<int>(mesh.positions.size()));
        ImVec2 const uv = list->_Data->TexUvWhitePixel;
        auto const base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
        for (ImVec2 p : mesh.positions) list->PrimWriteVtx(p, uv, IM_COL32(90, 40, 40, 115));
        for (std::uint32_t i : mesh.indices) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
      }
      for (auto const* column : {&layout.left, &layout.middle, &layout.right})
        for (auto const& s : *column)
          list->AddRectFilled(ImVec2(900, s.top), ImVec2(914, s.top + s.height), IM_COL32(200, 200, 200, 255), 2.0f);
    });
  count_vertices(run);
}
BENCHMARK(BM_PlainMeshes)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

std::unique_ptr<app::AppState> arrangement_state(std::uint8_t style) {
  auto state = std::make_unique<app::AppState>(no_resources());
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.arrangement = arrangement();
  state->workspace = std::move(ws);
  state->arrange_style = style;
  return state;
}

void BM_Hive(benchmark::State& run) {
  orbel::bench::ImGuiBenchContext gui;
  auto state = arrangement_state(0);
  for (auto _ : run) gui.full_screen_frame([&] { app::views::draw_arrangement_window(*state); });
  count_vertices(run);
}
BENCHMARK(BM_Hive)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

void BM_PlainCurves(benchmark::State& run) {
  orbel::bench::ImGuiBenchContext gui;
  auto const a = arrangement();
  ImVec2 const centre(380, 420);
  auto const nodes = app::views::hive_nodes(kNodes, a->edges, centre, 342);
  for (auto _ : run)
    gui.full_screen_frame([&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      for (auto const& e : a->edges)
        list->AddBezierQuadratic(nodes[e.source].point, centre, nodes[e.target].point, IM_COL32(200, 120, 60, 90),
                                 1.5f);
      for (auto const& n : nodes) list->AddCircleFilled(n.point, 2.5f, IM_COL32(200, 120, 60, 255));
    });
  count_vertices(run);
}
BENCHMARK(BM_PlainCurves)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

void BM_BioFabric(benchmark::State& run) {
  orbel::bench::ImGuiBenchContext gui;
  auto state = arrangement_state(1);
  for (auto _ : run) gui.full_screen_frame([&] { app::views::draw_arrangement_window(*state); });
  count_vertices(run);
}
BENCHMARK(BM_BioFabric)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

void BM_PlainLines(benchmark::State& run) {
  orbel::bench::ImGuiBenchContext gui;
  Xoshiro256 rng(9);
  std::vector<std::pair<ImVec2, ImVec2>> lines;
  for (std::size_t i = 0; i < kNodes + kEdges; ++i) {
    float const x = static_cast<float>(rng.unit() * 744.0), y = static_cast<float>(rng.unit() * 744.0);
    lines.emplace_back(ImVec2(x, y), i < kNodes ? ImVec2(x + 200, y) : ImVec2(x, y + 200));
  }
  for (auto _ : run)
    gui.full_screen_frame([&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      for (auto const& [a, b] : lines) list->AddLine(a, b, IM_COL32(180, 90, 40, 200), 1.0f);
    });
  count_vertices(run);
}
BENCHMARK(BM_PlainLines)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

// ---- the member texture -------------------------------------------------------

struct Gpu {
  std::optional<orbel::gpu::GpuContext> ctx;
  std::optional<orbel::gpu::GpuThreadContext> tc;
  std::string error;
};

Gpu& gpu() {
  static Gpu g = [] {
    Gpu out;
    auto ctx = orbel::gpu::create_headless_gpu_context();
    if (!ctx) {
      out.error = ctx.error().display();
      return out;
    }
    out.ctx.emplace(std::move(*ctx));
    auto tc = orbel::gpu::GpuThreadContext::make(*out.ctx);
    if (!tc) {
      out.error = tc.error().display();
      return out;
    }
    out.tc.emplace(std::move(*tc));
    return out;
  }();
  return g;
}

std::vector<std::uint8_t> const& member_image() {
  static std::vector<std::uint8_t> const image = [] {
    std::vector<std::uint8_t> px(std::size_t{kMembers} * kMembers * 4, 0);
    Xoshiro256 rng(13);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      bool const edge = rng.unit() < 0.01;
      px[i] = px[i + 1] = px[i + 2] = edge ? 230 : 12;
      px[i + 3] = 255;
    }
    return px;
  }();
  return image;
}

void BM_MemberTexture(benchmark::State& run) {
  Gpu& g = gpu();
  if (!g.tc) {
    run.SkipWithError(("no GPU: " + g.error).c_str());
    return;
  }
  app::GuiTextureMaker const make = app::gl_texture_maker(*g.tc);
  auto const& image = member_image();
  for (auto _ : run) {
    auto texture = make(image, kMembers, kMembers, "nodetrix");
    if (!texture) {
      run.SkipWithError("the texture maker failed");
      return;
    }
    glFinish();
  }
}
BENCHMARK(BM_MemberTexture)->Unit(benchmark::kMillisecond);

void BM_BareTexImage(benchmark::State& run) {
  Gpu& g = gpu();
  if (!g.tc) {
    run.SkipWithError(("no GPU: " + g.error).c_str());
    return;
  }
  auto const& image = member_image();
  for (auto _ : run) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kMembers, kMembers, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glFinish();
    glDeleteTextures(1, &id);
  }
}
BENCHMARK(BM_BareTexImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::pair<std::string, std::string>> const pairs = {{"BM_Matrix", "BM_PlainRects"},
                                                                  {"BM_Sankey", "BM_PlainMeshes"},
                                                                  {"BM_Hive", "BM_PlainCurves"},
                                                                  {"BM_BioFabric", "BM_PlainLines"},
                                                                  {"BM_MemberTexture", "BM_BareTexImage"}};
  orbel::bench::RatioReporter reporter(pairs, [] { fmt::print("\nAims: each within 1.5 x; hive under 4 ms\n"); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
