// Writes one table of vectors and properties with apache-arrow as an Arrow
// IPC file and, through parquet-wasm, as Parquet files over a grid of codecs,
// writer versions, dictionary use and column encodings; writes the cells our
// value display must show as expected.json.
// Usage: node vector_tables.cjs OUT_DIR
//
// expected.json: { "ipc": FILE, "parquet": [FILE...], "columns": [{name,
// type, parquet, cells}] } where a cell is null, a text, "<valid>" for a type
// without a text form, or for lists an array of element cells; "parquet"
// tells whether the Parquet files hold the column.
'use strict';
const fs = require('fs');
const path = require('path');
const arrow = require('apache-arrow');
// The package's node build does not load as CommonJS; its ES module build
// does, started synchronously from the package's own WebAssembly file.
const pqDir = path.dirname(require.resolve('parquet-wasm/esm/parquet_wasm.js'));
const pq = require(path.join(pqDir, 'parquet_wasm.js'));
pq.initSync({ module: fs.readFileSync(path.join(pqDir, 'parquet_wasm_bg.wasm')) });

const out = process.argv[2];
fs.mkdirSync(out, { recursive: true });

const rows = 100;
const batchSizes = [40, 35, 25];

// The shortest digits that read back to the double, without an exponent.
function plain(x) {
  if (Number.isNaN(x)) return 'NaN';
  if (x === Infinity) return 'inf';
  if (x === -Infinity) return '-inf';
  if (Object.is(x, -0)) return '-0';
  const s = String(x);
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(s);
  if (!m) return s;
  const digits = m[2] + (m[3] || '');
  const point = Number(m[4]) + 1;
  if (point <= 0) return m[1] + '0.' + '0'.repeat(-point) + digits;
  if (point >= digits.length) return m[1] + digits + '0'.repeat(point - digits.length);
  return m[1] + digits.slice(0, point) + '.' + digits.slice(point);
}
const f32 = (x) => Math.fround(x);
function f16(x) {
  // Round to the nearest half through apache-arrow's own conversion.
  return arrow.util.uint16ToFloat64(arrow.util.float64ToUint16(x));
}

const words = ['alpha', 'beta', 'gamma', 'δέλτα', '', 'a much longer text than twelve bytes'];
const columns = [
  { name: 'id', type: new arrow.Int64(), value: (i) => BigInt(i) * 1000000007n - 50000000000n, text: (v) => v.toString() },
  {
    name: 'vec', type: new arrow.FixedSizeList(4, new arrow.Field('item', new arrow.Float32(), true)),
    value: (i) => (i === 7 ? null : [i * 0.1, -i, i === 3 ? 1e20 : i / 3, i === 5 ? null : 2 ** -(i % 30)]),
    element: (v) => plain(f32(v)),
  },
  {
    name: 'lst', type: new arrow.List(new arrow.Field('item', new arrow.Float64(), true)),
    value: (i) => (i % 9 === 4 ? null : i % 11 === 0 ? [] : Array.from({ length: (i % 4) + 1 }, (_, k) => (k === 2 && i % 5 === 0 ? null : i * 1.5 + k / 7))),
    element: (v) => plain(v),
  },
  {
    name: 'cat', type: new arrow.Dictionary(new arrow.Utf8(), new arrow.Int32()),
    value: (i) => (i % 13 === 6 ? null : words[(i * 7) % words.length]), text: (v) => v,
  },
  {
    name: 'half', type: new arrow.Float16(),
    value: (i) => (i % 6 === 1 ? null : [0.1, -0.0, 65504, 5.960464477539063e-8, 6.097555160522461e-5, -2.5, 1e-7][i % 7]),
    text: (v) => plain(f16(v)),
  },
  { name: 'i8', type: new arrow.Int8(), value: (i) => [-128, 127, 0, -1][i % 4], text: String },
  { name: 'i16', type: new arrow.Int16(), value: (i) => [-32768, 32767, i][i % 3], text: String },
  { name: 'i32', type: new arrow.Int32(), value: (i) => (i % 10 === 9 ? null : [-2147483648, 2147483647, i * 1000][i % 3]), text: String },
  { name: 'i64', type: new arrow.Int64(), value: (i) => [-(2n ** 63n), 2n ** 63n - 1n, BigInt(i)][i % 3], text: (v) => v.toString() },
  { name: 'u8', type: new arrow.Uint8(), value: (i) => [255, 0, i][i % 3], text: String },
  { name: 'u16', type: new arrow.Uint16(), value: (i) => [65535, 0, i][i % 3], text: String },
  { name: 'u32', type: new arrow.Uint32(), value: (i) => [4294967295, 0, i][i % 3], text: String },
  { name: 'u64', type: new arrow.Uint64(), value: (i) => (i % 8 === 3 ? null : [2n ** 64n - 1n, 0n, BigInt(i)][i % 3]), text: (v) => v.toString() },
  { name: 'f32', type: new arrow.Float32(), value: (i) => [0.1, -0.0, 1e20, NaN, Infinity, -Infinity, 1.5e-45, i][i % 8], text: (v) => plain(f32(v)) },
  { name: 'f64', type: new arrow.Float64(), value: (i) => (i % 12 === 0 ? null : [0.1, 1e300, 5e-324, -1e21, 123456789.125, i / 7][i % 6]), text: plain },
  { name: 'flag', type: new arrow.Bool(), value: (i) => (i % 5 === 2 ? null : i % 3 === 0), text: (v) => (v ? 'true' : 'false') },
  { name: 'name', type: new arrow.Utf8(), value: (i) => (i % 7 === 3 ? null : `${words[i % words.length]}-${i}`), text: (v) => v },
  { name: 'large', type: new arrow.LargeUtf8(), value: (i) => (i % 4 === 1 ? null : `large ${i} ✓`), text: (v) => v },
  { name: 'day', type: new arrow.DateDay(), value: (i) => (i % 3 === 0 ? null : new Date(Date.UTC(2020, 0, 1 + i))), other: true },
  { name: 'blob', type: new arrow.Binary(), value: (i) => (i % 5 === 0 ? null : Uint8Array.of(i, 0, 255)), other: true },
];

// Cells as the value display shows them.
function expectedCell(c, v) {
  if (v === null || v === undefined) return null;
  if (c.other) return '<valid>';
  if (c.element) return v.map((e) => (e === null ? null : c.element(e)));
  return c.text(v);
}

// Batches are built one by one (slicing a LargeUtf8 vector trips the
// package's writer); the dictionary column is cut from one vector so that
// every batch shares its dictionary.
const full = {};
for (const c of columns) full[c.name] = arrow.vectorFromArray(Array.from({ length: rows }, (_, i) => c.value(i)), c.type);
const table = new arrow.Table(full);
const batches = [];
let start = 0;
for (const n of batchSizes) {
  const data = {};
  for (const c of columns) {
    data[c.name] = c.name === 'cat' ? full.cat.slice(start, start + n)
      : arrow.vectorFromArray(Array.from({ length: n }, (_, k) => c.value(start + k)), c.type);
  }
  batches.push(...new arrow.Table(data).batches);
  start += n;
}
const ipcTable = new arrow.Table(batches);
fs.writeFileSync(path.join(out, 'table.arrow'), arrow.tableToIPC(ipcTable, 'file'));

const parquetFiles = [];
const codecs = { uncompressed: pq.Compression.UNCOMPRESSED, snappy: pq.Compression.SNAPPY, gzip: pq.Compression.GZIP, zstd: pq.Compression.ZSTD };
const versions = { v1: pq.WriterVersion.V1, v2: pq.WriterVersion.V2 };
// Each encoding with the columns whose physical type takes it.
const ints = ['id', 'i8', 'i16', 'i32', 'i64', 'u8', 'u16', 'u32', 'u64'];
const texts = ['name', 'large', 'cat'];
const encodings = {
  plain: [pq.Encoding.PLAIN, columns.map((c) => c.name)],
  delta: [pq.Encoding.DELTA_BINARY_PACKED, [...ints, 'day']],
  deltalen: [pq.Encoding.DELTA_LENGTH_BYTE_ARRAY, [...texts, 'blob']],
  deltabytes: [pq.Encoding.DELTA_BYTE_ARRAY, [...texts, 'blob']],
  split: [pq.Encoding.BYTE_STREAM_SPLIT, ['f32', 'f64', 'half', 'i32', 'i64', 'u64']],
  rle: [pq.Encoding.RLE, ['flag']],
};
const parquetColumns = columns.map((c) => c.name);
const source = pq.Table.fromIPCStream(arrow.tableToIPC(table, 'stream'));
function writeParquet(name, configure) {
  let b = new pq.WriterPropertiesBuilder().setMaxRowGroupSize(40).setDataPageSizeLimit(128).setWriteBatchSize(16).setDictionaryPageSizeLimit(64);
  b = configure(b);
  const bytes = pq.writeParquet(pq.Table.fromIPCStream(arrow.tableToIPC(table, 'stream')), b.build());
  fs.writeFileSync(path.join(out, name), bytes);
  parquetFiles.push(name);
}
void source;
for (const [cn, codec] of Object.entries(codecs)) {
  for (const [vn, version] of Object.entries(versions)) {
    writeParquet(`${cn}-${vn}-dict.parquet`, (b) => b.setCompression(codec).setWriterVersion(version).setDictionaryEnabled(true));
    for (const [en, [enc, cols]] of Object.entries(encodings)) {
      writeParquet(`${cn}-${vn}-${en}.parquet`, (b) => {
        b = b.setCompression(codec).setWriterVersion(version).setDictionaryEnabled(false);
        for (const col of cols) b = b.setColumnEncoding(col, enc);
        return b;
      });
    }
  }
}

const expected = {
  ipc: 'table.arrow',
  batches: batchSizes,
  parquet: parquetFiles,
  columns: columns.map((c) => ({
    name: c.name,
    parquet: parquetColumns.includes(c.name),
    cells: Array.from({ length: rows }, (_, i) => expectedCell(c, c.value(i))),
  })),
};
fs.writeFileSync(path.join(out, 'expected.json'), JSON.stringify(expected));
