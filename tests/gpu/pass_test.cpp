/*
 * Draws into small offscreen targets and checks the pixels that come back, covering orientation,
 * blending, clearing, read-back layout and sampling. A test makes a target, begins a render pass
 * with one load per colour attachment, sets the state it needs, draws, finishes the pass and only
 * then reads the texture back. The quad tests share draw_quads, which colours one rectangle per
 * instance; the float tests use a full-screen triangle that needs no vertex buffer. Pixel
 * coordinates count from the top-left corner throughout.
 */
#include "gpu/pass.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/program.hpp"
#include "gpu/texture.hpp"
#include "gpu_support.hpp"

namespace orbel::gpu {
namespace {

// One quad per instance: `rect` is (x0, y0, x1, y1) in clip space, `colour`
// a packed RGBA8 colour.
constexpr char kQuadVertex[] = R"(#version 430
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 colour;
out vec4 v_colour;
void main() {
  vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  gl_Position = vec4(mix(rect.xy, rect.zw, corner), 0.0, 1.0);
  v_colour = colour;
}
)";
constexpr char kQuadFragment[] = R"(#version 430
in vec4 v_colour;
layout(location = 0) out vec4 out_colour;
void main() { out_colour = v_colour; }
)";

// Uploaded byte for byte as one instance, so the field order and sizes must match the vertex
// layout in draw_quads: `rect` at offset 0, `colour` at offset 16, a stride of sizeof(Quad).
struct Quad {
  float rect[4];
  std::uint8_t colour[4];
};

using Rgba = std::array<std::uint8_t, 4>;

// Expects tightly packed rows of 4-byte texels, top row first, and does no range check. In an
// image 3 wide, (2, 1) starts at byte (3 + 2) × 4 = 20.
Rgba pixel(std::vector<std::uint8_t> const& p, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  std::size_t const at = (std::size_t{y} * width + x) * 4;
  return {p[at], p[at + 1], p[at + 2], p[at + 3]};
}

// Draws `quads` into `target`, cleared to opaque black first.
void draw_quads(GpuThreadContext const& tc, OffscreenTarget const& target, std::vector<Quad> const& quads,
                std::optional<PixelRect> viewport = std::nullopt, std::optional<PixelRect> scissor = std::nullopt,
                BlendState blend = BlendState::Replace) {
  // A failed ASSERT leaves only this helper and not the test that called it, so callers still have
  // to look at the pixels they get.
  auto program = create_render_program(tc, "quads", kQuadVertex, kQuadFragment);
  ASSERT_TRUE(program.has_value()) << program.error().display();
  auto instances = Buffer::create_from<Quad>(tc, BufferUsage::Vertex, quads, "quads");
  ASSERT_TRUE(instances.has_value());
  // The clear alpha is 1 so that an untouched pixel reads back equal to kBlack.
  ColorLoad const loads[] = {std::array<float, 4>{0, 0, 0, 1}};
  auto pass = RenderPass::begin(tc, target, loads);
  ASSERT_TRUE(pass.has_value());
  if (viewport) pass->set_viewport(*viewport);
  pass->set_scissor(scissor);
  ASSERT_TRUE(pass->set_blend(0, blend).has_value());
  VertexBufferLayout const layout[] = {
      {&*instances, sizeof(Quad), true, {{0, VertexFormat::Float32x4, 0}, {1, VertexFormat::Unorm8x4, 16}}}};
  DrawCall call;
  call.program = &*program;
  call.vertex_buffers = layout;
  // Vertex ids 0 to 3 give the corners (0,0), (1,0), (0,1), (1,1), the order in which a strip of
  // two triangles fills the rectangle.
  call.topology = Topology::TriangleStrip;
  call.vertex_count = 4;
  call.instance_count = static_cast<std::uint32_t>(quads.size());
  auto drawn = pass->draw(call);
  ASSERT_TRUE(drawn.has_value()) << drawn.error().display();
  ASSERT_TRUE(pass->finish().has_value());
}

class GpuPass : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kW = 8;
  static constexpr std::uint32_t kH = 8;

  // Draws `quads` into a cleared kW x kH target and reads it back.
  void draw(GpuThreadContext const& tc, std::vector<Quad> const& quads, std::optional<PixelRect> viewport,
            std::optional<PixelRect> scissor, BlendState blend, std::vector<std::uint8_t>& out) {
    // `out` is assigned last, so a caller that passes an empty vector finds it still empty when
    // the target or the read-back failed.
    TextureFormat const formats[] = {TextureFormat::Rgba8};
    auto target = OffscreenTarget::create(tc, kW, kH, formats, "target");
    ASSERT_TRUE(target.has_value()) << target.error().display();
    draw_quads(tc, *target, quads, viewport, scissor, blend);
    auto pixels = read_back_texture(tc, *target);
    ASSERT_TRUE(pixels.has_value()) << pixels.error().display();
    ASSERT_EQ(pixels->size(), std::size_t{kW} * kH * 4);
    out = *pixels;
  }
};

constexpr Rgba kBlack = {0, 0, 0, 255};
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kYellow = {255, 255, 0, 255};

// GL itself puts the origin at the bottom left with clip y growing upwards, so this pins the flip
// for geometry, viewport and scissor alike. The rectangles are off centre on purpose of the check:
// if rows 5 to 7 of the lower-right viewport were not flipped, red would land in rows 0 to 2.
TEST_F(GpuPass, TopLeftOriginForGeometryViewportAndScissor) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  Quad const full = {{-1, -1, 1, 1}, {255, 0, 0, 255}};
  Quad const upper = {{-1, 0, 1, 1}, {255, 0, 0, 255}};
  struct Case {
    char const* what;
    Quad quad;
    std::optional<PixelRect> viewport;
    std::optional<PixelRect> scissor;
    PixelRect red;  // where red must be, black elsewhere
  };
  Case const cases[] = {
      {"quad in the upper half of clip space", upper, std::nullopt, std::nullopt, {0, 0, kW, kH / 2}},
      {"viewport over the top rows", full, PixelRect{0, 0, kW, 2}, std::nullopt, {0, 0, kW, 2}},
      {"viewport in the lower right", full, PixelRect{4, 5, 4, 3}, std::nullopt, {4, 5, 4, 3}},
      {"scissor over the top left", full, std::nullopt, PixelRect{0, 0, 3, 2}, {0, 0, 3, 2}},
  };
  for (auto const& c : cases) {
    std::vector<std::uint8_t> pixels;
    draw(tc, {c.quad}, c.viewport, c.scissor, BlendState::Replace, pixels);
    ASSERT_FALSE(pixels.empty()) << c.what;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        // The rectangle's origin is signed, so the unsigned loop counters are cast before the
        // lower-bound comparison.
        bool const inside = static_cast<std::int32_t>(x) >= c.red.x && x < c.red.x + c.red.width &&
                            static_cast<std::int32_t>(y) >= c.red.y && y < c.red.y + c.red.height;
        ASSERT_EQ(pixel(pixels, kW, x, y), inside ? kRed : kBlack) << c.what << " at " << x << "," << y;
      }
  }
}

TEST_F(GpuPass, InstancedDrawWithAdditiveBlending) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  // The first instance is red over the left half, columns 0 to 3; the second is green over the
  // whole target. Added together they give yellow on the left and green on the right, with alpha
  // clamped at 255.
  std::vector<Quad> const quads = {{{-1, -1, 0, 1}, {255, 0, 0, 255}}, {{-1, -1, 1, 1}, {0, 255, 0, 255}}};
  std::vector<std::uint8_t> pixels;
  draw(tc, quads, std::nullopt, std::nullopt, BlendState::Additive, pixels);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixel(pixels, kW, 0, 0), kYellow);
  EXPECT_EQ(pixel(pixels, kW, 3, 7), kYellow);
  EXPECT_EQ(pixel(pixels, kW, 4, 0), kGreen);
  EXPECT_EQ(pixel(pixels, kW, 7, 7), kGreen);

  // Without blending the later instance wins, so the left half turns green. This also shows that
  // instances are applied in order.
  draw(tc, quads, std::nullopt, std::nullopt, BlendState::Replace, pixels);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixel(pixels, kW, 0, 0), kGreen);
}

// Clears two attachments of different formats in one pass and checks that each is read back in its
// own format. The clear value 2.0 must survive in the half-float one, where an 8-bit target would
// clamp it to 1.
TEST_F(GpuPass, HalfFloatTargetsClearAndReadBackAsHalves) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  TextureFormat const formats[] = {TextureFormat::Rgba16F, TextureFormat::Rgba8};
  auto target = OffscreenTarget::create(tc, 3, 2, formats, "hdr");
  ASSERT_TRUE(target.has_value()) << target.error().display();
  ColorLoad const loads[] = {std::array<float, 4>{0.5f, 1.0f, 2.0f, 1.0f}, std::array<float, 4>{0, 0, 1, 1}};
  auto pass = RenderPass::begin(tc, *target, loads);
  ASSERT_TRUE(pass.has_value());
  ASSERT_TRUE(pass->finish().has_value());
  auto hdr = read_back_texture(tc, *target, 0);
  ASSERT_TRUE(hdr.has_value());
  ASSERT_EQ(hdr->size(), 3u * 2u * 8u);
  std::uint16_t halves[4];
  // Texel 5 of the 3 × 2 image is the last one, (2, 1), and each texel takes four halves, 8 bytes.
  std::memcpy(halves, hdr->data() + 5 * 8, sizeof halves);
  EXPECT_EQ(halves[0], 0x3800);  // 0.5
  EXPECT_EQ(halves[1], 0x3C00);  // 1.0
  EXPECT_EQ(halves[2], 0x4000);  // 2.0
  auto ldr = read_back_texture(tc, *target, 1);
  ASSERT_TRUE(ldr.has_value());
  EXPECT_EQ(pixel(*ldr, 3, 2, 1), (Rgba{0, 0, 255, 255}));
  // The target has attachments 0 and 1 only, so index 2 must be refused.
  EXPECT_FALSE(read_back_texture(tc, *target, 2).has_value());

  // One load for a target with two attachments must be refused; the counts have to match.
  ColorLoad const one[] = {std::nullopt};
  EXPECT_FALSE(RenderPass::begin(tc, *target, one).has_value());
  EXPECT_FALSE(Texture::create(tc, TextureFormat::Rgba8, 0, 4, "empty").has_value());
  // One texel past the granted width must fail with an error of its own kind and not as a generic
  // failure.
  auto too_wide = Texture::create(tc, TextureFormat::Rgba8, tc.info().granted_limits.max_texture_dimension_2d + 1, 1,
                                  "wide");
  ASSERT_FALSE(too_wide.has_value());
  EXPECT_TRUE(too_wide.error().is(core::CoreError::Kind::LimitExceeded));
}

// The second pass draws nothing, so the pixel is green at the end only if an empty load keeps the
// contents. The inner scopes destroy each pass before the next step.
TEST_F(GpuPass, LoadKeepsWhatTheTargetHolds) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  TextureFormat const formats[] = {TextureFormat::Rgba8};
  auto target = OffscreenTarget::create(tc, 2, 2, formats, "kept");
  ASSERT_TRUE(target.has_value());
  ColorLoad const clear[] = {std::array<float, 4>{0, 1, 0, 1}};
  ColorLoad const load[] = {std::nullopt};
  {
    auto pass = RenderPass::begin(tc, *target, clear);
    ASSERT_TRUE(pass.has_value() && pass->finish().has_value());
  }
  {
    auto pass = RenderPass::begin(tc, *target, load);
    ASSERT_TRUE(pass.has_value() && pass->finish().has_value());
  }
  auto pixels = read_back_texture(tc, *target);
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixel(*pixels, 2, 1, 1), kGreen);
}

TEST_F(GpuPass, ReadBackIntoALargerImageLeavesTheRestAlone) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  TextureFormat const formats[] = {TextureFormat::Rgba8};
  auto target = OffscreenTarget::create(tc, 2, 2, formats, "tile");
  ASSERT_TRUE(target.has_value());
  ColorLoad const clear[] = {std::array<float, 4>{0, 1, 0, 1}};
  {
    auto pass = RenderPass::begin(tc, *target, clear);
    ASSERT_TRUE(pass.has_value() && pass->finish().has_value());
  }
  // A 5 × 3 image; the tile goes to (1, 1).
  std::vector<std::uint8_t> image(5 * 3 * 4, 0xAA);
  // The span starts at texel (1, 1), byte 24, and the stride is the row size of the large image,
  // 20. Each tile row writes 8 bytes and skips the 12 up to the next one, which must keep their
  // 0xAA.
  ASSERT_TRUE(read_back_texture_into(tc, *target, std::span(image).subspan((5 + 1) * 4), 5 * 4).has_value());
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      bool const inside = x >= 1 && x < 3 && y >= 1;
      EXPECT_EQ(pixel(image, 5, x, y), inside ? kGreen : (Rgba{0xAA, 0xAA, 0xAA, 0xAA})) << x << "," << y;
    }
  // Rows closer than a row, not on a texel, or a buffer too short for the last row.
  struct Bad {
    std::size_t stride;
    std::size_t bytes;
  };
  // A row of the 2 × 2 tile is 8 bytes. Stride 7 is shorter than that and 10 is not a multiple of
  // 4. Stride 8 needs 16 bytes, and stride 20 needs 20 + 8 = 28, since the last row needs only its
  // own texels and not a full stride; both buffers are one byte short.
  for (Bad const b : {Bad{7, 64}, Bad{10, 64}, Bad{8, 15}, Bad{20, 27}}) {
    std::vector<std::uint8_t> out(b.bytes);
    auto read = read_back_texture_into(tc, *target, out, b.stride);
    ASSERT_FALSE(read.has_value()) << b.stride << " " << b.bytes;
    EXPECT_TRUE(read.error().is(core::CoreError::Kind::Validation));
  }
}

// A full-screen triangle writing one constant to both outputs, and a
// fragment program sampling unit 0 at a fixed point.
constexpr char kFullVertex[] = R"(#version 430
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";
// 1e5 is above 65504, the largest finite half float, so the result would be wrong if the target
// held less than 32-bit floats. The second output has colour equal to alpha, which makes it a
// premultiplied half-transparent white.
constexpr char kConstantFragment[] = R"(#version 430
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
void main() { o0 = vec4(1e5, 1.0, 0.25, 1.0); o1 = vec4(0.5, 0.5, 0.5, 0.5); }
)";
// In a 2 × 2 texture the point (0.5, 0.5) is the corner where all four texels meet, so linear
// filtering weighs them equally.
constexpr char kSampleFragment[] = R"(#version 430
layout(binding = 0) uniform sampler2D src;
layout(location = 0) out vec4 o0;
void main() { o0 = textureLod(src, vec2(0.5, 0.5), 0.0); }
)";

// The byte count must be a multiple of four, as `out` is sized by rounding down while the copy
// takes all the bytes. Copying avoids reading floats through a byte pointer.
std::vector<float> as_floats(std::vector<std::uint8_t> const& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// One texture is attached to two targets, and each attachment has its own blend state. What is
// written through the first target must be there to blend with through the second.
TEST(GpuPassFloat, SharedFloatTargetsBlendPerAttachment) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto program = create_render_program(tc, "constant", kFullVertex, kConstantFragment);
  ASSERT_TRUE(program.has_value()) << program.error().display();
  auto acc = Texture::create(tc, TextureFormat::Rgba32F, 4, 4, "acc");
  auto shared = Texture::create(tc, TextureFormat::Rgba32F, 4, 4, "shared");
  auto other = Texture::create(tc, TextureFormat::Rgba32F, 4, 4, "other");
  ASSERT_TRUE(acc && shared && other);
  Texture const* first[] = {&*acc, &*shared};
  Texture const* second[] = {&*other, &*shared};
  auto a = OffscreenTarget::over(tc, first, "a");
  auto b = OffscreenTarget::over(tc, second, "b");
  ASSERT_TRUE(a.has_value()) << a.error().display();
  ASSERT_TRUE(b.has_value()) << b.error().display();
  ColorLoad const clear = std::array<float, 4>{0, 0, 0, 0};
  ColorLoad const loads_clear[] = {clear, clear};
  ColorLoad const keep[] = {std::nullopt, std::nullopt};
  // Only "other" is cleared here. The empty second load keeps the 1.5 gathered in the shared
  // texture; a clear would leave 0.5 at the end and not 1.25.
  ColorLoad const clear_first[] = {clear, std::nullopt};
  // No vertex buffers are set: the vertex program builds its triangle from the vertex ids 0 to 2
  // as (-1,-1), (3,-1), (-1,3), which covers the whole clip square.
  DrawCall call;
  call.program = &*program;
  call.vertex_count = 3;
  struct Step {
    OffscreenTarget const* target;
    std::span<ColorLoad const> loads;
    BlendState b0, b1;
  };
  // Three additive writes into "acc" and the shared texture through one
  // framebuffer, then one premultiplied-over write into the shared texture
  // through the other.
  Step const steps[] = {{&*a, loads_clear, BlendState::Additive, BlendState::Additive},
                        {&*a, keep, BlendState::Additive, BlendState::Additive},
                        {&*a, keep, BlendState::Additive, BlendState::Additive},
                        {&*b, clear_first, BlendState::Replace, BlendState::PremultipliedAlpha}};
  for (Step const& st : steps) {
    auto pass = RenderPass::begin(tc, *st.target, st.loads);
    ASSERT_TRUE(pass.has_value());
    ASSERT_TRUE(pass->set_blend(0, st.b0) && pass->set_blend(1, st.b1));
    ASSERT_TRUE(pass->draw(call).has_value());
    ASSERT_TRUE(pass->finish().has_value());
  }
  // "acc" is read through the first target and the shared texture through the second, where it is
  // attachment 1 as well.
  auto acc_px = read_back_texture(tc, *a, 0);
  auto shared_px = read_back_texture(tc, *b, 1);
  ASSERT_TRUE(acc_px && shared_px);
  EXPECT_EQ(acc_px->size(), 4u * 4u * 16u);
  std::vector<float> const acc_f = as_floats(*acc_px), shared_f = as_floats(*shared_px);
  // 32-bit float targets blend: three times 1e5 is exactly 3e5.
  EXPECT_EQ(acc_f[0], 3e5f);
  // The other channels add up the same way: three times 1.0 and three times 0.25.
  EXPECT_EQ(acc_f[1], 3.0f);
  EXPECT_EQ(acc_f[2], 0.75f);
  // 1.5 (three additive halves) under 0.5 premultiplied over: 0.5 + 1.5 × 0.5.
  EXPECT_EQ(shared_f[0], 1.25f);
}

TEST(GpuPassFloat, SubRectangleReadBackAndLinearSampler) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  // Quads in a target, each pixel identified by its colour.
  TextureFormat const formats[] = {TextureFormat::Rgba8};
  auto target = OffscreenTarget::create(tc, 6, 4, formats, "rect");
  ASSERT_TRUE(target.has_value());
  // One quad per pixel of the 6 × 4 target, each 2/6 wide and 2/4 high in clip space. Pixel (2, 1)
  // gets x from -1/3 to 0, y from 0 to 0.5, and the colour (20, 10, 0), so a colour tells where
  // its pixel came from.
  std::vector<Quad> quads;
  for (std::uint8_t y = 0; y < 4; ++y)
    for (std::uint8_t x = 0; x < 6; ++x) {
      // Pixel (x, y) from the top-left; clip y grows upwards.
      float const x0 = -1 + x / 3.0f, y1 = 1 - y / 2.0f;
      quads.push_back({{x0, y1 - 0.5f, x0 + 1 / 3.0f, y1},
                       {static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(10 * y), 0, 255}});
    }
  draw_quads(tc, *target, quads);

  struct Case {
    PixelRect rect;
    bool valid;
  };
  // The three valid rectangles are an inner one, the whole target and the last pixel alone. The
  // others leave the target on one side each: columns 4 to 6 of 6, rows 3 to 4 of 4, and a start
  // at -1.
  for (Case const& c : {Case{{1, 1, 3, 2}, true}, Case{{0, 0, 6, 4}, true}, Case{{5, 3, 1, 1}, true},
                        Case{{4, 0, 3, 1}, false}, Case{{0, 3, 1, 2}, false}, Case{{-1, 0, 1, 1}, false}}) {
    SCOPED_TRACE(::testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height);
    std::vector<std::uint8_t> out(std::size_t{c.rect.width} * c.rect.height * 4);
    auto read = read_back_rect_into(tc, *target, c.rect, out, std::size_t{c.rect.width} * 4);
    ASSERT_EQ(read.has_value(), c.valid);
    if (!c.valid) continue;
    for (std::uint32_t j = 0; j < c.rect.height; ++j)
      for (std::uint32_t i = 0; i < c.rect.width; ++i) {
        // The colour is that of the position in the target and not in the output: for the
        // rectangle at (1, 1), output pixel (0, 0) must be (10, 10, 0).
        Rgba const want{static_cast<std::uint8_t>(10 * (c.rect.x + i)), static_cast<std::uint8_t>(10 * (c.rect.y + j)),
                        0, 255};
        EXPECT_EQ(pixel(out, c.rect.width, i, j), want) << i << "," << j;
      }
  }

  // The linear sampler blends the four texels around the centre of a 2 × 2
  // texture even when the texture's own state says nearest.
  auto sample = create_render_program(tc, "sample", kFullVertex, kSampleFragment);
  auto sampler = Sampler::linear_clamp(tc, "linear");
  TextureFormat const one[] = {TextureFormat::Rgba16F};
  auto src = OffscreenTarget::create(tc, 2, 2, one, "src");
  auto dst = OffscreenTarget::create(tc, 1, 1, one, "dst");
  ASSERT_TRUE(sample && sampler && src && dst);
  glBindTexture(GL_TEXTURE_2D, src->color(0).name());
  // Red is 0 in the left column and 1 in the right, the same in both rows, so row order does not
  // matter. The linear average is 0.5, while nearest filtering could give only 0 or 1.
  float const texels[] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1};
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_FLOAT, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  BindingSet with_sampler;
  // In GL a bound sampler object overrides the texture's own filter settings, so the nearest
  // filters set above must have no effect on this draw.
  with_sampler.texture(0, src->color(0), &*sampler);
  ColorLoad const clear[] = {std::array<float, 4>{0, 0, 0, 0}};
  auto p2 = RenderPass::begin(tc, *dst, clear);
  ASSERT_TRUE(p2.has_value());
  DrawCall s;
  s.program = &*sample;
  s.bindings = &with_sampler;
  s.vertex_count = 3;
  ASSERT_TRUE(p2->draw(s).has_value());
  ASSERT_TRUE(p2->finish().has_value());
  auto got = read_back_texture(tc, *dst);
  ASSERT_TRUE(got.has_value());
  std::uint16_t red = 0;
  // The target is a single half-float texel, so its red channel is the first two bytes.
  std::memcpy(&red, got->data(), 2);
  EXPECT_EQ(red, 0x3800u);  // 0.5 in half precision
}

}  // namespace
}  // namespace orbel::gpu
