// The canvas drawn offscreen beside 2-D rasterisers drawing the same discs
// and straight lines in the same colours, in one run.
//
//   canvas_bench [DIR] [benchmark flags]
//
// The scene: N nodes (ORBEL_BENCH_CANVAS_NODES, 10^6) uniform in a square and
// N edges, each joining a node to one of its 16 successors along the Z-order
// curve (a random geometric graph: short edges between neighbours), one
// mapped colour per node. Ours draws the full look: edge density with its
// logarithmic composite, group density (one group per 32 × 32 grid cell),
// nodes, and selection halos on 1000 nodes. Drawn at 1920 × 1080 and as a
// tiled 8192 × 8192 image (ORBEL_BENCH_CANVAS_SIZES=0 skips the large one),
// read back to main memory; the upload of the scene is timed apart.
//
// Peers, drawing one disc per node and one 1-pixel line per edge:
//   - cairo's image surface, in this process (libcairo2-dev);
//   - rsvg-convert rasterising an SVG of the shapes written to DIR
//     (librsvg2-bin);
//   - Pillow's ImageDraw under /usr/bin/python3 (python3-pil);
//   - Graphviz `neato -n2 -Tpng` of the same positions, at
//     ORBEL_BENCH_CANVAS_GRAPHVIZ_NODES (10^5) nodes, beside ours at that size.
// The last three are installed by scripts/install-peers.sh; a missing one is
// reported and left out. ORBEL_BENCH_CANVAS_PEERS=0 skips the peers.
//
// Times: ours the best of three images after a warm-up, the peers one run.
// Peak memory: ours and cairo's as the rise of this process's peak resident
// size over the work (reset before each), the processes' own peak sizes.
//
// Aims: the 1920 × 1080 frame at least 3× faster than the fastest peer, the
// 8192 × 8192 image at least 2× faster with no more peak memory than
// cairo's one surface.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#if ORBEL_HAVE_CAIRO
#include <cairo.h>
#endif

#include "core/random.hpp"
#include "gpu/context.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/canvas.hpp"
#include "render/columns.hpp"
#include "render/offscreen.hpp"
#include "render/palette.hpp"
#include "render/spatial.hpp"
#include "thread_counts.hpp"

namespace {

using orbel::bench::size_from;

namespace fs = std::filesystem;
namespace render = orbel::render;
using orbel::core::Xoshiro256;

constexpr double kSide = 1000;  // world units

struct Scene {
  std::vector<std::array<float, 2>> positions;
  std::vector<std::uint32_t> src, dst;
  render::StyleMapping mapping;
  std::vector<std::uint32_t> rgba;  // each node's drawn colour, RGBA8
};

Scene make_scene(std::size_t n, std::uint64_t seed) {
  Scene s;
  Xoshiro256 rng(seed);
  s.positions.resize(n);
  std::vector<float> color(n);
  for (std::size_t i = 0; i < n; ++i) {
    s.positions[i] = {static_cast<float>(rng.unit() * kSide), static_cast<float>(rng.unit() * kSide)};
    color[i] = static_cast<float>(rng.unit());
  }
  std::vector<std::uint32_t> order(n);
  std::vector<std::uint32_t> key(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    order[i] = i;
    key[i] = render::morton_code(s.positions[i], render::Point{0, 0}, static_cast<float>(kSide));
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
  s.src.resize(n);
  s.dst.resize(n);
  for (std::size_t e = 0; e < n; ++e) {
    s.src[e] = order[e];
    s.dst[e] = order[(e + 1 + rng.next() % 16) % n];
  }
  render::PaletteRamp const ramp = render::build_palette_ramp(render::Palette::Viridis);
  s.mapping.palette.assign(ramp.begin(), ramp.end());
  s.mapping.color_t = std::make_shared<const std::vector<float>>(std::move(color));
  s.mapping.size_t = std::make_shared<const std::vector<float>>(n, std::numeric_limits<float>::quiet_NaN());
  s.mapping.mark_of = std::make_shared<const std::vector<std::uint8_t>>(n, 0);
  s.rgba.resize(n);
  for (std::uint32_t v = 0; v < n; ++v) s.rgba[v] = render::pack_color_rgba8(render::node_color_at(s.mapping, v));
  return s;
}

// The frame's packet: every node and edge, one group per grid cell.
render::VisiblePacket full_packet(Scene const& s) {
  render::VisiblePacket p;
  std::size_t const n = s.positions.size();
  p.node_ids.resize(n);
  p.edge_ids.resize(s.src.size());
  for (std::uint32_t i = 0; i < n; ++i) p.node_ids[i] = i;
  for (std::uint32_t e = 0; e < s.src.size(); ++e) p.edge_ids[e] = e;
  p.edges.kind = render::EdgeRepresentation::Kind::Original;
  constexpr int kGrid = 32;
  std::vector<render::GroupInstance> cells(kGrid * kGrid);
  for (std::uint32_t v = 0; v < n; ++v) {
    auto const cx = std::min(kGrid - 1, static_cast<int>(s.positions[v][0] / kSide * kGrid));
    auto const cy = std::min(kGrid - 1, static_cast<int>(s.positions[v][1] / kSide * kGrid));
    auto& g = cells[static_cast<std::size_t>(cy * kGrid + cx)];
    g.x += s.positions[v][0];
    g.y += s.positions[v][1];
    g.count += 1;
    g.color = s.rgba[v];
  }
  for (auto& g : cells)
    if (g.count > 0) {
      g.x /= g.count;
      g.y /= g.count;
      g.spread = static_cast<float>(kSide / kGrid / 3);
      g.count = std::min(g.count, 50.0f);
      p.groups.push_back(g);
    }
  p.has_groups = true;
  return p;
}

// The camera that fits the square into the image, and a world point's pixel.
render::Camera fit_camera(std::uint32_t w, std::uint32_t h) {
  return render::Camera{{kSide / 2, kSide / 2}, std::min(w, h) / kSide};
}
std::array<double, 2> to_pixel(std::array<float, 2> p, render::Camera const& c, std::uint32_t w, std::uint32_t h) {
  return {(p[0] - c.center[0]) * c.zoom + 0.5 * w, 0.5 * h - (p[1] - c.center[1]) * c.zoom};
}

constexpr float kNodePx = 3;

// The peak resident size of this process, reset by the call: the rise of
// `peak_rise_kb()` after some work is what it needed at most.
std::int64_t read_status_kb(char const* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
  return 0;
}
std::int64_t reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return read_status_kb("VmRSS:");
}
double peak_rise_mb(std::int64_t base_kb) { return static_cast<double>(read_status_kb("VmHWM:") - base_kb) / 1024; }

struct Measured {
  double seconds = 0;
  double peak_mb = 0;
};

#if ORBEL_HAVE_CAIRO
Measured cairo_draw(Scene const& s, std::uint32_t w, std::uint32_t h) {
  render::Camera const cam = fit_camera(w, h);
  std::int64_t const base = reset_peak();
  Measured m;
  m.seconds = orbel::bench::seconds_of([&] {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, 1.0);
    auto set = [&](std::uint32_t c, double alpha) {
      cairo_set_source_rgba(cr, (c & 255) / 255.0, ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0, alpha);
    };
    for (std::size_t e = 0; e < s.src.size(); ++e) {
      auto const a = to_pixel(s.positions[s.src[e]], cam, w, h), b = to_pixel(s.positions[s.dst[e]], cam, w, h);
      set(s.rgba[s.src[e]], 0.3);
      cairo_move_to(cr, a[0], a[1]);
      cairo_line_to(cr, b[0], b[1]);
      cairo_stroke(cr);
    }
    for (std::size_t v = 0; v < s.positions.size(); ++v) {
      auto const p = to_pixel(s.positions[v], cam, w, h);
      set(s.rgba[v], 1.0);
      cairo_arc(cr, p[0], p[1], kNodePx / 2, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  });
  m.peak_mb = peak_rise_mb(base);
  return m;
}
#endif

std::string hex(std::uint32_t c) { return fmt::format("#{:02x}{:02x}{:02x}", c & 255, (c >> 8) & 255, (c >> 16) & 255); }

void write_svg(fs::path const& path, Scene const& s, std::uint32_t w, std::uint32_t h) {
  render::Camera const cam = fit_camera(w, h);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  fmt::print(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\">\n", w, h);
  for (std::size_t e = 0; e < s.src.size(); ++e) {
    auto const a = to_pixel(s.positions[s.src[e]], cam, w, h), b = to_pixel(s.positions[s.dst[e]], cam, w, h);
    fmt::print(f, "<line x1=\"{:.2f}\" y1=\"{:.2f}\" x2=\"{:.2f}\" y2=\"{:.2f}\" stroke=\"{}\" stroke-opacity=\"0.3\"/>\n",
               a[0], a[1], b[0], b[1], hex(s.rgba[s.src[e]]));
  }
  for (std::size_t v = 0; v < s.positions.size(); ++v) {
    auto const p = to_pixel(s.positions[v], cam, w, h);
    fmt::print(f, "<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"{}\" fill=\"{}\"/>\n", p[0], p[1], kNodePx / 2, hex(s.rgba[v]));
  }
  fmt::print(f, "</svg>\n");
  std::fclose(f);
}

// Shapes in pixels for the Pillow peer: node count, edge count (u32), then
// per node x, y, radius (f32) and colour (u32), per edge x0, y0, x1, y1 (f32)
// and colour (u32).
void write_shapes(fs::path const& path, Scene const& s, std::uint32_t w, std::uint32_t h) {
  render::Camera const cam = fit_camera(w, h);
  std::ofstream f(path, std::ios::binary);
  auto put = [&](auto v) { f.write(reinterpret_cast<char const*>(&v), sizeof v); };
  put(static_cast<std::uint32_t>(s.positions.size()));
  put(static_cast<std::uint32_t>(s.src.size()));
  for (std::size_t v = 0; v < s.positions.size(); ++v) {
    auto const p = to_pixel(s.positions[v], cam, w, h);
    put(static_cast<float>(p[0]));
    put(static_cast<float>(p[1]));
    put(kNodePx / 2);
    put(s.rgba[v]);
  }
  for (std::size_t e = 0; e < s.src.size(); ++e) {
    auto const a = to_pixel(s.positions[s.src[e]], cam, w, h), b = to_pixel(s.positions[s.dst[e]], cam, w, h);
    for (double x : {a[0], a[1], b[0], b[1]}) put(static_cast<float>(x));
    put(s.rgba[s.src[e]]);
  }
}

void write_dot(fs::path const& path, Scene const& s, std::uint32_t w, std::uint32_t h) {
  render::Camera const cam = fit_camera(w, h);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  // Points at 72 per inch: one point per pixel.
  fmt::print(f, "digraph g {{\nnode [shape=circle, style=filled, label=\"\", width={:.4f}, fixedsize=true, penwidth=0];\n"
                "edge [arrowhead=none, penwidth=1];\n",
             kNodePx / 72.0);
  for (std::size_t v = 0; v < s.positions.size(); ++v) {
    auto const p = to_pixel(s.positions[v], cam, w, h);
    fmt::print(f, "n{} [pos=\"{:.2f},{:.2f}\", fillcolor=\"{}\"];\n", v, p[0], h - p[1], hex(s.rgba[v]));
  }
  for (std::size_t e = 0; e < s.src.size(); ++e)
    fmt::print(f, "n{} -> n{} [color=\"{}4c\"];\n", s.src[e], s.dst[e], hex(s.rgba[s.src[e]]));
  fmt::print(f, "}}\n");
  std::fclose(f);
}

// Runs a command through the shell, timing it, with its own peak resident size.
std::optional<Measured> run_process(std::string const& command) {
  Measured m;
  int status = -1;
  rusage usage{};
  m.seconds = orbel::bench::seconds_of([&] {
    pid_t const pid = ::fork();
    if (pid == 0) {
      std::string const quiet = command + " >/dev/null 2>&1";
      ::execl("/bin/sh", "sh", "-c", quiet.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid > 0) ::wait4(pid, &status, 0, &usage);
  });
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024;
  return m;
}

std::optional<Measured> pillow_draw(fs::path const& shapes, std::uint32_t w, std::uint32_t h) {
  auto const run = orbel::bench::run_metric_command(
      fmt::format("/usr/bin/python3 '{}' '{}' {} {} 2>/dev/null", orbel::bench::peer_script_path("canvas_pil.py").string(),
                  shapes.string(), w, h));
  if (!run.exit_ok || !run.metrics.contains("algorithm_s")) return std::nullopt;
  return Measured{run.metrics.at("algorithm_s"), run.metrics.contains("peak_kb") ? run.metrics.at("peak_kb") / 1024 : 0};
}

struct Ours {
  std::unique_ptr<render::CanvasRenderer> renderer;
  double upload_s = 0;
};

render::CanvasLook bench_look() {
  render::CanvasLook look;
  look.node_px = kNodePx;
  look.size_min = kNodePx;
  look.size_max = kNodePx;
  look.edge_px = 1;
  look.edge_alpha = 0.3f;
  return look;
}

std::optional<Ours> upload(orbel::gpu::GpuThreadContext const& tc, Scene const& s) {
  auto made = render::CanvasRenderer::create(tc, orbel::gpu::TextureFormat::Rgba8);
  if (!made) {
    fmt::print("canvas: {}\n", made.error().display());
    return std::nullopt;
  }
  Ours o{std::move(*made)};
  render::VisiblePacket const packet = full_packet(s);
  std::vector<std::uint32_t> selected(std::min<std::size_t>(1000, s.positions.size()));
  for (std::uint32_t i = 0; i < selected.size(); ++i) selected[i] = i;
  bool ok = true;
  o.upload_s = orbel::bench::seconds_of([&] {
    ok = o.renderer->upload_positions(s.positions) && o.renderer->upload_node_columns(s.mapping) &&
         o.renderer->upload_visible_packet(packet, s.src, s.dst, false) &&
         o.renderer->upload_overlay_packet({}, {}, selected);
  });
  if (!ok) return std::nullopt;
  return o;
}

// The best of three images after one untimed image (the driver compiles its
// shader variants on first use).
std::optional<Measured> ours_draw(Ours& o, std::uint32_t w, std::uint32_t h) {
  auto image = [&] {
    auto img = render::render_offscreen_image(*o.renderer, fit_camera(w, h), w, h, bench_look(), bench_look(),
                                              {0.05, 0.05, 0.07, 1});
    if (!img) fmt::print("canvas: {}\n", img.error().display());
    return img.has_value();
  };
  // The peak counts the warm-up too: the density targets it makes stay with
  // the renderer.
  std::int64_t const base = reset_peak();
  if (!image()) return std::nullopt;
  Measured m{std::numeric_limits<double>::infinity(), 0};
  bool ok = true;
  for (int i = 0; i < 3 && ok; ++i) m.seconds = std::min(m.seconds, orbel::bench::seconds_of([&] { ok = image(); }));
  m.peak_mb = peak_rise_mb(base);
  if (!ok) return std::nullopt;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  auto const dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  // A fixed threshold keeps every large block in its own mapping, returned
  // when freed, so that each measurement's peak counts its own images.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::size_t const n = size_from("ORBEL_BENCH_CANVAS_NODES", "1000000");
  std::size_t const n_graphviz = size_from("ORBEL_BENCH_CANVAS_GRAPHVIZ_NODES", "100000");
  bool const large = size_from("ORBEL_BENCH_CANVAS_SIZES", "1") != 0;
  bool const peers = orbel::bench::peers_enabled("ORBEL_BENCH_CANVAS_PEERS");

  auto ctx = orbel::gpu::create_headless_gpu_context();
  if (!ctx) {
    fmt::print("no GPU context: {}\n", ctx.error().display());
    return 1;
  }
  auto tc = orbel::gpu::GpuThreadContext::make(*ctx);
  if (!tc) {
    fmt::print("no GPU thread context: {}\n", tc.error().display());
    return 1;
  }
  fmt::print("GPU: {}\n", ctx->info().adapter_name);

  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{1920, 1080}};
  if (large) sizes.emplace_back(8192, 8192);
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> memory;
  auto record = [&](std::string const& name, Measured const& m) {
    orbel::bench::register_measured(name, m.seconds);
    memory.push_back(fmt::format("{:<36} peak {:>8.1f} MB", name, m.peak_mb));
  };

  Scene const scene = make_scene(n, 1);
  auto ours = upload(*tc, scene);
  if (!ours) return 1;
  orbel::bench::register_measured(fmt::format("canvas_upload/{}", n), ours->upload_s);
  for (auto [w, h] : sizes) {
    std::string const tag = fmt::format("{}/{}x{}", n, w, h);
    auto const m = ours_draw(*ours, w, h);
    if (!m) return 1;
    record("canvas/" + tag, *m);
    if (!peers) continue;
#if ORBEL_HAVE_CAIRO
    record("cairo/" + tag, cairo_draw(scene, w, h));
    pairs.emplace_back("canvas/" + tag, "cairo/" + tag);
#else
    fmt::print("cairo peer not built (libcairo2-dev: scripts/install-deps.sh)\n");
#endif
    fs::path const svg = dir / fmt::format("canvas-bench-{}-{}x{}.svg", n, w, h);
    write_svg(svg, scene, w, h);
    if (auto r = run_process(fmt::format("rsvg-convert -w {} -h {} -o '{}' '{}'", w, h,
                                         (dir / "canvas-bench-rsvg.png").string(), svg.string()))) {
      record("rsvg/" + tag, *r);
      pairs.emplace_back("canvas/" + tag, "rsvg/" + tag);
    } else {
      fmt::print("rsvg-convert peer did not run (librsvg2-bin: scripts/install-peers.sh)\n");
    }
    fs::remove(svg);
    fs::path const shapes = dir / fmt::format("canvas-bench-{}-{}x{}.bin", n, w, h);
    write_shapes(shapes, scene, w, h);
    if (auto r = pillow_draw(shapes, w, h)) {
      record("pillow/" + tag, *r);
      pairs.emplace_back("canvas/" + tag, "pillow/" + tag);
    } else {
      fmt::print("Pillow peer did not run (python3-pil: scripts/install-peers.sh)\n");
    }
    fs::remove(shapes);
  }
  ours.reset();

  if (peers && n_graphviz > 0) {
    Scene const small = make_scene(n_graphviz, 2);
    auto ours_small = upload(*tc, small);
    if (!ours_small) return 1;
    std::string const tag = fmt::format("{}/1920x1080", n_graphviz);
    if (auto m = ours_draw(*ours_small, 1920, 1080)) record("canvas/" + tag, *m);
    fs::path const dot = dir / fmt::format("canvas-bench-{}.dot", n_graphviz);
    write_dot(dot, small, 1920, 1080);
    if (auto r = run_process(fmt::format("neato -n2 -Tpng -o '{}' '{}'", (dir / "canvas-bench-neato.png").string(),
                                         dot.string()))) {
      record("neato/" + tag, *r);
      pairs.emplace_back("canvas/" + tag, "neato/" + tag);
    } else {
      fmt::print("neato peer did not run (graphviz: scripts/install-peers.sh)\n");
    }
    fs::remove(dot);
  }

  orbel::bench::RatioReporter reporter(std::move(pairs), [&] {
    fmt::print("\n");
    for (auto const& line : memory) fmt::print("{}\n", line);
    fmt::print("\nours / peer (aims: 1920x1080 <= 0.33 of the fastest peer; 8192x8192 <= 0.5 of it, "
               "peak memory <= cairo's)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
