#pragma once
// The offline renderer's long-lived GPU objects: six programs, the globals,
// instance and blur uniform buffers, the bloom sampler and a cache of the
// tile targets, created once per render job or preview worker. A tile is
// drawn through `OfflineTargetsLock`: the geometry passes in instance
// batches, then finishing, bloom and the final pass, then the read-back.
//
// The renderer and every GL object in it belong to the thread whose
// `GpuThreadContext` created it; all GL work happens on that thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compose/error.hpp"
#include "compose/instances.hpp"
#include "core/json/record.hpp"
#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/context.hpp"
#include "gpu/program.hpp"
#include "gpu/texture.hpp"

namespace orbel::compose {

// The per-tile uniform record `G` (std140, uniform block 0).
struct OfflineGlobals {
  std::array<float, 2> size{};  // internal target size, pixels
  float segments = 0;
  float time = 0;  // seconds
  float edge_opacity = 0;
  float gradient = 0;
  float acc_scale = 1;
  float min_half = 0.5f;  // internal pixels
  float node_shading = 0;
  float node_glow = 0;
  float twinkle = 0;
  float twinkle_rate = 0;
  float pulses = 0;
  float pulse_speed = 0;    // internal pixels per second
  float pulse_spacing = 1;  // internal pixels
  float pulse_width = 1;    // internal pixels
  std::uint32_t seed = 0;
  float edge_glow = 0;
  float ss = 1;
  float exposure = 1;                          // linear multiplier
  std::array<float, 4> bg{0, 0, 0, 1};         // linear
  float bloom = 0;
  float pad = 0;
  std::array<float, 2> origin{};  // output pixel of the target's top-left corner
};
static_assert(std::is_trivially_copyable_v<OfflineGlobals>);
static_assert(sizeof(OfflineGlobals) == 112 && offsetof(OfflineGlobals, segments) == 8 &&
              offsetof(OfflineGlobals, edge_opacity) == 16 && offsetof(OfflineGlobals, min_half) == 28 &&
              offsetof(OfflineGlobals, node_shading) == 32 && offsetof(OfflineGlobals, pulses) == 48 &&
              offsetof(OfflineGlobals, pulse_width) == 60 && offsetof(OfflineGlobals, seed) == 64 &&
              offsetof(OfflineGlobals, edge_glow) == 68 && offsetof(OfflineGlobals, ss) == 72 &&
              offsetof(OfflineGlobals, exposure) == 76 && offsetof(OfflineGlobals, bg) == 80 &&
              offsetof(OfflineGlobals, bloom) == 96 && offsetof(OfflineGlobals, pad) == 100 &&
              offsetof(OfflineGlobals, origin) == 104);

// The blur record `B` (std140, the bloom programs' uniform block 0).
struct BlurRecord {
  std::array<float, 2> dir{};  // (0, 0) down-sampling, else the blur axis
  float sigma = 0.5f;          // texels of the level
  float factor = 1;            // down-sampling factor
};
static_assert(sizeof(BlurRecord) == 16 && offsetof(BlurRecord, sigma) == 8 && offsetof(BlurRecord, factor) == 12);

inline constexpr std::size_t kBloomLevels = 3;

// What the cached tile targets are made for.
struct TargetKey {
  std::uint32_t internal_width = 0, internal_height = 0;
  std::uint32_t tile_width = 0, tile_height = 0;  // output pixels, margins included
  std::array<std::uint32_t, kBloomLevels> bloom_factors{1, 1, 1};
  bool operator==(TargetKey const&) const = default;
};

struct OfflineTargets;

struct OfflineRendererOptions {
  // Tests only: the half-float accumulation even where float targets blend.
  bool force_f16_accumulation = false;
};

class OfflineRenderer;

// The cached targets held for one frame: the renderer's cache mutex is held
// from `lock_targets` until this is destroyed, so one frame draws at a time.
class OfflineTargetsLock {
 public:
  OfflineTargetsLock(OfflineTargetsLock&&) noexcept;
  OfflineTargetsLock& operator=(OfflineTargetsLock&&) = delete;
  ~OfflineTargetsLock();

  // Writes `G` and clears "acc", "nodes" and "emit" to transparent black.
  Status begin_tile(OfflineGlobals const& globals);
  // One batch each: uploads at offset 0, draws, submits and waits for the
  // GPU, so the next batch may overwrite the instance buffer. At most
  // `batch_limit()` instances.
  Status draw_edges(std::span<Edge const> edges);
  Status draw_nodes(std::span<Node const> nodes);
  // Finishing, the nine bloom passes when `bloom` (blur sigmas in texels of
  // each level), and the final pass.
  Status finish_tile(bool bloom, std::array<float, kBloomLevels> const& sigmas);
  // RGBA8 rows of the final target's rectangle (top-left origin), tight.
  Status read_final(gpu::PixelRect const& rect, std::span<std::uint8_t> out);

  TargetKey const& key() const { return key_; }

 private:
  friend class OfflineRenderer;
  OfflineTargetsLock(OfflineRenderer& r, std::unique_lock<std::mutex> lock, TargetKey key)
      : r_(&r), lock_(std::move(lock)), key_(key) {}
  template <class Instance>
  Status draw_batch(std::span<Instance const> instances, bool edges);
  OfflineRenderer* r_;
  std::unique_lock<std::mutex> lock_;
  TargetKey key_;
  std::uint32_t segments_ = 0;  // of the tile begun last
};

class OfflineRenderer {
 public:
  ~OfflineRenderer();
  OfflineRenderer(OfflineRenderer const&) = delete;
  OfflineRenderer& operator=(OfflineRenderer const&) = delete;

  gpu::GpuThreadContext const& thread_context() const { return *tc_; }
  std::uint64_t capacity() const { return capacity_; }
  // Instances per draw: the capacity, cut where a full batch would exceed
  // the granted storage binding.
  std::uint64_t edge_batch_limit() const { return edge_limit_; }
  std::uint64_t node_batch_limit() const { return node_limit_; }
  gpu::TextureFormat accumulation_format() const { return acc_format_; }
  float acc_scale() const { return acc_scale_; }
  std::uint64_t edge_buffer_bytes() const { return edges_->size(); }
  std::uint64_t node_buffer_bytes() const { return nodes_->size(); }
  // Whether targets are cached, and for what.
  std::optional<TargetKey> cached_key() const;

  // Locks the cache, reusing the cached targets when the key matches and
  // building new ones otherwise.
  Result<OfflineTargetsLock> lock_targets(TargetKey const& key);

 private:
  friend class OfflineTargetsLock;
  friend Result<std::unique_ptr<OfflineRenderer>> create_offline_renderer(gpu::GpuThreadContext const&,
                                                                          std::uint64_t, OfflineRendererOptions);
  explicit OfflineRenderer(gpu::GpuThreadContext const& tc);

  gpu::GpuThreadContext const* tc_;
  std::uint64_t capacity_ = 0;
  std::uint64_t edge_limit_ = 0, node_limit_ = 0;
  gpu::TextureFormat acc_format_ = gpu::TextureFormat::Rgba32F;
  float acc_scale_ = 1;
  std::vector<gpu::Program> programs_;  // edge, node, finish, final, down, blur
  std::optional<gpu::Sampler> sampler_;
  std::optional<gpu::Buffer> globals_, edges_, nodes_;
  std::vector<gpu::Buffer> blur_slots_;  // nine: three passes per bloom level
  gpu::BindingSet g0_;
  mutable std::mutex cache_mutex_;
  std::unique_ptr<OfflineTargets> targets_;
  std::optional<TargetKey> key_;
};

// Compiles the six programs and creates the buffers and sampler. Format
// "batch capacity must be at least 1" for 0; Gpu "offline shader `{}`: {}"
// (fragment entry point, driver log) when a program does not build; Gpu
// with the layer's text when a GL object cannot be made.
Result<std::unique_ptr<OfflineRenderer>> create_offline_renderer(gpu::GpuThreadContext const& tc,
                                                                 std::uint64_t capacity,
                                                                 OfflineRendererOptions options = {});

// The bytes of the tile targets built for `key` with this accumulation
// format (what the driver holds while they are cached: the cache keeps one
// geometry at a time), and of a renderer's instance buffers at `capacity`.
// Counted before a context exists, to admit a run with the driver.
std::uint64_t target_bytes(TargetKey const& key, gpu::TextureFormat accumulation);
std::uint64_t instance_buffer_bytes(std::uint64_t capacity);

struct RendererInfo {
  std::string orbel_version;
  std::string adapter;
  std::string backend;
  std::string driver;        // driver and driver information, trimmed
  std::string accumulation;  // "f32" or "f16"
};

RendererInfo describe_renderer(OfflineRenderer const& renderer);

}  // namespace orbel::compose

namespace orbel::json {

template <>
struct Describe<compose::RendererInfo> {
  using R = compose::RendererInfo;
  static constexpr auto record =
      json::record<R>("RendererInfo", json::field("orbel_version", &R::orbel_version),
                      json::field("adapter", &R::adapter), json::field("backend", &R::backend),
                      json::field("driver", &R::driver), json::field("accumulation", &R::accumulation));
};

}  // namespace orbel::json
