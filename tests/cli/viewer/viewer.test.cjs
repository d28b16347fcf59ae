// The share viewer's pure functions under node's test runner: the script is
// loaded as a module, where it exports them instead of starting.
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

const viewer = require(path.join(__dirname, "..", "..", "..", "src", "cli", "headless", "share", "viewer.js"));

const b64 = (bytes) => Buffer.from(bytes).toString("base64");
const f32 = (...xs) => Buffer.from(new Float32Array(xs).buffer);
const u32 = (...xs) => Buffer.from(new Uint32Array(xs).buffer);

test("Base64 becomes typed arrays laid over little-endian bytes", () => {
  const data = {
    positions: b64(f32(1.5, -2, 0.25, 1e30)),
    colors: b64([255, 0, 7, 128, 1, 2, 3, 4]),
    sizes: b64(f32(4, 0)),
    edges: b64(u32(1, 0, 0xffffffff, 7)),
  };
  const a = viewer.decodeArrays(data);
  assert.equal(a.count, 2);
  assert.deepEqual(Array.from(a.positions), [1.5, -2, 0.25, Math.fround(1e30)]);
  assert.deepEqual(Array.from(a.colors), [255, 0, 7, 128, 1, 2, 3, 4]);
  assert.deepEqual(Array.from(a.sizes), [4, 0]);
  assert.deepEqual(Array.from(a.edges), [1, 0, 0xffffffff, 7]);
  // The bytes themselves: 1 as a little-endian u32 is 01 00 00 00.
  assert.deepEqual(Array.from(viewer.decodeBase64(b64(u32(1)))), [1, 0, 0, 0]);
  const empty = viewer.decodeArrays({ positions: "", colors: "", sizes: "", edges: "" });
  assert.equal(empty.count, 0);
  assert.equal(empty.edges.length, 0);
});

test("fit and restore", () => {
  const cases = [
    { bounds: [0, 0, 10, 5], w: 200, h: 100, cam: { cx: 5, cy: 2.5, zoom: 0.92 * 20 } },
    { bounds: [-4, 2, 4, 2], w: 100, h: 100, cam: { cx: 0, cy: 2, zoom: 0.92 * 12.5 } },
    // One node: both extents are 0, replaced by 1e-9, so the zoom stays finite.
    { bounds: [3, 3, 3, 3], w: 100, h: 50, cam: { cx: 3, cy: 3, zoom: 0.92 * 50 / 1e-9 } },
  ];
  for (const c of cases) {
    const cam = viewer.fitCamera(c.bounds, c.w, c.h);
    assert.equal(cam.cx, c.cam.cx);
    assert.equal(cam.cy, c.cam.cy);
    assert.ok(Math.abs(cam.zoom - c.cam.zoom) <= 1e-9 * c.cam.zoom, `${cam.zoom} ${c.cam.zoom}`);
    assert.ok(Number.isFinite(cam.zoom));
  }
  assert.deepEqual(viewer.restoreCamera({ cx: 1, cy: -2, span: 800 }, 1600), { cx: 1, cy: -2, zoom: 2 });
});

test("the fit keeps every node out of the panel's corner", () => {
  // Bounds of several shapes fitted beside or below a panel; every corner of
  // the bounds lands on the canvas and outside the panel.
  const panel = { right: 330, bottom: 420 };
  const cases = [
    { bounds: [0, 0, 400, 300], w: 1600, h: 1200 },
    { bounds: [-50, -50, 50, 50], w: 1600, h: 1200 },
    { bounds: [0, 0, 1000, 50], w: 1600, h: 1200 }, // wide: below the panel
    { bounds: [0, 0, 50, 1000], w: 1600, h: 1200 }, // tall: beside it
    { bounds: [0, 0, 400, 300], w: 800, h: 600 },
  ];
  for (const c of cases) {
    const cam = viewer.fitCamera(c.bounds, c.w, c.h, panel);
    const plain = viewer.fitCamera(c.bounds, c.w, c.h);
    assert.ok(cam.zoom <= plain.zoom && cam.zoom > 0, `${cam.zoom} ${plain.zoom}`);
    const left = (c.bounds[0] - cam.cx) * cam.zoom + c.w / 2;
    const right = (c.bounds[2] - cam.cx) * cam.zoom + c.w / 2;
    const top = c.h / 2 - (c.bounds[3] - cam.cy) * cam.zoom;
    const bottom = c.h / 2 - (c.bounds[1] - cam.cy) * cam.zoom;
    assert.ok(left >= -1e-6 && right <= c.w + 1e-6 && top >= -1e-6 && bottom <= c.h + 1e-6, `${c.bounds}`);
    // The whole box lies right of the panel or below it.
    assert.ok(left >= panel.right - 1e-6 || top >= panel.bottom - 1e-6, `${c.bounds}: ${left} ${top} under the panel`);
  }
  // Without a panel (or an empty one) the fit is the plain one.
  assert.deepEqual(viewer.fitCamera([0, 0, 10, 5], 200, 100, { right: 0, bottom: 0 }), viewer.fitCamera([0, 0, 10, 5], 200, 100));
});

test("screen to world: y points down on screen and up in the world", () => {
  const cam = { cx: 10, cy: 20, zoom: 2 };
  assert.deepEqual(viewer.screenToWorld(cam, 100, 50, 50, 25), [10, 20]);
  assert.deepEqual(viewer.screenToWorld(cam, 100, 50, 0, 0), [-15, 32.5]);
  assert.deepEqual(viewer.screenToWorld(cam, 100, 50, 100, 50), [35, 7.5]);
});

test("wheel zoom keeps the world point under the pointer", () => {
  const cam = { cx: 3, cy: -1, zoom: 4 };
  for (const [px, py, dy] of [[10, 90, 100], [70, 5, -240], [50, 50, 0]]) {
    const before = viewer.screenToWorld(cam, 100, 100, px, py);
    const next = viewer.zoomAt(cam, 100, 100, px, py, dy);
    assert.ok(Math.abs(next.zoom - 4 * Math.exp(-dy * 0.0015)) < 1e-12);
    const after = viewer.screenToWorld(next, 100, 100, px, py);
    assert.ok(Math.abs(after[0] - before[0]) < 1e-9 && Math.abs(after[1] - before[1]) < 1e-9, `${after} ${before}`);
  }
});

test("canvas size and resize keep the world width", () => {
  assert.deepEqual(viewer.canvasPixels(800, 600, 2), [1600, 1200]);
  assert.deepEqual(viewer.canvasPixels(101, 51, 1.5), [152, 77]); // 151.5 and 76.5 round up
  assert.deepEqual(viewer.canvasPixels(300, 200, undefined), [300, 200]);
  assert.deepEqual(viewer.canvasPixels(300, 200, 0), [300, 200]);
  // 800 px showing 400 world units at zoom 2; at 1200 px the zoom is 3: still 400.
  assert.equal(viewer.resizedZoom(2, 800, 1200), 3);
  assert.equal(1200 / viewer.resizedZoom(2, 800, 1200), 800 / 2);
  assert.equal(viewer.resizedZoom(2, 0, 1200), 2);
});

test("grid cells over the bounds, clamped to the grid", () => {
  const bounds = [0, 0, 256, 512];
  const cases = [
    [0, 0, [0, 0]],
    [255.9, 511, [255, 255]],
    [256, 512, [255, 255]],
    [-10, 1000, [0, 255]],
    [10.5, 21, [10, 10]],
    [NaN, 3, [0, 1]],
  ];
  for (const [x, y, cell] of cases) assert.deepEqual(viewer.gridCell(bounds, x, y), cell, `${x} ${y}`);
  // Zero extent: every point in one finite cell.
  assert.deepEqual(viewer.gridCell([5, 5, 5, 5], 5, 5), [0, 0]);
});

test("nearest-node pick within reach, first found keeps a tie", () => {
  const positions = new Float32Array([0, 0, 10, 0, 10, 10, 5, 5, 5.5, 5.5, 4.5, 4.5]);
  const bounds = [0, 0, 10, 10];
  const grid = viewer.buildGrid(positions, 6, bounds);
  const cases = [
    ["on a node", 10, 10, 0.5, 2],
    ["nearest of three close ones", 5.4, 5.4, 1, 4],
    ["nothing within reach", 8, 2, 1, -1],
    ["exactly on one of three close ones", 5, 5, 1, 3],
    ["reach across cells", 1.5, 0, 2, 0],
  ];
  for (const [what, x, y, reach, want] of cases)
    assert.equal(viewer.pickNode(grid, positions, bounds, x, y, reach), want, what);
  // Two nodes at the same distance in different cells: the one in the
  // lower row wins.
  const twin = new Float32Array([5, 4, 5, 6]);
  const twinGrid = viewer.buildGrid(twin, 2, [0, 0, 10, 10]);
  assert.equal(viewer.pickNode(twinGrid, twin, [0, 0, 10, 10], 5, 5, 2), 0);
  const twinUp = new Float32Array([5, 6, 5, 4]);
  const upGrid = viewer.buildGrid(twinUp, 2, [0, 0, 10, 10]);
  assert.equal(viewer.pickNode(upGrid, twinUp, [0, 0, 10, 10], 5, 5, 2), 1);
});

test("a pinch zooms by the fingers' distance about their midpoint, within the zoom bounds", () => {
  const cam = { cx: 3, cy: -1, zoom: 4 };
  const cases = [
    // [from, to, zoom ratio]: apart, together, apart while the midpoint travels.
    [[[40, 50], [60, 50]], [[30, 50], [70, 50]], 2],
    [[[20, 20], [80, 80]], [[35, 35], [65, 65]], 0.5],
    [[[40, 50], [60, 50]], [[50, 60], [90, 60]], 2],
    [[[50, 50], [50, 50]], [[40, 50], [60, 50]], 1], // no distance at the start: no zoom
  ];
  for (const [from, to, ratio] of cases) {
    const next = viewer.pinchCamera(cam, 100, 100, from, to);
    assert.ok(Math.abs(next.zoom - cam.zoom * ratio) < 1e-12, `${next.zoom}`);
    const mid = (p) => [(p[0][0] + p[1][0]) / 2, (p[0][1] + p[1][1]) / 2];
    const before = viewer.screenToWorld(cam, 100, 100, ...mid(from));
    const after = viewer.screenToWorld(next, 100, 100, ...mid(to));
    assert.ok(Math.abs(after[0] - before[0]) < 1e-9 && Math.abs(after[1] - before[1]) < 1e-9, `${after} ${before}`);
  }
  // Bounded as the wheel is: an eighth of the fit at most out.
  const out = viewer.pinchCamera(cam, 100, 100, [[0, 50], [100, 50]], [[49, 50], [51, 50]], 8);
  assert.equal(out.zoom, 1);
});

test("zoom bounds hold the reachable range and never push a saved camera back", () => {
  const cases = [
    // [next, current, fit, want]
    [0.5, 1, 8, 1], // already at the lower bound
    [0.01, 2, 8, 1],
    [5e6, 100, 8, 8e5],
    [3, 2, 8, 3],
    [0.1, 0.5, 8, 0.5], // a camera below the range goes no further out
    [0.7, 0.5, 8, 0.7], // and may come back in
    [2e6, 1e6, 8, 1e6], // above the range: no further in
  ];
  for (const [next, current, fit, want] of cases) assert.equal(viewer.boundedZoom(next, current, fit), want);
  const wheel = viewer.zoomAt({ cx: 0, cy: 0, zoom: 1 }, 100, 100, 10, 10, 100000, 8);
  assert.equal(wheel.zoom, 1);
});

test("the saved camera spans the part of the canvas the panel leaves free", () => {
  const saved = { cx: 0, cy: 0, span: 100 };
  assert.deepEqual(viewer.restoreCamera(saved, 1000, 500, { right: 0, bottom: 0 }), { cx: 0, cy: 0, zoom: 10 });
  const beside = viewer.restoreCamera(saved, 1000, 500, { right: 200, bottom: 300 });
  assert.equal(beside.zoom, 8);
  // The saved rectangle's left edge lands at the panel's right edge.
  assert.equal((-50 - beside.cx) * beside.zoom + 500, 200);
});

test("the tip stays in the window, flipped where it would leave it", () => {
  const cases = [
    // [x, y, tip w, h, window w, h, left, top]
    [100, 100, 50, 20, 800, 600, 114, 110],
    [780, 100, 50, 20, 800, 600, 716, 110], // right edge: to the left of the pointer
    [100, 590, 50, 20, 800, 600, 114, 560], // bottom: above it
    [10, 10, 900, 700, 800, 600, 4, 4], // larger than the window: from its top left
  ];
  for (const [x, y, w, h, ww, wh, left, top] of cases)
    assert.deepEqual(viewer.tipPlace(x, y, w, h, ww, wh), { left, top }, `${x} ${y}`);
});

test("data that cannot be drawn is said in words", () => {
  const good = {
    positions: Buffer.from(new Float32Array([0, 0, 1, 1]).buffer).toString("base64"),
    colors: Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]).toString("base64"),
    sizes: Buffer.from(new Float32Array([4, 4]).buffer).toString("base64"),
    edges: Buffer.from(new Uint32Array([0, 1]).buffer).toString("base64"),
    labels: ["a", "b"],
    meta: { bounds: [0, 0, 1, 1] },
    legend: {},
  };
  assert.equal(viewer.dataProblem(good), "");
  assert.equal(viewer.arraysProblem(viewer.decodeArrays(good), good.labels), "");
  for (const data of [undefined, null, 7, {}, { ...good, edges: undefined }, { ...good, meta: undefined }])
    assert.match(viewer.dataProblem(data), /data\.js/);
  const cases = [
    [{ ...good, labels: ["a"] }, /2 positions but 2 colours, 2 sizes and 1 labels/],
    [{ ...good, edges: Buffer.from(new Uint32Array([0, 2]).buffer).toString("base64") }, /node 2 of 2/],
    [{ ...good, edges: Buffer.from(new Uint32Array([0]).buffer).toString("base64") }, /second end/],
  ];
  for (const [data, words] of cases) assert.match(viewer.arraysProblem(viewer.decodeArrays(data), data.labels), words);
  assert.match(viewer.helpText(true), /pinch to zoom · tap a node/);
  assert.equal(viewer.helpText(false), "drag to pan · scroll to zoom · F to fit · V for the saved view");
});

test("a name too long for the tip keeps its start and its end", () => {
  const name = "L".repeat(200) + " (n65)";
  // Fits: at most 21 characters shown.
  const fits = (text) => Array.from(text).length <= 21;
  assert.equal(viewer.fitMiddle(name, fits), `${"L".repeat(10)}…${"L".repeat(4)} (n65)`);
  assert.equal(viewer.fitMiddle("short", fits), "short");
  // Nothing fits: one character each side, never an empty tip.
  assert.equal(viewer.fitMiddle(name, () => false), "L…)");
  // Characters outside the basic plane are never split.
  const wide = "😀".repeat(30) + "end";
  const cut = viewer.fitMiddle(wide, (text) => Array.from(text).length <= 9);
  assert.equal(cut, "😀😀😀😀…😀end");
  assert.equal(viewer.middleCut("abcde", 2), "abcde");
  assert.equal(viewer.middleCut("abcdef", 2), "ab…ef");
});

test("the panel's small window", () => {
  const cases = [
    [1600, 1000, false],
    [600, 500, false],
    [599, 1000, true],
    [1600, 499, true],
    [390, 844, true],
  ];
  for (const [w, h, small] of cases) assert.equal(viewer.smallWindow(w, h), small, `${w}x${h}`);
});
