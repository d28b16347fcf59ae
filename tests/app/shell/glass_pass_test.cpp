// The glass blur on llvmpipe: its output against a numpy reference of the
// same maths, its sizes, and its place in the program's frame.
#include "app/shell/glass_pass.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../../gpu/gpu_support.hpp"
#include "../support/app_driver.hpp"
#include "app/theme/glass.hpp"
#include "core/process.hpp"
#include "gpu/pass.hpp"

namespace orbel {
namespace {

using app::GlassPass;
using app::lists::PixelSize;

TEST(GlassPass, SigmaFollowsThePixelsPerPointWithinOneAndSeven) {
  struct Case {
    float ppp, sigma;
  };
  for (Case c : {Case{1.0f, 3.5f}, Case{0.25f, 1.0f}, Case{2.0f, 7.0f}, Case{3.0f, 7.0f}, Case{0.5f, 1.75f}})
    EXPECT_FLOAT_EQ(app::glass_sigma(c.ppp), c.sigma) << c.ppp;
}

TEST(GlassPass, SizesHalveThreeTimesAndNeverReachZero) {
  auto const s = app::glass_sizes({7, 5});
  EXPECT_EQ(s.levels[0], (PixelSize{3, 2}));
  EXPECT_EQ(s.levels[1], (PixelSize{1, 1}));
  EXPECT_EQ(s.levels[2], (PixelSize{1, 1}));
  EXPECT_EQ(s.blur, (PixelSize{1, 1}));
  auto const big = app::glass_sizes({1920, 1080});
  EXPECT_EQ(big.blur, (PixelSize{240, 135}));
}

// The reference, test-only: numpy over the frame's rows in GL storage order.
// Every pass mirrors its source vertically (the top-down texture coordinate),
// halvings are 2 x 2 means, blurs the truncated normalised Gaussian with
// clamped edges, then the saturation lift, and the last pass's ceiling.
constexpr char kNumpyReference[] = R"(
import sys, numpy as np
W, H, sigma = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
a = np.frombuffer(sys.stdin.buffer.read(), np.uint8).reshape(H, W, 4)[:, :, :3].astype(np.float64) / 255
def down(a):
    a = a[::-1]
    h, w = a.shape[0] // 2, a.shape[1] // 2
    return a[:2 * h, :2 * w].reshape(h, 2, w, 2, 3).mean(axis=(1, 3))
def blur(a, axis, sat, ceiling=1.0):
    a = a[::-1]
    r = int(np.ceil(3 * sigma))
    i = np.arange(-r, r + 1)
    w = np.exp(-i * i / (2 * sigma * sigma))
    w /= w.sum()
    n = a.shape[axis]
    out = np.zeros_like(a)
    for k, wk in zip(i, w):
        out += wk * np.take(a, np.clip(np.arange(n) + k, 0, n - 1), axis=axis)
    l = (out @ np.array([0.2126, 0.7152, 0.0722]))[..., None]
    out = np.clip(l + (out - l) * sat, 0, 1)
    m = out.max(axis=-1, keepdims=True)
    return np.where(m > ceiling, out * ceiling / np.maximum(m, 1e-300), out)
b = blur(blur(down(down(down(a))), 1, 1.0), 0, 1.15, float(sys.argv[4]))
sys.stdout.write(' '.join('%.6f' % v for v in b.ravel()))
)";

std::vector<double> numpy_blur(std::vector<std::uint8_t> const& frame, std::uint32_t w, std::uint32_t h, float sigma,
                               float ceiling = app::kGlassCeiling) {
  std::vector<std::string> const args = {"-c", kNumpyReference, std::to_string(w), std::to_string(h),
                                         std::to_string(sigma), fmt::format("{:.9g}", ceiling)};
  auto out = core::run_program_io("/usr/bin/python3", args,
                                  std::string_view(reinterpret_cast<char const*>(frame.data()), frame.size()));
  std::vector<double> values;
  if (!out || !out->exit.success()) {
    ADD_FAILURE() << "numpy reference failed: " << (out ? out->err : out.error().display());
    return values;
  }
  std::istringstream in(out->out);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

// A dark frame with bright, coloured squares: sharp edges for the blur to
// soften, colour for the saturation lift to act on.
std::vector<std::uint8_t> squares_frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = 20, p[1] = 24, p[2] = 30, p[3] = 255;
      if (x >= 24 && x < 56 && y >= 16 && y < 48) p[0] = 250, p[1] = 60, p[2] = 40;
      if (x >= 96 && x < 120 && y >= 72 && y < 112) p[0] = 60, p[1] = 200, p[2] = 250;
      if (x >= 136 && x < 144 && y >= 8 && y < 24) p[0] = p[1] = p[2] = 255;
    }
  return px;
}

std::vector<float> read_floats(gpu::GpuThreadContext const& tc, gpu::Texture const& t) {
  gpu::Texture const* one[] = {&t};
  auto target = gpu::OffscreenTarget::over(tc, one, "glass read-back");
  EXPECT_TRUE(target.has_value());
  std::vector<float> out(std::size_t{t.width()} * t.height() * 4);
  if (!target) return out;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(t.width()), static_cast<GLsizei>(t.height()), GL_RGBA, GL_FLOAT,
               out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return out;
}

TEST(GlassPass, BlurEqualsTheNumpyReferenceAtThreeScales) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  constexpr std::uint32_t W = 160, H = 128;
  auto const pixels = squares_frame(W, H);
  gpu::TextureFormat const formats[] = {gpu::TextureFormat::Rgba8};
  auto frame = gpu::OffscreenTarget::create(tc, W, H, formats, "frame");
  ASSERT_TRUE(frame.has_value()) << frame.error().display();
  glBindTexture(GL_TEXTURE_2D, frame->color(0).name());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  auto glass = GlassPass::create(tc, gpu::TextureFormat::Rgba8, {W, H});
  ASSERT_TRUE(glass.has_value()) << glass.error().display();
  ASSERT_EQ(glass->blur_b().width(), W / 8);
  ASSERT_EQ(glass->blur_b().format(), gpu::TextureFormat::Rgba16F);
  EXPECT_EQ(glass->copy().format(), gpu::TextureFormat::Rgba8);

  struct Case {
    float ppp, sigma;
  };
  for (Case c : {Case{1.0f, 3.5f}, Case{0.25f, 1.0f}, Case{2.0f, 7.0f}}) {
    SCOPED_TRACE(c.ppp);
    auto const before = gpu::render_passes_begun();
    auto ran = glass->run(tc, frame->framebuffer(), c.ppp);
    ASSERT_TRUE(ran.has_value()) << ran.error().display();
    EXPECT_EQ(gpu::render_passes_begun() - before, 5u);
    auto const got = read_floats(tc, glass->blur_b());
    auto const want = numpy_blur(pixels, W, H, c.sigma);
    ASSERT_EQ(want.size(), std::size_t{W / 8} * (H / 8) * 3);
    double worst = 0;
    for (std::size_t i = 0; i < want.size() / 3; ++i) {
      for (std::size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[i * 4 + k] - want[i * 3 + k]));
      ASSERT_EQ(got[i * 4 + 3], 1.0f) << "texel " << i;
    }
    // Half floats through five passes: a few units in the third decimal.
    EXPECT_LT(worst, 4e-3);
  }
  // The blur is real: next to the red square's edge the eighth-size copy is
  // far from both the square and the background.
  auto const level3 = read_floats(tc, glass->level(2));
  auto const blurred = read_floats(tc, glass->blur_b());
  double largest_change = 0;
  for (std::size_t i = 0; i < level3.size(); i += 4)
    largest_change = std::max(largest_change, double(std::abs(level3[i] - blurred[i])));
  EXPECT_GT(largest_change, 0.2);
}

// WCAG's relative luminance of an sRGB byte colour and the contrast of two.
double relative_luminance(double r, double g, double b) {
  auto linear = [](double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
double contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

// Panel text over a bright, dense map: the glass behind it (the panel's fill
// over the blurred copy, as the GUI composes them) leaves the dimmest panel
// text and the body text at least 4.5:1, on white and on saturated colours
// alike. A dark map keeps its colours under the glass.
TEST(GlassPass, PanelTextKeepsItsContrastOverABrightMap) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  constexpr std::uint32_t W = 160, H = 128;
  std::vector<std::uint8_t> bright(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &bright[(std::size_t{y} * W + x) * 4];
      // Bands of white, yellow, cyan and magenta, as a dense map of bright nodes.
      std::uint8_t const band = static_cast<std::uint8_t>(x / 40);
      p[0] = band == 2 ? 0 : 255, p[1] = band == 3 ? 0 : 255, p[2] = band == 1 ? 0 : 255, p[3] = 255;
    }
  gpu::TextureFormat const formats[] = {gpu::TextureFormat::Rgba8};
  auto frame = gpu::OffscreenTarget::create(tc, W, H, formats, "frame");
  ASSERT_TRUE(frame.has_value()) << frame.error().display();
  auto upload = [&](std::vector<std::uint8_t> const& px) {
    glBindTexture(GL_TEXTURE_2D, frame->color(0).name());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  };
  upload(bright);
  auto glass = GlassPass::create(tc, gpu::TextureFormat::Rgba8, {W, H});
  ASSERT_TRUE(glass.has_value()) << glass.error().display();
  ASSERT_TRUE(glass->run(tc, frame->framebuffer(), 1.0f).has_value());
  auto const blurred = read_floats(tc, glass->blur_b());
  app::theme::Premultiplied const fill = app::theme::kGlassFill;
  double const through = 1.0 - fill.a / 255.0;
  auto text_luminance = [](ImU32 c) {
    return relative_luminance(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
  };
  double const hint = text_luminance(app::theme::kHint), body = text_luminance(app::theme::kText);
  double worst = 100;
  for (std::size_t i = 0; i < blurred.size(); i += 4) {
    double const backdrop = relative_luminance(fill.r + through * 255.0 * blurred[i],
                                               fill.g + through * 255.0 * blurred[i + 1],
                                               fill.b + through * 255.0 * blurred[i + 2]);
    worst = std::min({worst, contrast(hint, backdrop), contrast(body, backdrop)});
  }
  EXPECT_GE(worst, 4.5);

  // A dark map with a faint coloured patch keeps it as it was.
  std::vector<std::uint8_t> dark(std::size_t{W} * H * 4, 0);
  for (std::size_t i = 0; i < dark.size(); i += 4) dark[i] = 10, dark[i + 1] = 4, dark[i + 2] = 16, dark[i + 3] = 255;
  upload(dark);
  ASSERT_TRUE(glass->run(tc, frame->framebuffer(), 1.0f).has_value());
  auto const kept = read_floats(tc, glass->blur_b());
  auto const want = numpy_blur(dark, W, H, app::glass_sigma(1.0f), 1.0f);  // as with no ceiling
  ASSERT_EQ(want.size(), std::size_t{W / 8} * (H / 8) * 3);
  for (std::size_t i = 0; i < want.size() / 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(kept[i * 4 + k], want[i * 3 + k], 4e-3) << i;
  EXPECT_GT(kept[2], kept[0]) << "the purple tint is seen";
}

TEST(GlassPass, ZeroSizedFrameGivesOneTexelTextures) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto glass = GlassPass::create(tc, gpu::TextureFormat::Rgba8, {7, 0});
  ASSERT_TRUE(glass.has_value()) << glass.error().display();
  EXPECT_EQ(glass->level(0).width(), 3u);
  EXPECT_EQ(glass->level(1).width(), 1u);
  EXPECT_EQ(glass->level(2).width(), 1u);
  EXPECT_EQ(glass->blur_b().width(), 1u);
  EXPECT_EQ(glass->copy().height(), 1u);
  EXPECT_EQ(glass->blur_a().height(), 1u);
}

std::optional<ImTextureID> registered_glass(test::AppDriver& driver) {
  ImGui::SetCurrentContext(driver.app().gui_context());
  return app::theme::glass_texture();
}

std::uint64_t passes_in_one_frame(test::AppDriver& driver) {
  driver.settle();
  auto const before = gpu::render_passes_begun();
  driver.app().request_redraw();
  driver.step();
  return gpu::render_passes_begun() - before;
}

TEST(GlassPass, ProgramRunsFivePassesPerFrameOnlyWithThePass) {
  std::uint64_t with = 0, without = 0;
  {
    test::AppDriver driver;
    ASSERT_TRUE(registered_glass(driver).has_value());
    with = passes_in_one_frame(driver);
  }
  {
    test::DriverOptions none;
    none.copy_from = false;
    test::AppDriver driver(none);
    EXPECT_FALSE(registered_glass(driver).has_value());
    without = passes_in_one_frame(driver);
  }
  EXPECT_EQ(with, without + 5);
}

TEST(GlassPass, ResizeKeepsTheTextureIdAndShowsTheNewBlur) {
  test::AppDriver driver;
  driver.settle();
  auto const id = registered_glass(driver);
  ASSERT_TRUE(id.has_value());
  auto const name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(*id));
  SDL_SetWindowSize(driver.app().window(), 400, 248);
  ASSERT_TRUE(driver.run_until([&] { return driver.app().surface_config()->width == 400; }));
  driver.app().request_redraw();
  driver.settle();
  EXPECT_EQ(registered_glass(driver), id);
  GLint w = 0, h = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 31);
  // New storage starts without content; alpha 1 everywhere means the passes
  // wrote the resized texture.
  std::vector<float> texels(static_cast<std::size_t>(w) * h * 4, 0.0f);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  for (std::size_t i = 3; i < texels.size(); i += 4) ASSERT_EQ(texels[i], 1.0f) << i;
}

}  // namespace
}  // namespace orbel
