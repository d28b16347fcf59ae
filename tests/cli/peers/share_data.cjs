// Reads a share bundle's data.js the way a page does, in a fresh context
// where it assigns window.ORBEL_DATA, and decodes its arrays with the bundle's
// own viewer.js. The argument names a file holding the bundle's folder.
// Prints one "name value" line per checked item.
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const folder = fs.readFileSync(process.argv[2], "utf8").trim();
const context = { window: {} };
vm.createContext(context);
vm.runInContext(fs.readFileSync(path.join(folder, "data.js"), "utf8"), context);
const data = context.window.ORBEL_DATA;
const viewer = require(path.join(folder, "viewer.js"));
const a = viewer.decodeArrays(data);
const camera = data.meta.camera;
process.stdout.write(
  [
    `count ${a.count}`,
    `positions ${Array.from(a.positions).join(",")}`,
    `colors ${a.colors.length}`,
    `sizes ${Array.from(a.sizes).join(",")}`,
    `edges ${Array.from(a.edges).join(",")}`,
    `subtitle ${data.meta.subtitle}`,
    `camera ${camera === null ? "null" : [camera.cx, camera.cy, camera.span].join(",")}`,
  ].join("\n") + "\n",
);
