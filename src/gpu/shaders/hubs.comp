#version 430
// Adds each hub row's attraction, the sum of its segments' partial sums.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform HP {
  uint nhub;
  uint stride;
  float ka;
  uint pad;
} p;

layout(std430, binding = 1) readonly buffer Hubs { uvec4 hubs[]; };  // row, first segment, count, 0
layout(std430, binding = 2) readonly buffer Partial { vec2 partial[]; };
layout(std430, binding = 3) buffer Force { vec2 force[]; };

void main() {
  uint h = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * p.stride;
  if (h >= p.nhub) return;
  uvec4 hub = hubs[h];
  vec2 a = vec2(0.0);
  for (uint s = hub.y; s < hub.y + hub.z; ++s) a += partial[s];
  force[hub.x] += p.ka * a;
}
