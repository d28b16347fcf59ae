// The frosted-glass pass per frame and the 2x image export, on the GPU
// (Mesa llvmpipe in CI), in one run.
//
//   app_glass_bench [DIR] [benchmark flags]
//
// Rows:
// - glass_frame: a 1920 x 1080 frame cleared, then the glass copy and its
//   five passes, then presented; beside plain_frame, the same frame without
//   the glass. The frame is an offscreen texture, as the program's; with
//   DISPLAY set (Xvfb) it is presented as the program presents it, copied
//   into a window and SDL_GL_SwapWindow; without, glFinish stands for the
//   present of a headless context.
//   Aim: glass_frame at most 1.25 x plain_frame.
// - export_*/N: the image export of a 1920 x 1080 view (a 3840 x 2160 image)
//   of a bundle of N nodes on a jittered grid, each joined to its right and
//   lower neighbours (2N edges), split into its steps: the export packet,
//   its upload and offscreen render, the PNG encoding and the durable write;
//   export_total runs the four in sequence; export_image is the program's own
//   export_image (the same steps, the on-screen packet put back, the JSON
//   sidecar). Beside render_alone/N, the same render_offscreen_image call
//   with the packet already uploaded. The canvas holds the nodes' columns as
//   the frame uploads them; a blank image stops the run.
//   Aim: export_image (and export_total) at most 1.3 x render_alone.
//
// DIR holds the bundle (reused when present) and the written PNG (default:
// the temporary folder). ORBEL_BENCH_GLASS_NODES sets N (10^6).

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/shell/frame_rules.hpp"
#include "app/shell/glass_pass.hpp"
#include "app/shell/image_export.hpp"
#include "app/state/app_state.hpp"
#include "compose_bundle.hpp"
#include "core/durable_stream.hpp"
#include "core/png_writer.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "gpu/context.hpp"
#include "gpu/pass.hpp"
#include "gpu/texture.hpp"
#include "peer_metrics.hpp"
#include "plain_bundle.hpp"
#include "ratio_reporter.hpp"
#include "render/canvas.hpp"
#include "render/columns.hpp"
#include "render/offscreen.hpp"
#include "render/palette.hpp"
#include "render/visible_packet.hpp"
#include "thread_counts.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = orbel::app;
namespace gpu = orbel::gpu;
namespace render = orbel::render;
using orbel::core::Xoshiro256;

constexpr std::uint32_t kFrameW = 1920, kFrameH = 1080;

struct Gpu {
  bool sdl = false;
  SDL_Window* window = nullptr;  // with a display: the frame rows present into it
  SDL_GLContext gl = nullptr;
  std::optional<gpu::GpuContext> ctx;
  std::optional<gpu::GpuThreadContext> tc;
  ~Gpu() {
    tc.reset();
    ctx.reset();
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    if (sdl) SDL_Quit();
  }
};

// A 1920 x 1080 window with an OpenGL 4.3 core context through EGL, as the
// program opens its own, when a display is there (Xvfb); else none.
bool open_window(Gpu& g) {
  if (!std::getenv("DISPLAY")) return false;
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  g.sdl = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  for (SDL_GLattr a : {SDL_GL_RED_SIZE, SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE, SDL_GL_ALPHA_SIZE})
    SDL_GL_SetAttribute(a, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  g.window = SDL_CreateWindow("glass bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kFrameW, kFrameH,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!g.window) return false;
  g.gl = SDL_GL_CreateContext(g.window);
  if (!g.gl || SDL_GL_MakeCurrent(g.window, g.gl) != 0) return false;
  SDL_GL_SetSwapInterval(0);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(g.window, &w, &h);
  if (w != static_cast<int>(kFrameW) || h != static_cast<int>(kFrameH)) return false;
  auto ctx = gpu::create_gpu_context({eglGetCurrentDisplay(), eglGetCurrentContext()}, eglGetCurrentSurface(EGL_DRAW));
  if (!ctx) orbel::bench::die("GPU: " + ctx.error().display());
  g.ctx.emplace(std::move(*ctx));
  auto tc = gpu::GpuThreadContext::adopt(*g.ctx);
  if (!tc) orbel::bench::die("GPU: " + tc.error().display());
  g.tc.emplace(std::move(*tc));
  return true;
}

std::unique_ptr<Gpu> make_gpu() {
  auto g = std::make_unique<Gpu>();
  if (open_window(*g)) return g;
  g = std::make_unique<Gpu>();
  auto ctx = gpu::create_headless_gpu_context();
  if (!ctx) orbel::bench::die("GPU: " + ctx.error().display());
  g->ctx.emplace(std::move(*ctx));
  auto tc = gpu::GpuThreadContext::make(*g->ctx);
  if (!tc) orbel::bench::die("GPU: " + tc.error().display());
  g->tc.emplace(std::move(*tc));
  return g;
}

// Nodes on a grid of `side` columns, jittered within their cell; node i is
// joined to i + 1 (same row) and i + side.
struct Graph {
  std::size_t side = 1;
  render::Positions positions;
  std::vector<std::uint32_t> src, dst;
};

Graph grid_graph(std::size_t n) {
  Graph g;
  g.side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  Xoshiro256 rng(7);
  g.positions.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    g.positions[i] = {static_cast<float>(static_cast<double>(i % g.side) + rng.unit() * 0.8),
                      static_cast<float>(static_cast<double>(i / g.side) + rng.unit() * 0.8)};
  for (std::size_t i = 0; i < n; ++i) {
    if ((i + 1) % g.side != 0 && i + 1 < n) g.src.push_back(static_cast<std::uint32_t>(i)), g.dst.push_back(static_cast<std::uint32_t>(i + 1));
    if (i + g.side < n) g.src.push_back(static_cast<std::uint32_t>(i)), g.dst.push_back(static_cast<std::uint32_t>(i + g.side));
  }
  return g;
}

render::StyleMapping mapping_for(render::Scene const& scene, std::size_t n) {
  render::StyleMapping m;
  render::PaletteRamp const ramp = render::build_palette_ramp(render::Palette::Viridis);
  m.palette.assign(ramp.begin(), ramp.end());
  Xoshiro256 rng(11);
  std::vector<float> color(n);
  for (auto& c : color) c = static_cast<float>(rng.unit());
  m.color_t = std::make_shared<const std::vector<float>>(std::move(color));
  m.size_t = std::make_shared<const std::vector<float>>(n, std::numeric_limits<float>::quiet_NaN());
  m.mark_of = std::make_shared<const std::vector<std::uint8_t>>(n, 0);
  m.cell_colors.assign(scene.spatial->cells.size(), 0xFF8C8C8Cu);
  m.revision = 1;
  m.scene_generation = scene.generation;
  return m;
}

// GPU objects of the rows, released before the context ends.
std::optional<gpu::OffscreenTarget> frame;
std::optional<app::GlassPass> glass;

void register_glass_rows(gpu::GpuThreadContext const& tc, SDL_Window* window) {
  gpu::TextureFormat const formats[] = {gpu::TextureFormat::Rgba8};
  auto target = gpu::OffscreenTarget::create(tc, kFrameW, kFrameH, formats, "frame");
  if (!target) orbel::bench::die("frame: " + target.error().display());
  frame.emplace(std::move(*target));
  auto pass = app::GlassPass::create(tc, gpu::TextureFormat::Rgba8, {kFrameW, kFrameH});
  if (!pass) orbel::bench::die("glass: " + pass.error().display());
  glass.emplace(std::move(*pass));

  auto clear_frame = [&tc](benchmark::State& state) {
    gpu::ColorLoad const clear[] = {std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}};
    auto rp = gpu::RenderPass::begin(tc, *frame, clear);
    if (!rp || !rp->finish()) state.SkipWithError("the clear pass failed");
  };
  // As the program's frame ends: with a window, the frame texture copied into
  // it and presented (a copy to the X server); headless, glFinish.
  std::function<void()> present = [] { glFinish(); };
  if (window) {
    fmt::print("frame rows: a {} x {} window, presented with SDL_GL_SwapWindow\n", kFrameW, kFrameH);
    present = [window] {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, frame->framebuffer());
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      auto const w = static_cast<GLint>(kFrameW), h = static_cast<GLint>(kFrameH);
      glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      SDL_GL_SwapWindow(window);
    };
  } else {
    fmt::print("frame rows: headless, glFinish stands for the present (no DISPLAY)\n");
  }
  benchmark::RegisterBenchmark("plain_frame", [clear_frame, present](benchmark::State& state) {
    for (auto _ : state) {
      clear_frame(state);
      present();
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("glass_frame", [&tc, clear_frame, present](benchmark::State& state) {
    for (auto _ : state) {
      clear_frame(state);
      if (auto ran = glass->run(tc, frame->framebuffer(), 1.0f); !ran) state.SkipWithError(ran.error().display().c_str());
      present();
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime();
}

struct ExportSetup {
  orbel::store::DatasetHandle dataset;
  app::Workspace ws;
  std::unique_ptr<render::CanvasRenderer> canvas;
  app::ExportSize size;
  render::CanvasLook look;
  render::Camera camera;
  fs::path png;
  std::unique_ptr<app::AppState> state;  // for the program's own export
};

ExportSetup& export_setup() {
  static ExportSetup s;
  return s;
}

void register_export_rows(gpu::GpuThreadContext const& tc, fs::path const& dir, std::size_t n,
                          std::vector<std::pair<std::string, std::string>>& pairs) {
  ExportSetup& s = export_setup();
  Graph g = grid_graph(n);
  s.dataset = orbel::bench::cached_plain_bundle(dir / fmt::format("glass-bench-{}", n), "glass-bench", n, g.src, g.dst);
  if (!s.dataset) orbel::bench::die("the bundle could not be built");
  double const side = static_cast<double>(g.side);
  auto scene = render::build_scene(s.dataset, std::make_shared<const render::Positions>(std::move(g.positions)), 1);
  if (!scene) orbel::bench::die("scene: " + scene.error().display());
  s.ws.dataset = s.dataset;
  s.ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  s.ws.style_columns = std::make_shared<render::StyleMapping const>(mapping_for(*s.ws.scene, n));
  // The view's 1920 pixels span the grid's width.
  s.ws.camera = render::Camera{{side / 2, side / 2}, kFrameW / side};
  s.size = app::image_export_size({static_cast<float>(kFrameW), static_cast<float>(kFrameH)});
  s.look = app::canvas_looks(s.ws.style, 2.0f, 2.0f, false, false, s.dataset->directed()).main;
  s.camera = render::Camera{s.ws.camera.center, s.ws.camera.zoom * 2.0};
  s.png = dir / "glass-bench-export.png";
  auto canvas = render::CanvasRenderer::create(tc, gpu::TextureFormat::Rgba8);
  if (!canvas) orbel::bench::die("canvas: " + canvas.error().display());
  s.canvas = std::move(*canvas);
  // The node columns, as the frame uploads them before any packet is drawn.
  for (auto const& up : {s.canvas->upload_positions(*s.ws.scene->positions),
                         s.canvas->upload_inverse_out_degree(
                             render::inverse_out_degree_column(s.dataset->out_rows().off)),
                         s.canvas->upload_node_columns(*s.ws.style_columns)})
    if (!up) orbel::bench::die("canvas columns: " + up.error().display());

  auto packet = [] {
    ExportSetup& e = export_setup();
    return render::build_visible_packet(*e.ws.scene, *e.ws.style_columns, app::image_export_request(e.ws, e.size));
  };
  auto render_packet = [](render::VisiblePacket const& p) -> orbel::core::Result<std::vector<std::uint8_t>> {
    ExportSetup& e = export_setup();
    if (auto up = e.canvas->upload_visible_packet(p, e.dataset->src(), e.dataset->dst(), false); !up)
      return std::unexpected(up.error());
    return render::render_offscreen_image(*e.canvas, e.camera, e.size.width, e.size.height, e.look, e.look,
                                          {0, 0, 0, 1});
  };
  auto encode = [](std::vector<std::uint8_t> const& rgba) {
    ExportSetup& e = export_setup();
    return orbel::core::encode_png_bytes(e.size.width, e.size.height, orbel::core::PngColour::Rgba, rgba);
  };
  auto write = [](std::string const& bytes) -> orbel::core::Status {
    ORBEL_TRY(auto out, orbel::core::DurableStream::open_output(export_setup().png));
    ORBEL_TRY_VOID(out.write(bytes));
    return out.commit();
  };

  // The inputs of each step, made once.
  static render::VisiblePacket const made_packet = packet();
  auto image = render_packet(made_packet);
  if (!image) orbel::bench::die("render: " + image.error().display());
  static std::vector<std::uint8_t> const made_image = std::move(*image);
  auto bytes = encode(made_image);
  if (!bytes) orbel::bench::die("encode: " + bytes.error().display());
  static std::string const made_bytes = std::move(*bytes);
  std::size_t lit = 0;
  for (std::size_t i = 0; i + 3 < made_image.size(); i += 4)
    lit += (made_image[i] | made_image[i + 1] | made_image[i + 2]) != 0 ? 1 : 0;
  fmt::print("export packet: {} nodes, {} edges; {:.1f} % of the pixels lit; PNG {} bytes\n",
             made_packet.node_ids.size(), made_packet.edge_ids.size(),
             100.0 * static_cast<double>(lit) / static_cast<double>(made_image.size() / 4), made_bytes.size());
  if (lit == 0) orbel::bench::die("the export image is blank");

  std::string const tag = fmt::format("{}", n);
  auto row = [&](std::string const& name, auto body) {
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) {
      for (auto _ : state)
        if (auto failed = body()) state.SkipWithError(failed->c_str());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  using Failure = std::optional<std::string>;
  auto failure = [](auto const& r) -> Failure { return r ? Failure() : Failure(r.error().display()); };
  row("render_alone/" + tag, [=] {
    ExportSetup& e = export_setup();
    return failure(render::render_offscreen_image(*e.canvas, e.camera, e.size.width, e.size.height, e.look, e.look,
                                                  {0, 0, 0, 1}));
  });
  row("export_packet/" + tag, [=] {
    benchmark::DoNotOptimize(packet().node_ids.data());
    return Failure();
  });
  row("export_render/" + tag, [=] { return failure(render_packet(made_packet)); });
  row("export_encode/" + tag, [=] { return failure(encode(made_image)); });
  row("export_write/" + tag, [=] { return failure(write(made_bytes)); });
  row("export_total/" + tag, [=]() -> Failure {
    auto image = render_packet(packet());
    if (!image) return image.error().display();
    auto png = encode(*image);
    if (!png) return png.error().display();
    return failure(write(*png));
  });
  // The program's own export: the same steps with the PNG streamed to its
  // file, the on-screen packet put back and the JSON sidecar.
  row("export_image/" + tag, [=]() -> Failure {
    ExportSetup& e = export_setup();
    if (!e.state) {
      e.state = std::make_unique<app::AppState>(app::AppStateOptions{});
      e.state->workspace = e.ws;
      e.state->canvas_size = {static_cast<float>(kFrameW), static_cast<float>(kFrameH)};
      e.state->pixels_per_point = 1.0f;
    }
    return failure(app::export_image(*e.state, *e.canvas, e.png));
  });
  for (char const* step :
       {"export_image/", "export_total/", "export_packet/", "export_render/", "export_encode/", "export_write/"})
    pairs.emplace_back(step + tag, "render_alone/" + tag);
}

}  // namespace

int main(int argc, char** argv) {
  auto const dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  std::size_t const n = orbel::bench::size_from("ORBEL_BENCH_GLASS_NODES", "1000000");
  std::unique_ptr<Gpu> g = make_gpu();
  std::vector<std::pair<std::string, std::string>> pairs{{"glass_frame", "plain_frame"}};
  register_glass_rows(*g->tc, g->window);
  register_export_rows(*g->tc, dir, n, pairs);
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / baseline (aims: glass_frame <= 1.25 x plain_frame, export_image <= 1.3 x render_alone; "
               "the other export rows show the split)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  export_setup().state.reset();
  export_setup().canvas.reset();
  glass.reset();
  frame.reset();
}
