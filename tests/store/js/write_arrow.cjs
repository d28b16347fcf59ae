// Writes Arrow IPC files with apache-arrow for our reader to read.
// Usage: node write_arrow.cjs MODE FILE
//   mixed       two batches cut from sliced vectors, with nulls, Utf8 texts,
//               an Int32 column and a millisecond UTC timestamp; prints the
//               expected cells (64-bit integers as decimal strings) as JSON
//   dictionary  a dictionary-encoded text column
'use strict';
const fs = require('fs');
const arrow = require('apache-arrow');

const [mode, file] = process.argv.slice(2);

function write(table) {
  fs.writeFileSync(file, arrow.tableToIPC(table, 'file'));
}

if (mode === 'dictionary') {
  write(new arrow.Table({ kind: arrow.vectorFromArray(['a', 'b', 'a']) }));
  process.exit(0);
}

const rows = 12;
const source = {
  count: { type: new arrow.Int64(), value: (i) => (i % 4 === 2 ? null : BigInt(i * 1000 - 5000)) },
  code: { type: new arrow.Uint32(), value: (i) => i * 3 },
  score: { type: new arrow.Float64(), value: (i) => (i % 5 === 4 ? null : i / 4) },
  flag: { type: new arrow.Bool(), value: (i) => (i % 3 === 0 ? null : i % 2 === 0) },
  text: { type: new arrow.Utf8(), value: (i) => (i % 4 === 1 ? null : i === 6 ? '' : 'tëxt-' + i) },
  small: { type: new arrow.Int32(), value: (i) => (i % 6 === 5 ? null : i) },
  at: { type: new arrow.TimestampMillisecond('UTC'), value: (i) => (i === 3 ? null : 1600000000000 + i) },
};

const full = {};
for (const [name, s] of Object.entries(source)) {
  const values = [];
  for (let i = 0; i < rows; ++i) values.push(s.value(i));
  full[name] = arrow.vectorFromArray(values, s.type);
}
// Rows 1-6 and 7-11, both slices of the full vectors.
const part = (from, to) =>
  new arrow.Table(Object.fromEntries(Object.entries(full).map(([n, v]) => [n, v.slice(from, to)])));
write(part(1, 7).concat(part(7, rows)));

const expected = {};
for (const [name, s] of Object.entries(source)) {
  expected[name] = [];
  for (let i = 1; i < rows; ++i) {
    const v = s.value(i);
    expected[name].push(typeof v === 'bigint' || name === 'at' ? (v === null ? null : String(v)) : v);
  }
}
process.stdout.write(JSON.stringify({ batches: [6, 5], columns: expected }));
