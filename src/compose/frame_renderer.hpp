#pragma once
// What the render jobs need of a renderer: draw one frame of a prepared
// scene into a tile sink, and describe itself for the reports. The offline
// GPU renderer serves both jobs through `GpuFrameRenderer`; tests drive the
// jobs with renderers that emit synthetic tiles.

#include "compose/offline_frame.hpp"
#include "compose/offline_renderer.hpp"
#include "compose/sampling.hpp"

namespace orbel::compose {

// The drawn layout's bounds as the timeline sampler reads them.
inline LayoutBounds scene_layout_bounds(PreparedScene const& scene) {
  return {{scene.bounds[0], scene.bounds[1]}, {scene.bounds[2], scene.bounds[3]}};
}

class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  virtual Result<RenderStats> render_frame(PreparedScene const& scene, SampledFrame const& frame,
                                           RenderSettings const& settings, RenderHooks const& hooks,
                                           TileSink const& sink) = 0;
  virtual RendererInfo describe() const = 0;
};

// The offline renderer, borrowed; used on the thread that created it.
class GpuFrameRenderer final : public FrameRenderer {
 public:
  explicit GpuFrameRenderer(OfflineRenderer& renderer) : renderer_(renderer) {}
  Result<RenderStats> render_frame(PreparedScene const& scene, SampledFrame const& frame,
                                   RenderSettings const& settings, RenderHooks const& hooks,
                                   TileSink const& sink) override {
    return render_offline_frame(renderer_, scene, frame, settings, hooks, sink);
  }
  RendererInfo describe() const override { return describe_renderer(renderer_); }

 private:
  OfflineRenderer& renderer_;
};

}  // namespace orbel::compose
