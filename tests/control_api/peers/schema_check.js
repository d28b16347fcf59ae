// Checks schema documents with ajv's draft 2020-12 validator; the numeric
// formats of the documents are registered as no-ops. Same input and output as
// schema_check.py.
const fs = require("fs");
const Ajv2020 = require("ajv/dist/2020").default;

const task = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const ajv = new Ajv2020({ strict: true });
for (const f of ["uint32", "uint64", "double", "float"]) ajv.addFormat(f, true);
const validators = {};
for (const [name, schema] of Object.entries(task.documents)) {
  try {
    validators[name] = ajv.compile(schema);
  } catch (e) {
    console.log(`bad ${name}: ${e.message}`);
  }
}
for (const [name, instance] of task.cases) {
  const v = validators[name];
  console.log(v && v(instance) ? "1" : "0");
}
