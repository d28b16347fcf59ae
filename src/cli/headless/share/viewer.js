// Draws the view that data.js assigns to ORBEL_DATA with WebGL2: pan, zoom,
// fit, back to the saved camera, hover labels and a side panel with the
// title, subtitle and legend. The camera is in world units: centre (cx, cy)
// and zoom in device pixels per world unit; world y points up, screen y down.
// The pure functions at the top are exported when the file runs under node,
// where they are tested; in a browser the viewer starts instead.
"use strict";

const GRID = 256;
const TINY = 1e-9;

// Base64 text to its bytes, with the platform's standard decoder.
function decodeBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// The four arrays of the data, laid over their decoded bytes (platform byte
// order, little-endian on every current browser host).
function decodeArrays(data) {
  const words = (bytes, Type) => new Type(bytes.buffer, 0, Math.floor(bytes.length / 4));
  const positions = words(decodeBase64(data.positions), Float32Array);
  return {
    positions,
    colors: decodeBase64(data.colors),
    sizes: words(decodeBase64(data.sizes), Float32Array),
    edges: words(decodeBase64(data.edges), Uint32Array),
    count: Math.floor(positions.length / 2),
  };
}

// The rectangle [x0, y0, x1, y1] at `margin` of the canvas. With a covered
// corner { right, bottom } (device pixels from the top left: the panel over
// the picture), at `margin` of the larger of the strip right of it and the
// strip below it, as the PNG render fits beside its legend, so that nothing
// of the rectangle lies under the panel.
function fitRect(rect, width, height, covered, margin) {
  const [x0, y0, x1, y1] = rect;
  const dx = Math.max(x1 - x0, TINY);
  const dy = Math.max(y1 - y0, TINY);
  let cx = (x0 + x1) / 2;
  let cy = (y0 + y1) / 2;
  let zoom = margin * Math.min(width / dx, height / dy);
  if (covered && covered.right > 0 && covered.bottom > 0) {
    const beside = covered.right < width ? margin * Math.min((width - covered.right) / dx, height / dy) : 0;
    const below = covered.bottom < height ? margin * Math.min(width / dx, (height - covered.bottom) / dy) : 0;
    if (beside > 0 && beside >= below) {
      zoom = beside;
      cx -= (covered.right * 0.5) / beside;
    } else if (below > 0) {
      zoom = below;
      cy += (covered.bottom * 0.5) / below;
    }
  }
  return { cx, cy, zoom };
}

// The whole of the bounds at 0.92 of the canvas, clear of a covered corner.
function fitCamera(bounds, width, height, covered) {
  return fitRect(bounds, width, height, covered, 0.92);
}

// The saved camera: its world width spans the canvas width. Given the
// canvas height and a covered corner, the saved rectangle (its width by the
// canvas's aspect) spans the part of the canvas the panel leaves free.
function restoreCamera(saved, width, height, covered) {
  if (height === undefined) return { cx: saved.cx, cy: saved.cy, zoom: width / saved.span };
  const half = saved.span / 2;
  const halfHeight = (half * height) / Math.max(width, 1);
  return fitRect([saved.cx - half, saved.cy - halfHeight, saved.cx + half, saved.cy + halfHeight], width, height,
    covered, 1);
}

// The zoom range a reader can reach from the fitted zoom: far enough out to
// see the whole graph small, never so far that it shrinks to one dot; far
// enough in to part nodes a float's resolution apart in a large layout.
const ZOOM_OUT = 1 / 8;
const ZOOM_IN = 1e5;

// `next` kept inside [fit × ZOOM_OUT, fit × ZOOM_IN]; a camera already
// outside (a saved view) may move toward the range, never further away.
function boundedZoom(next, current, fit) {
  const lo = Math.min(fit * ZOOM_OUT, current);
  const hi = Math.max(fit * ZOOM_IN, current);
  return Math.min(hi, Math.max(lo, next));
}

function screenToWorld(cam, width, height, px, py) {
  return [cam.cx + (px - width / 2) / cam.zoom, cam.cy - (py - height / 2) / cam.zoom];
}

// The canvas size in device pixels for a client size and pixel ratio.
function canvasPixels(clientWidth, clientHeight, ratio) {
  const r = ratio || 1;
  return [Math.floor(clientWidth * r + 0.5), Math.floor(clientHeight * r + 0.5)];
}

// The zoom after the canvas width changed, keeping the world width it shows.
function resizedZoom(zoom, oldWidth, newWidth) {
  return oldWidth === 0 ? zoom : zoom * (newWidth / oldWidth);
}

// The camera at `zoom` with the world point under (fx, fy) moved under
// (tx, ty), all in device pixels: a wheel step (the same point) and a pinch
// (the fingers' midpoint, which may travel) both keep the map under the hand.
function zoomAbout(cam, width, height, fx, fy, tx, ty, zoom) {
  const [wx, wy] = screenToWorld(cam, width, height, fx, fy);
  return { cx: wx - (tx - width / 2) / zoom, cy: wy + (ty - height / 2) / zoom, zoom };
}

// The zoom of a wheel step, with the centre moved so that the world point
// under (px, py) stays under it; `fit` bounds the zoom (boundedZoom).
function zoomAt(cam, width, height, px, py, deltaY, fit) {
  let zoom = cam.zoom * Math.exp(-deltaY * 0.0015);
  if (fit !== undefined) zoom = boundedZoom(zoom, cam.zoom, fit);
  return zoomAbout(cam, width, height, px, py, px, py, zoom);
}

// Two pointers moved from a = [[x, y], [x, y]] to b (device pixels): the
// zoom follows their distance and the world point under their midpoint
// follows the midpoint.
function pinchCamera(cam, width, height, a, b, fit) {
  const mid = (p) => [(p[0][0] + p[1][0]) / 2, (p[0][1] + p[1][1]) / 2];
  const apart = (p) => Math.hypot(p[0][0] - p[1][0], p[0][1] - p[1][1]);
  const [fx, fy] = mid(a);
  const [tx, ty] = mid(b);
  const before = apart(a);
  let zoom = before > 0 ? (cam.zoom * apart(b)) / before : cam.zoom;
  if (fit !== undefined) zoom = boundedZoom(zoom, cam.zoom, fit);
  return zoomAbout(cam, width, height, fx, fy, tx, ty, zoom);
}

// Where a tip of the given size goes for a pointer at (x, y), in CSS pixels
// of a window of the given size: right of and below the pointer, flipped to
// the left or above where it would leave the window, and never off its top
// or left edge.
function tipPlace(x, y, tipWidth, tipHeight, windowWidth, windowHeight) {
  const edge = 4;
  let left = x + 14;
  let top = y + 10;
  if (left + tipWidth > windowWidth - edge) left = x - 14 - tipWidth;
  if (top + tipHeight > windowHeight - edge) top = y - 10 - tipHeight;
  return { left: Math.max(edge, left), top: Math.max(edge, top) };
}

// The text with its middle left out: its first and last `keep` characters
// (code points, so that no pair is split) around an ellipsis; the whole text
// when it is no longer than that.
function middleCut(text, keep) {
  const chars = Array.from(text);
  if (chars.length <= 2 * keep + 1) return text;
  return `${chars.slice(0, keep).join("")}…${chars.slice(chars.length - keep).join("")}`;
}

// The longest middleCut of `text` for which `fits` holds (the whole text when
// it fits, at least one character each side): the end of a name often tells
// it from its neighbours ("…node 65"), so both ends are kept.
function fitMiddle(text, fits) {
  if (fits(text)) return text;
  let lo = 1;
  let hi = Math.max(1, Math.floor((Array.from(text).length - 1) / 2));
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (fits(middleCut(text, mid))) lo = mid;
    else hi = mid - 1;
  }
  return middleCut(text, lo);
}

// Whether the window is one the panel starts folded in, and folds in when
// the window shrinks to it.
function smallWindow(width, height) {
  return width < 600 || height < 500;
}

// Why the data cannot be drawn, in words, or "" when it can: data.js
// missing, cut short or not assigning the object this viewer reads.
function dataProblem(data) {
  const missing =
    "The data of this view (data.js, beside this page) is missing or incomplete, so there is nothing to draw. " +
    "Copy the share's folder again with its three files.";
  if (!data || typeof data !== "object") return missing;
  for (const key of ["positions", "colors", "sizes", "edges"]) if (typeof data[key] !== "string") return missing;
  if (!Array.isArray(data.labels) || !data.meta || !data.legend || !Array.isArray(data.meta.bounds)) return missing;
  return "";
}

// Whether the decoded arrays agree with one another: one label, colour and
// size per position, and edges that name nodes that exist.
function arraysProblem(arrays, labels) {
  const n = arrays.count;
  const damaged = "The data of this view (data.js) is damaged, so it cannot be drawn: ";
  if (arrays.colors.length !== 4 * n || arrays.sizes.length !== n || labels.length !== n)
    return `${damaged}it holds ${n} positions but ${arrays.colors.length / 4} colours, ${arrays.sizes.length} sizes and ${labels.length} labels.`;
  if (arrays.edges.length % 2 !== 0) return `${damaged}an edge lacks its second end.`;
  for (let i = 0; i < arrays.edges.length; i++)
    if (arrays.edges[i] >= n) return `${damaged}an edge names node ${arrays.edges[i]} of ${n}.`;
  return "";
}

// The help line for a device: touch screens have no wheel and often no keys.
function helpText(touch) {
  return touch
    ? "drag to pan · pinch to zoom · tap a node for its label"
    : "drag to pan · scroll to zoom · F to fit · V for the saved view";
}

function gridAxis(v, lo, hi) {
  const g = Math.floor(((v - lo) / Math.max(hi - lo, TINY)) * GRID);
  return Math.min(GRID - 1, Math.max(0, Number.isNaN(g) ? 0 : g));
}

// The column and row of a world point's grid cell over the bounds.
function gridCell(bounds, x, y) {
  return [gridAxis(x, bounds[0], bounds[2]), gridAxis(y, bounds[1], bounds[3])];
}

// Per cell key (row × 256 + column), the nodes in it, in node order.
function buildGrid(positions, count, bounds) {
  const cells = new Map();
  for (let i = 0; i < count; i++) {
    const [gx, gy] = gridCell(bounds, positions[2 * i], positions[2 * i + 1]);
    const key = gy * GRID + gx;
    let list = cells.get(key);
    if (!list) cells.set(key, (list = []));
    list.push(i);
  }
  return cells;
}

// The node nearest (x, y) within `reach` world units among the cells the
// reach square covers, or -1; the first found keeps a tie (rows upward,
// columns left to right, nodes in list order).
function pickNode(grid, positions, bounds, x, y, reach) {
  const [c0, r0] = gridCell(bounds, x - reach, y - reach);
  const [c1, r1] = gridCell(bounds, x + reach, y + reach);
  let best = -1;
  let bestDistance = Infinity;
  for (let row = r0; row <= r1; row++) {
    for (let col = c0; col <= c1; col++) {
      const list = grid.get(row * GRID + col);
      if (!list) continue;
      for (const i of list) {
        const d = Math.hypot(positions[2 * i] - x, positions[2 * i + 1] - y);
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
    }
  }
  return bestDistance <= reach ? best : -1;
}

const VERTEX = `#version 300 es
layout(location = 0) in vec2 p;
layout(location = 1) in vec4 c;
layout(location = 2) in float s;
uniform vec2 center;
uniform float zoom;
uniform vec2 view;
uniform float dpr;
out vec4 vc;
void main() {
  gl_Position = vec4((p - center) * zoom * 2.0 / view, 0.0, 1.0);
  gl_PointSize = max(2.0, s * dpr);
  vc = c;
}`;

const NODE_FRAGMENT = `#version 300 es
precision mediump float;
in vec4 vc;
out vec4 o;
void main() {
  vec2 d = gl_PointCoord - vec2(0.5);
  if (dot(d, d) > 0.25) discard;
  o = vec4(vc.rgb, 1.0);
}`;

const EDGE_FRAGMENT = `#version 300 es
precision mediump float;
uniform float alpha;
in vec4 vc;
out vec4 o;
void main() {
  o = vec4(vc.rgb, alpha);
}`;

function compileProgram(gl, fragmentSource) {
  const shader = (type, source) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
  };
  const program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER, VERTEX));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, fragmentSource));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
  return program;
}

// Title, subtitle and legend, every data text as a text node.
function fillPanel(doc, panel, data) {
  const block = (tag, className, text) => {
    const el = doc.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    panel.appendChild(el);
    return el;
  };
  block("h1", "", data.meta.title);
  block("div", "sub", data.meta.subtitle);
  if (data.legend.title) block("div", "").appendChild(doc.createElement("b")).textContent = data.legend.title;
  for (const [label, color] of data.legend.categories) {
    const row = block("div", "cat");
    const swatch = doc.createElement("span");
    swatch.className = "sw";
    swatch.style.background = color;
    row.appendChild(swatch);
    row.appendChild(doc.createTextNode(label));
  }
  const ramp = data.legend.ramp;
  if (ramp && ramp.stops.length > 0) {
    const bar = block("div", "ramp");
    const stops = ramp.stops.length === 1 ? [ramp.stops[0], ramp.stops[0]] : ramp.stops;
    bar.style.background = `linear-gradient(to right, ${stops.join(", ")})`;
    const ends = block("div", "ends");
    ends.appendChild(doc.createElement("span")).textContent = ramp.low;
    ends.appendChild(doc.createElement("span")).textContent = ramp.high;
  }
  for (const note of data.legend.notes) block("div", "note", note);
  if (data.legend.size) block("div", "note", data.legend.size);
}

// Builds the programs, the vertex array and the buffers on `gl`: at start-up
// and again when a lost context comes back, which keeps none of them.
function buildGl(gl, arrays) {
  const programs = [compileProgram(gl, EDGE_FRAGMENT), compileProgram(gl, NODE_FRAGMENT)];
  const vao = gl.createVertexArray();
  gl.bindVertexArray(vao);
  const attribute = (location, array, size, type, normalized) => {
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, array, gl.STATIC_DRAW);
    gl.enableVertexAttribArray(location);
    gl.vertexAttribPointer(location, size, type, normalized, 0, 0);
  };
  attribute(0, arrays.positions, 2, gl.FLOAT, false);
  attribute(1, arrays.colors, 4, gl.UNSIGNED_BYTE, true);
  attribute(2, arrays.sizes, 1, gl.FLOAT, false);
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, arrays.edges, gl.STATIC_DRAW);
  const uniforms = programs.map((program) => ({
    center: gl.getUniformLocation(program, "center"),
    zoom: gl.getUniformLocation(program, "zoom"),
    view: gl.getUniformLocation(program, "view"),
    dpr: gl.getUniformLocation(program, "dpr"),
    alpha: gl.getUniformLocation(program, "alpha"),
  }));
  return { programs, vao, uniforms };
}

function start(win, data) {
  const doc = win.document;
  // The page says the viewer is missing until it runs; it runs now.
  const unrun = doc.getElementById("unrun");
  if (unrun) unrun.remove();
  const fail = doc.getElementById("fail");
  const canvas = doc.getElementById("c");
  // One way for every reason the page cannot draw: the reason in words,
  // above everything else on the page.
  const fault = (text) => {
    if (text) fail.textContent = text;
    canvas.style.display = "none";
    doc.getElementById("help").style.display = "none";
    fail.style.display = "block";
    doc.body.dataset.viewer = "fault";
  };
  const problem = dataProblem(data);
  if (problem) return fault(problem);
  let arrays;
  try {
    arrays = decodeArrays(data);
  } catch (error) {
    return fault(`The data of this view (data.js) is damaged, so it cannot be drawn: ${error.message}`);
  }
  const damaged = arraysProblem(arrays, data.labels);
  if (damaged) return fault(damaged);
  const bounds = data.meta.bounds;
  const panel = doc.getElementById("panel");
  fillPanel(doc, panel, data);

  const tip = doc.getElementById("tip");
  const help = doc.getElementById("help");
  const gl = canvas.getContext("webgl2", { antialias: true, premultipliedAlpha: false });
  if (!gl) return fault("");

  let scene = buildGl(gl, arrays);
  let lost = false;
  let cam = { cx: 0, cy: 0, zoom: 1 };
  let dirty = true;
  let draws = 0;
  const ratio = () => win.devicePixelRatio || 1;
  const fitZoom = () => fitCamera(bounds, canvas.width, canvas.height).zoom;

  const touchScreen = !!(win.matchMedia && win.matchMedia("(pointer: coarse)").matches);
  help.textContent = helpText(touchScreen);
  // Hidden by the page until now: without the viewer its words would be false.
  help.style.display = "block";

  // The panel folds to its heading, and starts folded where it would cover
  // much of a small screen.
  const fold = doc.createElement("button");
  fold.id = "fold";
  fold.type = "button";
  const setFolded = (folded) => {
    panel.classList.toggle("folded", folded);
    fold.textContent = folded ? "legend" : "hide";
    fold.setAttribute("aria-expanded", String(!folded));
  };
  // Folded by the window's size (at first open, or when the window shrinks
  // to a small one), it opens again when the window grows large; a fold or
  // an opening by hand stands until the window next crosses the size.
  let small = smallWindow(win.innerWidth, win.innerHeight);
  let foldedBySize = small;
  fold.addEventListener("click", () => {
    foldedBySize = false;
    setFolded(!panel.classList.contains("folded"));
  });
  panel.insertBefore(fold, panel.firstChild);
  setFolded(small);
  const adaptPanel = () => {
    const now = smallWindow(win.innerWidth, win.innerHeight);
    if (now === small) return;
    small = now;
    if (small && !panel.classList.contains("folded")) {
      setFolded(true);
      foldedBySize = true;
    } else if (!small && foldedBySize) {
      setFolded(false);
      foldedBySize = false;
    }
  };

  const covered = () => {
    const box = panel.getBoundingClientRect();
    return { right: box.right * ratio(), bottom: box.bottom * ratio() };
  };
  const hideTip = () => {
    tip.style.display = "none";
  };
  let sizedRatio = ratio();
  const resize = () => {
    sizedRatio = ratio();
    const [w, h] = canvasPixels(canvas.clientWidth, canvas.clientHeight, sizedRatio);
    if (w === canvas.width && h === canvas.height) return;
    cam.zoom = resizedZoom(cam.zoom, canvas.width, w);
    canvas.width = w;
    canvas.height = h;
    hideTip();
    dirty = true;
  };
  const fit = () => {
    cam = fitCamera(bounds, canvas.width, canvas.height, covered());
    hideTip();
    dirty = true;
  };
  const restore = () => {
    cam = restoreCamera(data.meta.camera, canvas.width, canvas.height, covered());
    hideTip();
    dirty = true;
  };
  resize();
  if (data.meta.camera) restore();
  else fit();
  const grid = buildGrid(arrays.positions, arrays.count, bounds);

  const draw = () => {
    draws++;
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.clearColor(0.06, 0.07, 0.09, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    scene.programs.forEach((program, k) => {
      const u = scene.uniforms[k];
      gl.useProgram(program);
      gl.uniform2f(u.center, cam.cx, cam.cy);
      gl.uniform1f(u.zoom, cam.zoom);
      gl.uniform2f(u.view, canvas.width, canvas.height);
      gl.uniform1f(u.dpr, ratio());
    });
    gl.bindVertexArray(scene.vao);
    if (arrays.edges.length > 0) {
      gl.useProgram(scene.programs[0]);
      gl.uniform1f(scene.uniforms[0].alpha, data.meta.edgeAlpha);
      gl.drawElements(gl.LINES, arrays.edges.length, gl.UNSIGNED_INT, 0);
    }
    gl.useProgram(scene.programs[1]);
    gl.drawArrays(gl.POINTS, 0, arrays.count);
  };
  const frame = () => {
    // A window moved to a screen of another pixel density keeps its size in
    // CSS pixels, so no resize event comes; nor does every browser report the
    // change of the resolution query (an emulated screen does not). The
    // ratio read each frame catches it either way.
    if (ratio() !== sizedRatio) resize();
    if (dirty && !lost) {
      dirty = false;
      draw();
    }
    win.requestAnimationFrame(frame);
  };

  // The browser may take the context back (a GPU reset, too many pages);
  // without preventDefault it never offers it again.
  canvas.addEventListener("webglcontextlost", (event) => {
    event.preventDefault();
    lost = true;
    hideTip();
  });
  canvas.addEventListener("webglcontextrestored", () => {
    scene = buildGl(gl, arrays);
    lost = false;
    dirty = true;
  });

  // The label of the node within 10 CSS pixels of (clientX, clientY), or the
  // tip hidden when there is none.
  const hover = (clientX, clientY) => {
    if (lost) return hideTip();
    const r = ratio();
    const [x, y] = screenToWorld(cam, canvas.width, canvas.height, clientX * r, clientY * r);
    const found = pickNode(grid, arrays.positions, bounds, x, y, (10 * r) / cam.zoom);
    if (found < 0) return hideTip();
    tip.style.display = "block";
    // A name longer than the window allows keeps its start and its end.
    tip.textContent = fitMiddle(data.labels[found], (text) => {
      tip.textContent = text;
      return tip.scrollHeight <= tip.clientHeight && tip.scrollWidth <= tip.clientWidth;
    });
    const place = tipPlace(clientX, clientY, tip.offsetWidth, tip.offsetHeight, win.innerWidth, win.innerHeight);
    tip.style.left = `${place.left}px`;
    tip.style.top = `${place.top}px`;
  };

  // Every pointer on the canvas by its id, at its last position in CSS
  // pixels. One pointer pans; two pinch (the first two down); a touch or pen
  // that goes down and up without moving is a tap and shows the tip.
  const pointers = new Map();
  let tap = null;
  const TAP_SLOP = 8;
  const pinchPair = () => Array.from(pointers.values()).slice(0, 2).map((p) => [p.x, p.y]);
  const release = (event, tapped) => {
    if (!pointers.has(event.pointerId)) return;
    pointers.delete(event.pointerId);
    if (pointers.size === 0) canvas.classList.remove("dragging");
    if (tapped && tap && tap.id === event.pointerId && !tap.moved) hover(event.clientX, event.clientY);
    if (!tap || tap.id === event.pointerId) tap = null;
  };
  canvas.addEventListener("pointerdown", (event) => {
    if (event.pointerType === "mouse" && event.button !== 0) return;
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    canvas.classList.add("dragging");
    canvas.setPointerCapture(event.pointerId);
    tap = pointers.size === 1 && event.pointerType !== "mouse"
      ? { id: event.pointerId, x: event.clientX, y: event.clientY, moved: false }
      : null;
    if (event.pointerType !== "mouse") hideTip();
  });
  canvas.addEventListener("pointerup", (event) => release(event, true));
  canvas.addEventListener("pointercancel", (event) => release(event, false));
  canvas.addEventListener("lostpointercapture", (event) => release(event, false));
  canvas.addEventListener("pointermove", (event) => {
    const held = pointers.get(event.pointerId);
    if (held) {
      const r = ratio();
      if (tap && tap.id === event.pointerId && Math.hypot(event.clientX - tap.x, event.clientY - tap.y) > TAP_SLOP)
        tap.moved = true;
      if (pointers.size === 1) {
        cam.cx -= ((event.clientX - held.x) * r) / cam.zoom;
        cam.cy += ((event.clientY - held.y) * r) / cam.zoom;
        held.x = event.clientX;
        held.y = event.clientY;
      } else {
        const before = pinchPair().map(([x, y]) => [x * r, y * r]);
        held.x = event.clientX;
        held.y = event.clientY;
        const after = pinchPair().map(([x, y]) => [x * r, y * r]);
        cam = pinchCamera(cam, canvas.width, canvas.height, before, after, fitZoom());
      }
      dirty = true;
    }
    // A mouse (or a pen above the screen) hovers; a finger down drags.
    if (event.pointerType === "mouse" || !held) hover(event.clientX, event.clientY);
    else hideTip();
  });
  canvas.addEventListener("pointerleave", (event) => {
    if (event.pointerType === "mouse" && !pointers.has(event.pointerId)) hideTip();
  });
  canvas.addEventListener(
    "wheel",
    (event) => {
      event.preventDefault();
      const r = ratio();
      cam = zoomAt(cam, canvas.width, canvas.height, event.clientX * r, event.clientY * r, event.deltaY, fitZoom());
      dirty = true;
      hover(event.clientX, event.clientY);
    },
    { passive: false },
  );
  win.addEventListener("keydown", (event) => {
    // Ctrl+F, Cmd+V and the like belong to the browser.
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === "f" || event.key === "F") fit();
    else if ((event.key === "v" || event.key === "V") && data.meta.camera) restore();
  });
  win.addEventListener("resize", () => {
    adaptPanel();
    resize();
  });

  // A read-only look at the viewer's state, for whoever drives the page.
  win.orbelViewer = Object.freeze({
    state: () => ({
      cam: { ...cam },
      width: canvas.width,
      height: canvas.height,
      ratio: ratio(),
      draws,
      lost,
      pointers: pointers.size,
      dragging: canvas.classList.contains("dragging"),
      tip: tip.style.display === "block" ? tip.textContent : null,
      tipFits: tip.scrollHeight <= tip.clientHeight && tip.scrollWidth <= tip.clientWidth,
      folded: panel.classList.contains("folded"),
      help: help.textContent,
      fitZoom: fitZoom(),
    }),
  });
  doc.body.dataset.viewer = "ready";
  win.requestAnimationFrame(frame);
}

if (typeof module !== "undefined" && module.exports) {
  module.exports = {
    decodeBase64,
    decodeArrays,
    fitRect,
    fitCamera,
    restoreCamera,
    screenToWorld,
    canvasPixels,
    resizedZoom,
    zoomAbout,
    zoomAt,
    boundedZoom,
    pinchCamera,
    tipPlace,
    middleCut,
    fitMiddle,
    smallWindow,
    dataProblem,
    arraysProblem,
    helpText,
    gridCell,
    buildGrid,
    pickNode,
    fillPanel,
  };
} else {
  start(window, window.ORBEL_DATA);
}
