// What a render job is admitted for before its context: buffers that hold
// one frame's instances, and the targets of its largest frame.

#include "compose/gpu_need.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "compose/offline_renderer.hpp"

namespace orbel::compose {
namespace {

TEST(GpuNeed, InstanceCapacityHoldsOneFrameWithinTheCap) {
  struct Case {
    std::size_t edges, nodes;
    std::uint64_t cap, want;
  };
  Case const cases[] = {{0, 0, 1'048'576, 1}, {78, 34, 1'048'576, 78}, {10, 500, 1'048'576, 500},
                        {3'000'000, 5, 1'048'576, 1'048'576}, {7, 7, 0, 1}};
  for (Case const& c : cases) {
    PreparedScene scene;
    scene.edges.resize(c.edges);
    scene.draw_order.resize(c.nodes);
    EXPECT_EQ(instance_capacity(scene, c.cap), c.want) << c.edges << " edges, " << c.nodes << " nodes";
  }
}

// The glow radius grows over the film, and with it the tile margins: the
// film asks for its largest frame's targets, not its first's.
TEST(GpuNeed, AFilmIsAdmittedForItsLargestFrame) {
  PreparedScene scene;
  viewmodel::Composition c;
  c.output.width = 1600;
  c.output.height = 1200;
  c.output.fps = 10;
  c.animation.duration = 2;
  c.look.bloom = 1;
  c.animation.script = "at 0s glow-radius 1; at 2s glow-radius 400";
  RenderSettings const settings = render_settings_for(c.output);
  auto const first = render_gpu_bytes(scene, c, settings, 1, 0.0);
  auto const film = render_gpu_bytes(scene, c, settings, 1, std::nullopt);
  ASSERT_TRUE(first && film);
  // The oracle: the largest of the film's 20 frames, each asked as a still
  // (the margins grow, but the tile's side is rounded, so the largest need
  // not be the last).
  std::uint64_t largest = 0;
  for (int i = 0; i < 20; ++i) {
    auto const frame = render_gpu_bytes(scene, c, settings, 1, i / 10.0);
    ASSERT_TRUE(frame);
    largest = std::max(largest, *frame);
  }
  EXPECT_LT(*first, largest);
  EXPECT_EQ(*film, largest);
  // Beside the targets, the instance buffers at the capacity asked for.
  auto const more = render_gpu_bytes(scene, c, settings, 1000, 0.0);
  ASSERT_TRUE(more);
  EXPECT_EQ(*more - *first, instance_buffer_bytes(1000) - instance_buffer_bytes(1));

  c.animation.script = "at";
  auto const bad = render_gpu_bytes(scene, c, settings, 1, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("animation: ")) << bad.error().text();
}

}  // namespace
}  // namespace orbel::compose
