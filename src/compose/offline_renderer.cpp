/*
 * Draws a tile with six GL programs: instanced edges and nodes build up in float textures, and
 * full-screen passes turn those into a base and a glow picture, blur the glow at three scales and
 * combine the results into an RGBA8 texture for read-back. `create_offline_renderer` makes what
 * outlives a frame, while `lock_targets` supplies the size-dependent textures and keeps the cache
 * mutex locked as long as the returned lock lives. On that lock the order is `begin_tile`, the
 * edge and node batches, `finish_tile`, then `read_final`, since each step reads what earlier ones
 * left in the shared textures and globals buffer.
 */
#include "compose/offline_renderer.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "compose/shaders/offline_bloom.hpp"
#include "compose/shaders/offline_finish.hpp"
#include "compose/shaders/offline_geometry.hpp"
#include "compose/shaders/offline_prelude.hpp"
#include "core/numeric.hpp"
#include "gpu/fence.hpp"
#include "gpu/pass.hpp"
#include "render/canvas_shader.hpp"

namespace orbel::compose {

namespace {

// Indexes `programs_`, which is filled in the order of `kPrograms`; the enumerators and that table
// must be reordered together.
enum ProgramIndex : std::size_t { kEdge, kNode, kFinish, kFinal, kDown, kBlur };

// The two names are entry points within one shader text; the fragment name also labels the program
// and its build error.
struct ProgramEntry {
  char const* vertex;
  char const* fragment;
  // Also the index into `texts` in `create_offline_renderer`.
  int text;  // 0 geometry, 1 finishing, 2 bloom
};

// `full_vs` is looked up in the text its entry selects, so the finishing and bloom texts each need
// one.
constexpr std::array<ProgramEntry, 6> kPrograms{{{"edge_vs", "edge_fs", 0},
                                                 {"node_vs", "node_fs", 0},
                                                 {"full_vs", "finish_fs", 1},
                                                 {"full_vs", "final_fs", 1},
                                                 {"full_vs", "down_fs", 2},
                                                 {"full_vs", "blur_fs", 2}}};

constexpr std::uint64_t kEdgeBytes = sizeof(Edge);
constexpr std::uint64_t kNodeBytes = sizeof(Node);
// Applied both where the buffers are created and where their bytes are counted, so tiny capacities
// are not undercounted.
constexpr std::uint64_t kMinInstanceBuffer = 64;

ComposeError gpu_error(core::CoreError const& e) { return ComposeError::gpu(e.text()); }

// Moves the value out of a GPU-layer result, or carries its error text over as a Gpu error, so
// that calls fit `ORBEL_TRY` here.
template <class T>
Result<T> on_gpu(core::Result<T> r) {
  if (!r) return std::unexpected(gpu_error(r.error()));
  return std::move(*r);
}

Status on_gpu(core::Status r) {
  if (!r) return std::unexpected(gpu_error(r.error()));
  return {};
}

// `base()` of the reverse search points just past the last kept character. A string of blanks is
// emptied by the first erase, and the second then has nothing to remove.
std::string trimmed(std::string s) {
  auto const not_space = [](unsigned char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

}  // namespace

// The textures of one tile geometry and the framebuffers and binding sets
// over them. Framebuffers share textures: "emit" is written by both
// geometry passes.
struct OfflineTargets {
  // Declared before the framebuffers and binding sets that use them: members are destroyed in
  // reverse order, so these textures go last.
  std::optional<gpu::Texture> acc, nodes, emit, base, glow, final_;
  // Both textures of a level have the same size, so the blur can go from `bloom` to `scratch` on
  // one axis and back on the other.
  struct Level {
    std::optional<gpu::Texture> bloom, scratch;
    std::optional<gpu::OffscreenTarget> bloom_fb, scratch_fb;
    // Each holds just the source texture at slot 0; `finish_tile` merges it with the pass's blur
    // record.
    gpu::BindingSet from_glow, from_bloom, from_scratch;
  };
  std::array<Level, kBloomLevels> levels;
  // `clear_fb` spans all three geometry textures because the edge and node framebuffers cover only
  // two each.
  std::optional<gpu::OffscreenTarget> clear_fb, edge_fb, node_fb, finish_fb, final_fb;
  // The set without bloom serves tiles whose bloom passes are skipped, when the level textures
  // hold nothing of the current tile.
  gpu::BindingSet finish_set, final_set, final_set_no_bloom;
};

namespace {

// The textures of one tile geometry, in the order build_targets makes them:
// acc, nodes, emit, base, glow, final, then each bloom level's bloom and
// scratch. What the targets hold is counted from the same list.
struct TextureShape {
  gpu::TextureFormat format;
  std::uint32_t width, height;
};
// Six fixed textures and two per level: 6 + 2 × 3 = 12.
constexpr std::size_t kTargetTextures = 6 + 2 * kBloomLevels;

// The order here is a contract with `build_targets`, which takes the shapes one by one. Zero sizes
// and factors are raised to 1, so no texture is empty and no division is by zero.
std::array<TextureShape, kTargetTextures> texture_shapes(TargetKey const& k, gpu::TextureFormat acc_format) {
  using gpu::TextureFormat;
  std::uint32_t const iw = std::max(k.internal_width, 1u), ih = std::max(k.internal_height, 1u);
  std::uint32_t const tw = std::max(k.tile_width, 1u), th = std::max(k.tile_height, 1u);
  std::array<TextureShape, kTargetTextures> shapes{{{acc_format, iw, ih},
                                                    {TextureFormat::Rgba16F, iw, ih},
                                                    {TextureFormat::Rgba16F, iw, ih},
                                                    {TextureFormat::Rgba16F, tw, th},
                                                    {TextureFormat::Rgba16F, tw, th},
                                                    {TextureFormat::Rgba8, tw, th}}};
  for (std::size_t i = 0; i < kBloomLevels; ++i) {
    std::uint32_t const f = std::max(k.bloom_factors[i], 1u);
    // Rounds up so that a partial block at the edge keeps a texel: with factor 8, a width of 1000
    // gives 125 and 1001 gives 126.
    TextureShape const level{TextureFormat::Rgba16F, std::max((tw + f - 1) / f, 1u), std::max((th + f - 1) / f, 1u)};
    // Level 0 takes entries 6 and 7, level 2 takes 10 and 11.
    shapes[6 + 2 * i] = level;
    shapes[7 + 2 * i] = level;
  }
  return shapes;
}

// Makes textures first, then the framebuffers and binding sets over them. The first failure
// returns its error, and the `unique_ptr` releases what was made so far. The sets name the globals
// buffer once; `begin_tile` changes its contents without rebuilding them.
Result<std::unique_ptr<OfflineTargets>> build_targets(gpu::GpuThreadContext const& tc, TargetKey const& k,
                                                      gpu::TextureFormat acc_format, gpu::Buffer const& globals,
                                                      gpu::Sampler const& sampler) {
  auto t = std::make_unique<OfflineTargets>();
  auto const shapes = texture_shapes(k, acc_format);
  // Advanced by every `texture` call, so moving, adding or dropping one shifts the format and size
  // of all that follow unless `texture_shapes` changes too.
  std::size_t next = 0;
  auto texture = [&](std::optional<gpu::Texture>& slot, std::string_view label) -> Status {
    TextureShape const& shape = shapes[next++];
    auto made = gpu::Texture::create(tc, shape.format, shape.width, shape.height, label);
    if (!made) return std::unexpected(gpu_error(made.error()));
    slot.emplace(std::move(*made));
    return {};
  };
  auto target = [&](std::optional<gpu::OffscreenTarget>& slot, std::initializer_list<gpu::Texture const*> textures,
                    std::string_view label) -> Status {
    std::vector<gpu::Texture const*> list(textures);
    auto made = gpu::OffscreenTarget::over(tc, list, label);
    if (!made) return std::unexpected(gpu_error(made.error()));
    slot.emplace(std::move(*made));
    return {};
  };
  ORBEL_TRY_VOID(texture(t->acc, "acc"));
  ORBEL_TRY_VOID(texture(t->nodes, "nodes"));
  ORBEL_TRY_VOID(texture(t->emit, "emit"));
  ORBEL_TRY_VOID(texture(t->base, "base"));
  ORBEL_TRY_VOID(texture(t->glow, "glow"));
  ORBEL_TRY_VOID(texture(t->final_, "final"));
  ORBEL_TRY_VOID(target(t->clear_fb, {&*t->acc, &*t->nodes, &*t->emit}, "offline-clear"));
  // "emit" stands second here and in the node framebuffer, which lets `draw_batch` give it the
  // same blend state at index 1 for both.
  ORBEL_TRY_VOID(target(t->edge_fb, {&*t->acc, &*t->emit}, "offline-edges"));
  ORBEL_TRY_VOID(target(t->node_fb, {&*t->nodes, &*t->emit}, "offline-nodes"));
  ORBEL_TRY_VOID(target(t->finish_fb, {&*t->base, &*t->glow}, "offline-finish"));
  ORBEL_TRY_VOID(target(t->final_fb, {&*t->final_}, "offline-final"));
  for (std::size_t i = 0; i < kBloomLevels; ++i) {
    OfflineTargets::Level& l = t->levels[i];
    ORBEL_TRY_VOID(texture(l.bloom, "bloom"));
    ORBEL_TRY_VOID(texture(l.scratch, "bloom-scratch"));
    ORBEL_TRY_VOID(target(l.bloom_fb, {&*l.bloom}, "bloom"));
    ORBEL_TRY_VOID(target(l.scratch_fb, {&*l.scratch}, "bloom-scratch"));
    l.from_glow.texture(0, *t->glow);
    l.from_bloom.texture(0, *l.bloom);
    l.from_scratch.texture(0, *l.scratch);
  }
  t->finish_set.uniform(0, globals).texture(0, *t->acc).texture(1, *t->nodes).texture(2, *t->emit);
  t->final_set_no_bloom.uniform(0, globals).texture(0, *t->base).texture(1, *t->glow);
  // Copied before the bloom textures are added, so the other set stays without them.
  t->final_set = t->final_set_no_bloom;
  // Levels go to texture slots 2, 3 and 4. They may be smaller than the tile, hence the linear
  // sampler.
  for (std::size_t i = 0; i < kBloomLevels; ++i)
    t->final_set.texture(static_cast<std::uint32_t>(2 + i), *t->levels[i].bloom, &sampler);
  return t;
}

}  // namespace

// Adds up the list the textures are built from, saturating instead of wrapping. For 100×100
// internal and tile sizes, factors of 1 and half-float accumulation: 3 × 80,000 internal, 2 ×
// 80,000 for base and glow, 40,000 for final and 6 × 80,000 for the levels make 920,000 bytes;
// `Rgba32F` accumulation adds 80,000.
std::uint64_t target_bytes(TargetKey const& key, gpu::TextureFormat accumulation) {
  std::uint64_t bytes = 0;
  for (TextureShape const& shape : texture_shapes(key, accumulation))
    bytes = core::saturating_add(bytes, core::saturating_mul<std::uint64_t>(
                                            std::uint64_t{shape.width} * shape.height, gpu::texel_bytes(shape.format)));
  return bytes;
}

// Uses the capacity as asked, without the cut to the storage binding that creation applies, so the
// result is an upper bound and needs no context.
std::uint64_t instance_buffer_bytes(std::uint64_t capacity) {
  std::uint64_t const edges = std::max(core::saturating_mul(capacity, kEdgeBytes), kMinInstanceBuffer);
  std::uint64_t const nodes = std::max(core::saturating_mul(capacity, kNodeBytes), kMinInstanceBuffer);
  return core::saturating_add(edges, nodes);
}

Result<std::unique_ptr<OfflineRenderer>> create_offline_renderer(gpu::GpuThreadContext const& tc,
                                                                 std::uint64_t capacity,
                                                                 OfflineRendererOptions options) {
  if (capacity == 0) return std::unexpected(ComposeError::format("batch capacity must be at least 1"));
  // The constructor is private, so `std::make_unique` could not call it. An early return below
  // frees the partly built renderer.
  std::unique_ptr<OfflineRenderer> r(new OfflineRenderer(tc));
  gpu::GpuInfo const& info = tc.info();
  // Additive edge drawing needs a blendable accumulation target; without that feature for 32-bit
  // floats, half floats are used.
  bool const f32 = !options.force_f16_accumulation &&
                   std::ranges::find(info.features, std::string("FLOAT32_BLENDABLE")) != info.features.end();
  r->acc_format_ = f32 ? gpu::TextureFormat::Rgba32F : gpu::TextureFormat::Rgba16F;
  // Half floats end at 65504, so a sum scaled by 1/1024 can stand for about 67 million before it
  // overflows.
  r->acc_scale_ = f32 ? 1.0f : 1.0f / 1024.0f;
  r->capacity_ = capacity;

  std::string const geometry = std::string(shaders::offline_prelude) + shaders::offline_geometry;
  std::string const finishing = std::string(shaders::offline_prelude) + shaders::offline_finish;
  // Views into the two strings above, which must outlive the loop. The bloom text is used without
  // the prelude.
  std::string_view const texts[] = {geometry, finishing, shaders::offline_bloom};
  r->programs_.reserve(kPrograms.size());
  for (ProgramEntry const& e : kPrograms) {
    std::string_view const text = texts[e.text];
    auto program = gpu::create_render_program(tc, e.fragment, render::canvas_stage_source(text, true, e.vertex),
                                              render::canvas_stage_source(text, false, e.fragment));
    // GL reports compile errors only to code that asks.
    if (!program)
      return std::unexpected(
          ComposeError::gpu(fmt::format("offline shader `{}`: {}", e.fragment, program.error().text())));
    r->programs_.push_back(std::move(*program));
  }
  ORBEL_TRY(gpu::Sampler sampler, on_gpu(gpu::Sampler::linear_clamp(tc, "bloom")));
  r->sampler_.emplace(std::move(sampler));

  // A full batch must fit one storage binding; larger capacities are cut
  // into batches that do (the picture does not depend on the batch size).
  std::uint64_t const binding = info.granted_limits.max_storage_buffer_binding_size;
  // Whole records only: a binding of 1,000 bytes would hold 20 records of 48 bytes. The floor of 1
  // keeps the limit, and so the buffer, from being empty.
  r->edge_limit_ = std::max<std::uint64_t>(std::min(capacity, binding / kEdgeBytes), 1);
  r->node_limit_ = std::max<std::uint64_t>(std::min(capacity, binding / kNodeBytes), 1);
  using gpu::BufferUsage;
  ORBEL_TRY(gpu::Buffer globals, on_gpu(gpu::Buffer::create_zeroed(tc, BufferUsage::Uniform, sizeof(OfflineGlobals),
                                                                  "offline-globals")));
  ORBEL_TRY(gpu::Buffer edges,
            on_gpu(gpu::Buffer::create_zeroed(
                tc, BufferUsage::Storage, std::max(r->edge_limit_ * kEdgeBytes, kMinInstanceBuffer), "offline-edges")));
  ORBEL_TRY(gpu::Buffer nodes,
            on_gpu(gpu::Buffer::create_zeroed(
                tc, BufferUsage::Storage, std::max(r->node_limit_ * kNodeBytes, kMinInstanceBuffer), "offline-nodes")));
  r->globals_.emplace(std::move(globals));
  r->edges_.emplace(std::move(edges));
  r->nodes_.emplace(std::move(nodes));
  // Binds the members, not the locals, which were moved from above. Both geometry programs share
  // this one set.
  r->g0_.uniform(0, *r->globals_).storage(1, *r->edges_).storage(2, *r->nodes_);
  r->blur_slots_.reserve(3 * kBloomLevels);
  // Laid out as 3 × level + pass, the index `finish_tile` uses.
  for (std::size_t i = 0; i < 3 * kBloomLevels; ++i) {
    ORBEL_TRY(gpu::Buffer slot,
              on_gpu(gpu::Buffer::create_zeroed(tc, BufferUsage::Uniform, sizeof(BlurRecord), "offline-blur")));
    r->blur_slots_.push_back(std::move(slot));
  }
  return r;
}

OfflineRenderer::OfflineRenderer(gpu::GpuThreadContext const& tc) : tc_(&tc) {}

// Defined here, where `OfflineTargets` is complete; the header only declares it, and `unique_ptr`
// needs the full type to delete it.
OfflineRenderer::~OfflineRenderer() = default;

// Waits while a frame holds the targets. A thread that itself holds an `OfflineTargetsLock` must
// not call this, as the mutex is not recursive.
std::optional<TargetKey> OfflineRenderer::cached_key() const {
  std::lock_guard lock(cache_mutex_);
  return key_;
}

// The mutex passes into the returned object and stays locked; on failure the local lock releases
// it.
Result<OfflineTargetsLock> OfflineRenderer::lock_targets(TargetKey const& key) {
  std::unique_lock lock(cache_mutex_);
  if (!targets_ || key_ != key) {
    // The old targets go before new ones are built, so two geometries are never held together. The
    // key is set only after a successful build, so a failure leaves an empty cache and the next
    // call builds again.
    targets_.reset();
    key_.reset();
    ORBEL_TRY(std::unique_ptr<OfflineTargets> t, build_targets(*tc_, key, acc_format_, *globals_, *sampler_));
    targets_ = std::move(t);
    key_ = key;
  }
  return OfflineTargetsLock(*this, std::move(lock), key);
}

// The source gives up the mutex, so destroying it unlocks nothing. `segments_` is not carried over
// and starts at 0, so move a lock before `begin_tile`, not after.
OfflineTargetsLock::OfflineTargetsLock(OfflineTargetsLock&& o) noexcept
    : r_(o.r_), lock_(std::move(o.lock_)), key_(o.key_) {}

OfflineTargetsLock::~OfflineTargetsLock() = default;

Status OfflineTargetsLock::begin_tile(OfflineGlobals const& globals) {
  gpu::GpuThreadContext const& tc = *r_->tc_;
  ORBEL_TRY_VOID(on_gpu(r_->globals_->write(tc, 0, std::as_bytes(std::span(&globals, 1)))));
  // Kept for the vertex count of edge strips, so that it agrees with the segment count the shaders
  // receive in `G`.
  segments_ = core::saturating_cast<std::uint32_t>(globals.segments);
  constexpr gpu::ColorLoad kClear = std::array<float, 4>{0, 0, 0, 0};
  constexpr std::array<gpu::ColorLoad, 3> kLoads{kClear, kClear, kClear};
  // A pass without draws: its load operations do the clearing, once per tile, because the batches
  // that follow must keep what is there.
  ORBEL_TRY(gpu::RenderPass pass, on_gpu(gpu::RenderPass::begin(tc, *r_->targets_->clear_fb, kLoads)));
  ORBEL_TRY_VOID(on_gpu(pass.finish()));
  gpu::submit(tc);
  return {};
}

// Shared by edges and nodes; `edges` selects the limit, buffer, framebuffer, blending, program and
// topology, and must match `Instance`. An empty span succeeds without touching the GPU, and one
// over the limit is refused before anything is uploaded.
template <class Instance>
Status OfflineTargetsLock::draw_batch(std::span<Instance const> instances, bool edges) {
  if (instances.empty()) return {};
  gpu::GpuThreadContext const& tc = *r_->tc_;
  std::uint64_t const limit = edges ? r_->edge_limit_ : r_->node_limit_;
  if (instances.size() > limit)
    return std::unexpected(ComposeError::format(
        fmt::format("a batch of {} instances exceeds the renderer's {}", instances.size(), limit)));
  gpu::Buffer& buffer = edges ? *r_->edges_ : *r_->nodes_;
  ORBEL_TRY_VOID(on_gpu(buffer.write(tc, 0, std::as_bytes(instances))));
  OfflineTargets& t = *r_->targets_;
  // No clear value means the contents are loaded, so each batch adds to the earlier ones.
  constexpr std::array<gpu::ColorLoad, 2> kLoad{std::nullopt, std::nullopt};
  ORBEL_TRY(gpu::RenderPass pass, on_gpu(gpu::RenderPass::begin(tc, edges ? *t.edge_fb : *t.node_fb, kLoad)));
  // Edges sum, so their order matters only for rounding. Nodes are laid over one another, so their
  // draw order has to hold within and across batches.
  ORBEL_TRY_VOID(on_gpu(pass.set_blend(0, edges ? gpu::BlendState::Additive : gpu::BlendState::PremultipliedAlpha)));
  ORBEL_TRY_VOID(on_gpu(pass.set_blend(1, gpu::BlendState::Additive)));
  gpu::DrawCall call;
  call.program = &r_->programs_[edges ? kEdge : kNode];
  call.bindings = &r_->g0_;
  call.topology = edges ? gpu::Topology::TriangleStrip : gpu::Topology::Triangles;
  // Strip vertices: two per curve sample, segments + 1 samples.
  call.vertex_count = edges ? 2 * segments_ + 2 : 6;
  call.instance_count = static_cast<std::uint32_t>(instances.size());
  ORBEL_TRY_VOID(on_gpu(pass.draw(call)));
  ORBEL_TRY_VOID(on_gpu(pass.finish()));
  gpu::Fence const done = gpu::Fence::insert(tc);
  return on_gpu(done.wait_host(tc));
}

Status OfflineTargetsLock::draw_edges(std::span<Edge const> edges) { return draw_batch(edges, true); }

Status OfflineTargetsLock::draw_nodes(std::span<Node const> nodes) { return draw_batch(nodes, false); }

// Splits the accumulated tile into base and glow, blurs the glow per level if asked, then composes
// the final picture. It submits without waiting; `read_final` does the waiting.
Status OfflineTargetsLock::finish_tile(bool bloom, std::array<float, kBloomLevels> const& sigmas) {
  gpu::GpuThreadContext const& tc = *r_->tc_;
  OfflineTargets& t = *r_->targets_;
  constexpr gpu::ColorLoad kClear = std::array<float, 4>{0, 0, 0, 0};
  // One pass with three vertices, a single triangle covering the target.
  auto full_screen = [&](gpu::OffscreenTarget const& target, std::size_t program, gpu::BindingSet const& set,
                         std::span<gpu::ColorLoad const> loads) -> Status {
    ORBEL_TRY(gpu::RenderPass pass, on_gpu(gpu::RenderPass::begin(tc, target, loads)));
    gpu::DrawCall call;
    call.program = &r_->programs_[program];
    call.bindings = &set;
    call.vertex_count = 3;
    ORBEL_TRY_VOID(on_gpu(pass.draw(call)));
    return on_gpu(pass.finish());
  };
  constexpr std::array<gpu::ColorLoad, 2> kTwo{kClear, kClear};
  constexpr std::array<gpu::ColorLoad, 1> kOne{kClear};
  ORBEL_TRY_VOID(full_screen(*t.finish_fb, kFinish, t.finish_set, kTwo));
  if (bloom) {
    // Each pass has its own slot, so no record overwrites another before
    // the passes run.
    for (std::size_t k = 0; k < kBloomLevels; ++k) {
      OfflineTargets::Level const& l = t.levels[k];
      // The floor keeps the blur width above zero for tiny or zero sigmas.
      float const s = std::max(sigmas[k], 0.5f);
      // The first record shrinks the glow by the level's factor, the other two blur along x and
      // then y. The factor is raised to at least 1 just as in `texture_shapes`, so it agrees with
      // the texture's size.
      BlurRecord const records[3] = {{{0, 0}, s, static_cast<float>(std::max(key_.bloom_factors[k], 1u))},
                                     {{1, 0}, s, 1},
                                     {{0, 1}, s, 1}};
      // Glow to bloom, bloom to scratch, scratch to bloom: no pass reads the texture it writes,
      // and the result ends in the one `final_set` binds.
      gpu::BindingSet const* sources[3] = {&l.from_glow, &l.from_bloom, &l.from_scratch};
      gpu::OffscreenTarget const* targets[3] = {&*l.bloom_fb, &*l.scratch_fb, &*l.bloom_fb};
      for (std::size_t p = 0; p < 3; ++p) {
        gpu::Buffer& slot = r_->blur_slots_[3 * k + p];
        ORBEL_TRY_VOID(on_gpu(slot.write(tc, 0, std::as_bytes(std::span(&records[p], 1)))));
        gpu::BindingSet set;
        set.uniform(0, slot).merge(*sources[p]);
        ORBEL_TRY_VOID(full_screen(*targets[p], p == 0 ? kDown : kBlur, set, kOne));
      }
    }
  }
  ORBEL_TRY_VOID(full_screen(*t.final_fb, kFinal, bloom ? t.final_set : t.final_set_no_bloom, kOne));
  gpu::submit(tc);
  return {};
}

// Waits for the submitted passes, then copies the rectangle with rows width × 4 bytes apart, 1,200
// for 300 pixels. `out` needs room for width × height × 4 bytes.
Status OfflineTargetsLock::read_final(gpu::PixelRect const& rect, std::span<std::uint8_t> out) {
  gpu::GpuThreadContext const& tc = *r_->tc_;
  ORBEL_TRY_VOID(on_gpu(gpu::wait_idle(tc)));
  auto read = gpu::read_back_rect_into(tc, *r_->targets_->final_fb, rect, out, std::size_t{rect.width} * 4);
  if (!read) return std::unexpected(ComposeError::gpu(fmt::format("GPU map: {}", read.error().text())));
  return {};
}

// Trimming removes the blank left by the format when either driver text is empty. The renderer
// picks between two accumulation formats, so one comparison settles the name.
RendererInfo describe_renderer(OfflineRenderer const& renderer) {
  gpu::GpuInfo const& info = renderer.thread_context().info();
  return {.orbel_version = "1.4.0",
          .adapter = info.adapter_name,
          .backend = info.backend,
          .driver = trimmed(fmt::format("{} {}", info.driver, info.driver_info)),
          .accumulation = renderer.accumulation_format() == gpu::TextureFormat::Rgba32F ? "f32" : "f16"};
}

}  // namespace orbel::compose
