// The vector-table benchmark's node side (benchmark-only peer: apache-arrow and
// parquet-wasm from .npm-peers).
//   write DIR ROWS DIM   writes table.arrow and Parquet files of ROWS rows (a
//                        fixed-size list of DIM Float32, an Int64 id, a Utf8
//                        name and a Float64 score) uncompressed, snappy and
//                        zstd, writer versions 1 and 2
//   read FILE...         reads each Parquet file with readParquet and prints
//                        "METRIC <file name>_s <seconds>" (best of three)
'use strict';
const fs = require('fs');
const path = require('path');
const arrow = require('apache-arrow');

const pqDir = path.dirname(require.resolve('parquet-wasm/esm/parquet_wasm.js'));
const pq = require(path.join(pqDir, 'parquet_wasm.js'));
pq.initSync({ module: fs.readFileSync(path.join(pqDir, 'parquet_wasm_bg.wasm')) });

const [mode, ...args] = process.argv.slice(2);

if (mode === 'write') {
  const [dir, rowsText, dimText] = args;
  const rows = Number(rowsText), dim = Number(dimText);
  fs.mkdirSync(dir, { recursive: true });
  const values = new Float32Array(rows * dim);
  let s = 12345;
  for (let i = 0; i < values.length; ++i) {
    s = (s * 1103515245 + 12345) >>> 0;
    values[i] = (s / 4294967296) * 2 - 1;
  }
  const itemType = new arrow.Float32();
  const vecType = new arrow.FixedSizeList(dim, new arrow.Field('item', itemType, false));
  const child = arrow.makeData({ type: itemType, length: rows * dim, nullCount: 0, data: values });
  const vec = arrow.makeVector(arrow.makeData({ type: vecType, length: rows, nullCount: 0, child }));
  const ids = new BigInt64Array(rows);
  const scores = new Float64Array(rows);
  const names = new Array(rows);
  for (let i = 0; i < rows; ++i) {
    ids[i] = BigInt(i);
    scores[i] = i / 7;
    names[i] = `node-${i}`;
  }
  const table = new arrow.Table({
    vec,
    id: arrow.makeVector(ids),
    name: arrow.vectorFromArray(names, new arrow.Utf8()),
    score: arrow.makeVector(scores),
  });
  fs.writeFileSync(path.join(dir, 'table.arrow'), arrow.tableToIPC(table, 'file'));
  const stream = arrow.tableToIPC(table, 'stream');
  for (const [cn, codec] of [['uncompressed', pq.Compression.UNCOMPRESSED], ['snappy', pq.Compression.SNAPPY], ['zstd', pq.Compression.ZSTD]]) {
    for (const [vn, version] of [['v1', pq.WriterVersion.V1], ['v2', pq.WriterVersion.V2]]) {
      const props = new pq.WriterPropertiesBuilder().setCompression(codec).setWriterVersion(version).build();
      fs.writeFileSync(path.join(dir, `${cn}-${vn}.parquet`), pq.writeParquet(pq.Table.fromIPCStream(stream), props));
    }
  }
} else if (mode === 'read') {
  for (const file of args) {
    const bytes = new Uint8Array(fs.readFileSync(file));
    let best = Infinity;
    for (let k = 0; k < 3; ++k) {
      const t0 = process.hrtime.bigint();
      const t = pq.readParquet(bytes);
      const rows = t.numRows;
      t.free();
      const s = Number(process.hrtime.bigint() - t0) / 1e9;
      if (rows < 0) throw new Error('no rows');
      best = Math.min(best, s);
    }
    console.log(`METRIC ${path.basename(file)}_s ${best}`);
  }
} else {
  throw new Error('usage: write DIR ROWS DIM | read FILE...');
}
