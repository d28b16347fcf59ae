// Peer of the OKLab conversions: "rgb r g b" lines become "L a b" and
// "lab L a b" lines become the sRGB "r g b" (clamped to [0, 1]), by culori.
const fs = require('fs');
const { converter } = require('culori');
const toLab = converter('oklab');
const toRgb = converter('rgb');
const clamp = (x) => Math.min(1, Math.max(0, x));
const out = [];
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  const w = line.trim().split(/\s+/);
  if (w[0] === 'rgb') {
    const c = toLab({ mode: 'rgb', r: +w[1], g: +w[2], b: +w[3] });
    out.push(`${c.l} ${c.a} ${c.b}`);
  } else if (w[0] === 'lab') {
    const c = toRgb({ mode: 'oklab', l: +w[1], a: +w[2], b: +w[3] });
    out.push(`${clamp(c.r)} ${clamp(c.g)} ${clamp(c.b)}`);
  }
}
console.log(out.join('\n'));
