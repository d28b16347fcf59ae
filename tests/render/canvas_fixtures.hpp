#pragma once
// A canvas renderer on the shared headless GPU context, small hand-made style
// mappings and packets, and pixel helpers for reading back what it drew.
// Tests skip, with the reason, only when no GPU context can be created.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/context.hpp"
#include "render/canvas.hpp"
#include "render/columns.hpp"
#include "render/offscreen.hpp"
#include "render/palette.hpp"

namespace orbel::render::testing {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline core::Result<gpu::GpuContext> const& canvas_gpu() {
  static core::Result<gpu::GpuContext> const ctx = gpu::create_headless_gpu_context();
  return ctx;
}

using Pixel = std::array<int, 4>;

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  Pixel at(std::uint32_t x, std::uint32_t y) const {
    std::size_t const i = (std::size_t{y} * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
  }
  int alpha(std::uint32_t x, std::uint32_t y) const { return at(x, y)[3]; }
};

// The 8-bit premultiplied pixel of a colour over a transparent clear.
inline Pixel premultiplied(Rgba c) {
  auto q = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return {q(c[0] * c[3]), q(c[1] * c[3]), q(c[2] * c[3]), q(c[3])};
}

inline bool near(Pixel a, Pixel b, int tolerance) {
  for (std::size_t i = 0; i < 4; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// A mapping with the viridis palette and the given columns; sizes and marks
// default to none.
inline StyleMapping make_mapping(std::vector<float> color, std::vector<float> size = {},
                                 std::vector<std::uint8_t> marks = {}, std::vector<MarkSlot> slots = {},
                                 float unmarked_dim = 0) {
  StyleMapping m;
  PaletteRamp const ramp = build_palette_ramp(Palette::Viridis);
  m.palette.assign(ramp.begin(), ramp.end());
  if (size.empty()) size.assign(color.size(), kNaN);
  if (marks.empty()) marks.assign(color.size(), 0);
  m.marked_nodes = std::make_shared<const std::vector<std::uint32_t>>(marked_node_list(marks));
  m.color_t = std::make_shared<const std::vector<float>>(std::move(color));
  m.size_t = std::make_shared<const std::vector<float>>(std::move(size));
  m.mark_of = std::make_shared<const std::vector<std::uint8_t>>(std::move(marks));
  m.mark_slots = std::move(slots);
  m.unmarked_dim.store(unmarked_dim);
  return m;
}

inline VisiblePacket make_packet(std::vector<std::uint32_t> nodes, std::vector<std::uint32_t> edges = {},
                                 EdgeRepresentation::Kind kind = EdgeRepresentation::Kind::Original) {
  VisiblePacket p;
  p.node_ids = std::move(nodes);
  p.edge_ids = std::move(edges);
  p.edges.kind = p.edge_ids.empty() ? EdgeRepresentation::Kind::None : kind;
  return p;
}

class CanvasTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kW = 64, kH = 64;
  static constexpr std::array<double, 4> kClear{0, 0, 0, 0};

  void SetUp() override {
    auto const& ctx = canvas_gpu();
    if (!ctx) GTEST_SKIP() << "no GPU context can be created here: " << ctx.error().display();
    auto tc = gpu::GpuThreadContext::make(*ctx);
    ASSERT_TRUE(tc.has_value()) << tc.error().display();
    tc_.emplace(std::move(*tc));
    auto r = CanvasRenderer::create(*tc_, gpu::TextureFormat::Rgba8);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    renderer_ = std::move(*r);
  }

  // World position of the centre of image pixel (x, y) for a camera at the
  // origin with zoom 1 and an image of w × h.
  static std::array<float, 2> world(double x, double y, std::uint32_t w = kW, std::uint32_t h = kH) {
    return {static_cast<float>(x + 0.5 - 0.5 * w), static_cast<float>(0.5 * h - y - 0.5)};
  }

  // Uploads positions, columns and the packet (without cross-fade).
  void load(std::vector<std::array<float, 2>> const& positions, StyleMapping const& mapping,
            VisiblePacket const& packet, std::vector<std::uint32_t> const& src = {},
            std::vector<std::uint32_t> const& dst = {}) {
    ASSERT_TRUE(renderer_->upload_positions(positions).has_value());
    ASSERT_TRUE(renderer_->upload_node_columns(mapping).has_value());
    ASSERT_TRUE(renderer_->upload_visible_packet(packet, src, dst, false).has_value());
  }

  Image draw(CanvasLook const& look, std::uint32_t w = kW, std::uint32_t h = kH, Camera camera = {}) {
    auto bytes = render_offscreen_image(*renderer_, camera, w, h, look, look, kClear);
    EXPECT_TRUE(bytes.has_value()) << bytes.error().display();
    Image img{w, h, bytes ? std::move(*bytes) : std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    return img;
  }

  std::optional<gpu::GpuThreadContext> tc_;
  std::unique_ptr<CanvasRenderer> renderer_;
};

}  // namespace orbel::render::testing
