// The agent sequence of the quickstart, run end to end: the MCP SDK's own
// client starts orbel-mcp, which reaches orbel-control-testhost over the
// control socket. The SDK client checks every structuredContent against the
// tool's outputSchema; any validation error or unexpected isError fails the
// run. Its one argument is a JSON file naming `program` (orbel-mcp). Prints
// one JSON line of what the C++ test checks further.
'use strict';
const assert = require('node:assert/strict');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const { program } = JSON.parse(require('node:fs').readFileSync(process.argv[2], 'utf8'));

// The validator notes unknown integer formats ("uint32", "uint64") once per
// schema; nothing else may be silenced.
const warn = console.warn;
console.warn = (...args) => {
  if (!(typeof args[0] === 'string' && /^unknown format "uint(32|64)" ignored/.test(args[0]))) warn(...args);
};

function childEnv() {
  const env = {};
  for (const k of ['HOME', 'PATH', 'ORBEL_AGENT_RUNTIME_DIR', 'ORBEL_AGENT_DIR']) {
    if (process.env[k] !== undefined) env[k] = process.env[k];
  }
  env.ORBEL_MCP_CLIENT = 'quickstart agent';
  return env;
}

let client;
let serial = 0;

// A successful call: its envelope (the text item equals structuredContent).
async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content.find((c) => c.type === 'text');
  assert.ok(text, `${name}: no text item`);
  assert.deepEqual(JSON.parse(text.text), result.structuredContent, `${name}: text differs from structuredContent`);
  assert.ok(!result.isError, `${name} failed: ${text.text}`);
  assert.equal(result.structuredContent.ok, true, `${name}: ${text.text}`);
  return { envelope: result.structuredContent, content: result.content };
}
const op = () => `op-quickstart-${++serial}`;

async function main() {
  const transport = new StdioClientTransport({ command: program, args: [], env: childEnv(), stderr: 'inherit' });
  client = new Client({ name: 'orbel quickstart test', version: '1.0.0' });
  await client.connect(transport);
  const report = {};
  // Listing the tools is what makes the client check each result against
  // the tool's outputSchema.
  const { tools } = await client.listTools();
  assert.equal(tools.length, 14);
  for (const t of tools) assert.equal(t.outputSchema.type, 'object', `${t.name} has no outputSchema`);

  const sessions = (await call('orbel_sessions', {})).envelope.data.sessions;
  assert.equal(sessions.length, 1);
  const session = sessions[0].session_id;

  const inspected = (await call('orbel_inspect', { session_id: session, sections: ['schema', 'state', 'layouts'] })).envelope;
  let revision = inspected.view_revision;

  const scope = (await call('orbel_scope_create', {
    session_id: session, source: { kind: 'all' }, edges: { kind: 'all' },
  })).envelope.data.scope_id;

  const started = (await call('orbel_analysis_run', {
    session_id: session, operation_id: op(), analysis: 'degree', scope_id: scope,
  })).envelope.data;
  let resultId;
  for (let i = 0; i < 100 && !resultId; ++i) {
    const job = (await call('orbel_jobs', { session_id: session, job_ids: [started.job_id], wait_ms: 1000 }))
      .envelope.data.jobs[0];
    assert.ok(!['failed', 'cancelled', 'interrupted'].includes(job.state), JSON.stringify(job));
    if (job.state === 'completed') resultId = job.result.result_id;
  }
  assert.ok(resultId, 'the degree run never completed');

  const top = (await call('orbel_query', {
    session_id: session, scope_id: scope,
    query: { kind: 'top_k', k: 3, column: { kind: 'result', result_id: resultId, column: 'out' } },
  })).envelope.data;
  report.top = top.rows.length;

  const applied = (await call('orbel_view_apply', {
    session_id: session, operation_id: op(), expected_view_revision: revision, label: 'colour by out-degree',
    patch: { color: { source: { kind: 'result', result_id: resultId, column: 'out' }, palette: 'viridis' } },
  })).envelope;
  report.apply_diff = applied.data.diff;
  report.apply_warnings = applied.warnings || [];
  assert.equal(applied.data.undoable, true);
  revision = applied.data.view_revision;

  const framed = (await call('orbel_view_frame', {
    session_id: session, operation_id: op(), expected_view_revision: revision, target: { kind: 'scope', scope_id: scope },
  })).envelope;
  report.frame_targets = framed.data.frame.target_nodes;
  revision = framed.data.view_revision;

  const preview = await call('orbel_view_preview', { session_id: session, view_revision: revision, max_side_px: 200 });
  const images = preview.content.filter((c) => c.type === 'image');
  assert.equal(images.length, 1, 'one image item beside the envelope');
  assert.equal(images[0].mimeType, 'image/png');
  const png = Buffer.from(images[0].data, 'base64');
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  report.preview = { state: preview.envelope.data.state, width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
  report.preview_artifact = preview.envelope.data.artifact;

  const saved = (await call('orbel_view_save', {
    session_id: session, operation_id: op(), view_revision: revision, name: 'quickstart',
  })).envelope.data;
  report.saved = { path: saved.path, fingerprint: saved.fingerprint, replay: saved.replay };

  const undone = (await call('orbel_view_undo', {
    session_id: session, operation_id: op(), expected_view_revision: revision, transaction_id: framed.data.transaction_id,
  })).envelope.data;
  report.undo_diff = undone.diff;

  await client.close();
  process.stdout.write(JSON.stringify(report) + '\n');
}

main().catch((e) => {
  process.stderr.write(`${e.stack || e}\n`);
  process.exit(1);
});
