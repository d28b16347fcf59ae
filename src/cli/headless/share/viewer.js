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

// The whole of the bounds [x0, y0, x1, y1] at 0.92 of the canvas. With a
// covered corner { right, bottom } (device pixels from the top left: the
// panel over the picture), at 0.92 of the larger of the strip right of it
// and the strip below it, as the PNG render fits beside its legend, so that
// no node lies under the panel.
function fitCamera(bounds, width, height, covered) {
  const [x0, y0, x1, y1] = bounds;
  const dx = Math.max(x1 - x0, TINY);
  const dy = Math.max(y1 - y0, TINY);
  let cx = (x0 + x1) / 2;
  let cy = (y0 + y1) / 2;
  let zoom = 0.92 * Math.min(width / dx, height / dy);
  if (covered && covered.right > 0 && covered.bottom > 0) {
    const beside = covered.right < width ? 0.92 * Math.min((width - covered.right) / dx, height / dy) : 0;
    const below = covered.bottom < height ? 0.92 * Math.min(width / dx, (height - covered.bottom) / dy) : 0;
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

// The saved camera: its world width spans the canvas width.
function restoreCamera(saved, width) {
  return { cx: saved.cx, cy: saved.cy, zoom: width / saved.span };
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

// The zoom of a wheel step, with the centre moved so that the world point
// under (px, py) stays under it.
function zoomAt(cam, width, height, px, py, deltaY) {
  const [wx, wy] = screenToWorld(cam, width, height, px, py);
  const zoom = cam.zoom * Math.exp(-deltaY * 0.0015);
  return { cx: wx - (px - width / 2) / zoom, cy: wy + (py - height / 2) / zoom, zoom };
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
  for (const note of data.legend.notes) block("div", "note", note);
}

function start(win, data) {
  const doc = win.document;
  const arrays = decodeArrays(data);
  const bounds = data.meta.bounds;
  fillPanel(doc, doc.getElementById("panel"), data);

  const canvas = doc.getElementById("c");
  const tip = doc.getElementById("tip");
  const gl = canvas.getContext("webgl2", { antialias: true, premultipliedAlpha: false });
  if (!gl) {
    canvas.style.display = "none";
    doc.getElementById("fail").style.display = "block";
    return;
  }

  const programs = [compileProgram(gl, EDGE_FRAGMENT), compileProgram(gl, NODE_FRAGMENT)];
  const vao = gl.createVertexArray();
  gl.bindVertexArray(vao);
  const attribute = (location, array, size, type, normalized) => {
    const buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, array, gl.STATIC_DRAW);
    gl.enableVertexAttribArray(location);
    gl.vertexAttribPointer(location, size, type, normalized, 0, 0);
  };
  attribute(0, arrays.positions, 2, gl.FLOAT, false);
  attribute(1, arrays.colors, 4, gl.UNSIGNED_BYTE, true);
  attribute(2, arrays.sizes, 1, gl.FLOAT, false);
  const elements = gl.createBuffer();
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, elements);
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, arrays.edges, gl.STATIC_DRAW);

  let cam = { cx: 0, cy: 0, zoom: 1 };
  let dirty = true;
  const ratio = () => win.devicePixelRatio || 1;

  const resize = () => {
    const [w, h] = canvasPixels(canvas.clientWidth, canvas.clientHeight, ratio());
    if (w === canvas.width && h === canvas.height) return;
    cam.zoom = resizedZoom(cam.zoom, canvas.width, w);
    canvas.width = w;
    canvas.height = h;
    dirty = true;
  };
  const panel = doc.getElementById("panel");
  const fit = () => {
    const box = panel.getBoundingClientRect();
    const covered = { right: box.right * ratio(), bottom: box.bottom * ratio() };
    cam = fitCamera(bounds, canvas.width, canvas.height, covered);
    dirty = true;
  };
  const restore = () => {
    cam = restoreCamera(data.meta.camera, canvas.width);
    dirty = true;
  };
  resize();
  if (data.meta.camera) restore();
  else fit();
  const grid = buildGrid(arrays.positions, arrays.count, bounds);

  const draw = () => {
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.clearColor(0.06, 0.07, 0.09, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    for (const program of programs) {
      gl.useProgram(program);
      gl.uniform2f(gl.getUniformLocation(program, "center"), cam.cx, cam.cy);
      gl.uniform1f(gl.getUniformLocation(program, "zoom"), cam.zoom);
      gl.uniform2f(gl.getUniformLocation(program, "view"), canvas.width, canvas.height);
      gl.uniform1f(gl.getUniformLocation(program, "dpr"), ratio());
    }
    gl.bindVertexArray(vao);
    if (arrays.edges.length > 0) {
      gl.useProgram(programs[0]);
      gl.uniform1f(gl.getUniformLocation(programs[0], "alpha"), data.meta.edgeAlpha);
      gl.drawElements(gl.LINES, arrays.edges.length, gl.UNSIGNED_INT, 0);
    }
    gl.useProgram(programs[1]);
    gl.drawArrays(gl.POINTS, 0, arrays.count);
  };
  const frame = () => {
    if (dirty) {
      dirty = false;
      draw();
    }
    win.requestAnimationFrame(frame);
  };

  const hover = (event) => {
    const r = ratio();
    const [x, y] = screenToWorld(cam, canvas.width, canvas.height, event.clientX * r, event.clientY * r);
    const found = pickNode(grid, arrays.positions, bounds, x, y, (10 * r) / cam.zoom);
    if (found < 0) {
      tip.style.display = "none";
      return;
    }
    tip.textContent = data.labels[found];
    tip.style.left = `${event.clientX + 14}px`;
    tip.style.top = `${event.clientY + 10}px`;
    tip.style.display = "block";
  };
  let drag = null;
  canvas.addEventListener("pointerdown", (event) => {
    drag = { x: event.clientX, y: event.clientY };
    canvas.classList.add("dragging");
    canvas.setPointerCapture(event.pointerId);
  });
  win.addEventListener("pointerup", () => {
    drag = null;
    canvas.classList.remove("dragging");
  });
  canvas.addEventListener("pointermove", (event) => {
    if (drag) {
      const r = ratio();
      cam.cx -= ((event.clientX - drag.x) * r) / cam.zoom;
      cam.cy += ((event.clientY - drag.y) * r) / cam.zoom;
      drag = { x: event.clientX, y: event.clientY };
      dirty = true;
    }
    hover(event);
  });
  canvas.addEventListener(
    "wheel",
    (event) => {
      event.preventDefault();
      const r = ratio();
      cam = zoomAt(cam, canvas.width, canvas.height, event.clientX * r, event.clientY * r, event.deltaY);
      dirty = true;
    },
    { passive: false },
  );
  win.addEventListener("keydown", (event) => {
    if (event.key === "f" || event.key === "F") fit();
    else if ((event.key === "v" || event.key === "V") && data.meta.camera) restore();
  });
  win.addEventListener("resize", resize);
  doc.body.dataset.viewer = "ready";
  win.requestAnimationFrame(frame);
}

if (typeof module !== "undefined" && module.exports) {
  module.exports = {
    decodeBase64,
    decodeArrays,
    fitCamera,
    restoreCamera,
    screenToWorld,
    canvasPixels,
    resizedZoom,
    zoomAt,
    gridCell,
    buildGrid,
    pickNode,
    fillPanel,
  };
} else {
  start(window, window.ORBEL_DATA);
}
