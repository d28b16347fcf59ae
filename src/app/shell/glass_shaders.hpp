#pragma once
// GLSL 4.30 source of the glass blur: one full-screen triangle per pass, a
// 2 x 2 averaging step and a separable Gaussian with a saturation lift and
// a brightness ceiling.
// Bindings: sampler unit 0 is the source, uniform block 2 is `Params`.
#include <string_view>

namespace orbel::app::shaders {

// `vs`: vertices 0, 1 and 2 from gl_VertexID cover the whole target. The
// texture coordinate runs top-down, so every pass mirrors its source
// vertically; five passes leave the result with its first row at the top of
// the screen, the order the GUI renderer's texture coordinates expect.
inline constexpr std::string_view kGlassVs = R"(#version 430 core
out vec2 v_uv;
void main() {
  int i = gl_VertexID;
  vec2 uv = vec2(float((i << 1) & 2), float(i & 2));
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
  v_uv = vec2(uv.x, 1.0 - uv.y);
}
)";

// `down`: one linear tap at the shared corner of each 2 x 2 block averages it.
inline constexpr std::string_view kGlassDown = R"(#version 430 core
layout(binding = 0) uniform sampler2D src;
layout(std140, binding = 2) uniform Params { vec2 dir; float sigma; float saturation; float ceiling; } p;
in vec2 v_uv;
layout(location = 0) out vec4 colour;
void main() {
  colour = vec4(textureLod(src, v_uv, 0.0).rgb, 1.0);
}
)";

// `blur`: taps -r..r with r = ceil(3 sigma), weights exp(-i^2 / (2 sigma^2))
// normalised by their sum, along `dir` in texels of the source; then the
// saturation lift around the Rec. 709 luminance, and a texel whose brightest
// channel passes the ceiling scaled down to it.
inline constexpr std::string_view kGlassBlur = R"(#version 430 core
layout(binding = 0) uniform sampler2D src;
layout(std140, binding = 2) uniform Params { vec2 dir; float sigma; float saturation; float ceiling; } p;
in vec2 v_uv;
layout(location = 0) out vec4 colour;
void main() {
  vec2 texel = 1.0 / vec2(textureSize(src, 0));
  int r = int(ceil(3.0 * p.sigma));
  vec3 sum = vec3(0.0);
  float weights = 0.0;
  for (int i = -r; i <= r; ++i) {
    float w = exp(-float(i * i) / (2.0 * p.sigma * p.sigma));
    sum += w * textureLod(src, v_uv + p.dir * texel * float(i), 0.0).rgb;
    weights += w;
  }
  vec3 c = sum / weights;
  float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
  vec3 lifted = clamp(vec3(l) + (c - vec3(l)) * p.saturation, 0.0, 1.0);
  float brightest = max(lifted.r, max(lifted.g, lifted.b));
  if (brightest > p.ceiling) lifted *= p.ceiling / brightest;
  colour = vec4(lifted, 1.0);
}
)";

}  // namespace orbel::app::shaders
