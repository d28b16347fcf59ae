// Reads one Arrow IPC file with apache-arrow and prints what it found as JSON:
// per field its name, type and nullability, then every column's cells over
// all batches (64-bit integers as decimal strings, nulls as null).
// Usage: node read_arrow.cjs FILE
'use strict';
const fs = require('fs');
const arrow = require('apache-arrow');

function typeInfo(t) {
  const T = arrow.Type;
  switch (t.typeId) {
    case T.Bool: return { kind: 'bool' };
    case T.Int: return { kind: 'int', bits: t.bitWidth, signed: t.isSigned };
    case T.Float: return { kind: 'float', precision: t.precision };
    case T.Utf8: return { kind: 'utf8' };
    case T.LargeUtf8: return { kind: 'large_utf8' };
    case T.Timestamp: return { kind: 'timestamp', unit: t.unit, tz: t.timezone ?? null };
    default: return { kind: String(t) };
  }
}

function cell(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === 'bigint') return v.toString();
  return v;
}

const table = arrow.tableFromIPC(fs.readFileSync(process.argv[2]));
const out = {
  batches: table.batches.map((b) => b.numRows),
  fields: table.schema.fields.map((f) => ({ name: f.name, nullable: f.nullable, type: typeInfo(f.type) })),
  columns: [],
};
table.schema.fields.forEach((f, i) => {
  const cells = [];
  for (const batch of table.batches) {
    const vec = batch.getChildAt(i);
    for (let r = 0; r < batch.numRows; ++r) {
      if (!vec.isValid(r)) { cells.push(null); continue; }
      if (f.type.typeId === arrow.Type.Timestamp) {
        // The stored count, not the library's conversion to milliseconds.
        const data = vec.data[0];
        cells.push(cell(data.values[r]));
        continue;
      }
      cells.push(cell(vec.get(r)));
    }
  }
  out.columns.push(cells);
});
process.stdout.write(JSON.stringify(out));
