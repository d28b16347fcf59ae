// Peer of the background mix: each line "r1 g1 b1 r2 g2 b2 u" (sRGB, 0..1)
// becomes the sRGB "r g b" that culori's OKLab interpolation gives at u,
// each channel clamped to [0, 1].
const fs = require('fs');
const { interpolate, converter } = require('culori');
const toRgb = converter('rgb');
const clamp = (x) => Math.min(1, Math.max(0, x));
const out = [];
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  const w = line.trim().split(/\s+/).map(Number);
  if (w.length !== 7) continue;
  const mix = interpolate([{ mode: 'rgb', r: w[0], g: w[1], b: w[2] }, { mode: 'rgb', r: w[3], g: w[4], b: w[5] }],
                          'oklab');
  const c = toRgb(mix(w[6]));
  out.push(`${clamp(c.r)} ${clamp(c.g)} ${clamp(c.b)}`);
}
console.log(out.join('\n'));
