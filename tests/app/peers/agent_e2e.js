// Drives a real Orbel window through orbel-mcp with the MCP SDK's own client
// (test-only peer). Its one argument is a JSON file naming `program` (the
// orbel-mcp to start) and `views` (the bundle's views folder). Prints one line
// per step and "ok" when every check held; a failed check ends with its
// message on standard error and a non-zero status. Every callTool result is
// checked by the SDK against the tool's output schema.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const { program, views } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

const warn = console.warn;
console.warn = (...args) => {
  if (!(typeof args[0] === 'string' && /^unknown format "uint(32|64)" ignored/.test(args[0]))) warn(...args);
};

function childEnv() {
  const env = {};
  for (const k of ['HOME', 'PATH', 'ORBEL_AGENT_RUNTIME_DIR', 'ORBEL_AGENT_DIR', 'ORBEL_MCP_CLIENT']) {
    if (process.env[k] !== undefined) env[k] = process.env[k];
  }
  return env;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function envelopeOf(result) {
  assert.equal(result.content[0].type, 'text');
  return result.structuredContent;
}

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  const env = envelopeOf(result);
  assert.equal(env.ok, true, `${name}: ${JSON.stringify(env.error)}`);
  return { env, result };
}

let serial = 0;
const op = () => `op_e2e_${++serial}`;

async function main() {
  const transport = new StdioClientTransport({ command: program, args: [], env: childEnv(), stderr: 'inherit' });
  const client = new Client({ name: 'orbel e2e test', version: '1.0.0' });
  await client.connect(transport);

  const { env: sessions } = await call(client, 'orbel_sessions', {});
  assert.equal(sessions.data.sessions.length, 1);
  const session = sessions.data.sessions[0];
  assert.equal(session.host, 'desktop');
  assert.equal(session.writer, true, 'the window holds the writer lock');
  const session_id = session.session_id;
  console.log('sessions');

  const inspect = async () => (await call(client, 'orbel_inspect', { session_id })).env.data.state;
  // As an agent would: wait until the window shows a prepared view.
  let state = await inspect();
  for (let i = 0; i < 600 && !(state.readiness.preview_ready && state.readiness.packet_ready &&
                              state.readiness.window_presented); ++i) {
    await sleep(100);
    state = await inspect();
  }
  assert.ok(state.readiness.preview_ready && state.readiness.window_presented, JSON.stringify(state.readiness));
  assert.equal(state.style.color.source, 'none');
  console.log('inspect');

  const applied = await call(client, 'orbel_view_apply', {
    session_id, operation_id: op(), expected_view_revision: state.view_revision,
    patch: { color: { source: { kind: 'degree', direction: 'in' } } } });
  assert.equal(applied.env.data.undoable, true);
  state = await inspect();
  assert.equal(state.style.color.source, 'in-degree');
  console.log('apply');

  // Ctrl+Z in the window itself takes the agent's edit back.
  const id = execFileSync('xdotool', ['search', '--sync', '--name', '^Orbel$'], { timeout: 30000 })
    .toString().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', id], { timeout: 30000 });
  // Escape leaves any text field first, so the key reaches the Edit menu.
  execFileSync('xdotool', ['key', '--clearmodifiers', 'Escape'], { timeout: 30000 });
  await sleep(300);
  // Held for a moment, so that the press spans a frame of the window.
  execFileSync('xdotool', ['keydown', 'ctrl', 'keydown', 'z', 'sleep', '0.3', 'keyup', 'z', 'keyup', 'ctrl'],
               { timeout: 30000 });
  for (let i = 0; i < 300 && state.style.color.source !== 'none'; ++i) {
    await sleep(100);
    state = await inspect();
  }
  assert.equal(state.style.color.source, 'none', 'Ctrl+Z reverted the agent edit');
  console.log('undo');

  const preview = await client.callTool({
    name: 'orbel_view_preview', arguments: { session_id, view_revision: state.view_revision, max_side_px: 400 } });
  assert.notEqual(preview.isError, true, JSON.stringify(preview.structuredContent));
  const image = preview.content.find((c) => c.type === 'image');
  assert.ok(image, 'an image content item');
  assert.equal(image.mimeType, 'image/png');
  const png = Buffer.from(image.data, 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  assert.equal(Math.max(width, height), 400);
  console.log(`preview ${width}x${height}`);

  const { env: scope } = await call(client, 'orbel_scope_create', {
    session_id, source: { kind: 'all' }, edges: { kind: 'all' } });
  const { env: run } = await call(client, 'orbel_analysis_run', {
    session_id, operation_id: op(), analysis: 'degree', scope_id: scope.data.scope_id, result_name: 'agent_degree' });
  const job_id = run.data.job_id;
  let job;
  for (let i = 0; i < 60; ++i) {
    const { env: jobs } = await call(client, 'orbel_jobs', { session_id, job_ids: [job_id], wait_ms: 1000 });
    job = jobs.data.jobs[0];
    if (!['queued', 'running', 'publishing', 'cancelling'].includes(job.state)) break;
  }
  assert.equal(job.state, 'completed', JSON.stringify(job));
  // The window publishes the stored result, so the session lists it.
  let results = [];
  for (let i = 0; i < 50 && !results.some((r) => r.name === 'agent_degree'); ++i) {
    const { env: seen } = await call(client, 'orbel_inspect', { session_id, sections: ['results'] });
    results = seen.data.results.items;
    if (!results.some((r) => r.name === 'agent_degree')) await sleep(100);
  }
  assert.ok(results.some((r) => r.name === 'agent_degree'), JSON.stringify(results));
  console.log('analysis');

  state = await inspect();
  await call(client, 'orbel_view_save', {
    session_id, operation_id: op(), view_revision: state.view_revision, name: 'agent_view' });
  assert.ok(fs.existsSync(`${views}/agent_view.json`), 'views/agent_view.json written');
  console.log('save');

  await client.close();
  process.stdout.write('ok\n');
}

main().catch((e) => {
  process.stderr.write(`${e.stack || e}\n`);
  process.exit(1);
});
