// Clustered Float32 vectors for bench/knn_bench, written twice: as an Arrow
// IPC file (a fixed-size-list column `embedding`, a Utf8 `doc_id` and an
// Int64 `cluster`) and as raw little-endian float32 rows for the python
// peers. Needs apache-arrow from .npm-peers (scripts/install-deps.sh).
//
//   node bench/gen_knn_vectors.cjs ROWS DIM OUT_DIR
//
// 100 cluster centres uniform in [-1, 1]^DIM; each row is its centre plus
// Gaussian noise of standard deviation 0.15, from a fixed seed.
'use strict';
const fs = require('fs');
const path = require('path');
const arrow = require('apache-arrow');

const [rowsText, dimText, out] = process.argv.slice(2);
const rows = Number(rowsText), dim = Number(dimText);
if (!(rows > 1) || !(dim > 0) || !out) throw new Error('usage: gen_knn_vectors.cjs ROWS DIM OUT_DIR');
fs.mkdirSync(out, { recursive: true });

let s = 0x9e3779b9 >>> 0;
function uniform() {
  // xorshift32
  s ^= s << 13; s >>>= 0;
  s ^= s >>> 17;
  s ^= s << 5; s >>>= 0;
  return (s + 0.5) / 4294967296;
}
function gaussian() {
  return Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform());
}

const clusters = 100;
const centres = new Float32Array(clusters * dim);
for (let i = 0; i < centres.length; ++i) centres[i] = uniform() * 2 - 1;
const values = new Float32Array(rows * dim);
const cluster = new BigInt64Array(rows);
const ids = new Array(rows);
for (let r = 0; r < rows; ++r) {
  const c = Math.floor(uniform() * clusters);
  cluster[r] = BigInt(c);
  ids[r] = `doc-${r}`;
  for (let d = 0; d < dim; ++d) values[r * dim + d] = centres[c * dim + d] + 0.15 * gaussian();
}

const item = new arrow.Float32();
const listType = new arrow.FixedSizeList(dim, new arrow.Field('item', item, false));
const child = arrow.makeData({ type: item, length: rows * dim, nullCount: 0, data: values });
const embedding = arrow.makeVector(arrow.makeData({ type: listType, length: rows, nullCount: 0, child }));
const table = new arrow.Table({
  doc_id: arrow.vectorFromArray(ids, new arrow.Utf8()),
  embedding,
  cluster: arrow.makeVector(cluster),
});
fs.writeFileSync(path.join(out, 'vectors.arrow'), arrow.tableToIPC(table, 'file'));
fs.writeFileSync(path.join(out, 'vectors.f32'), Buffer.from(values.buffer));
