// Drives orbel-mcp with the MCP SDK's own client over stdio and checks what
// an agent host sees. Its one argument is a JSON file naming `program` (the
// orbel-mcp to start), `scenario` ("no-window", or "window" with `session`,
// a session id the stand-in window serves). Prints "ok" when every check
// held; a failed check ends with its message on standard error and a
// non-zero status.
'use strict';
const assert = require('node:assert/strict');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const { program, scenario, session } = JSON.parse(require('node:fs').readFileSync(process.argv[2], 'utf8'));

// The schemas state the width of unsigned integers as formats the validator
// does not know ("uint32", "uint64"); it says so once per schema. Those
// notes only would bury a real failure.
const warn = console.warn;
console.warn = (...args) => {
  if (!(typeof args[0] === 'string' && /^unknown format "uint(32|64)" ignored/.test(args[0]))) warn(...args);
};

// The SDK passes only a few variables to the child; the agent folders and the
// client name go explicitly.
function childEnv() {
  const env = {};
  for (const k of ['HOME', 'PATH', 'ORBEL_AGENT_RUNTIME_DIR', 'ORBEL_AGENT_DIR', 'ORBEL_MCP_CLIENT']) {
    if (process.env[k] !== undefined) env[k] = process.env[k];
  }
  return env;
}

async function expectRpcError(promise, code, message) {
  await assert.rejects(promise, (e) => {
    assert.equal(e.code, code, `code of ${e.message}`);
    assert.ok(e.message.includes(message), `${e.message} should hold ${message}`);
    return true;
  });
}

function envelopeOf(result) {
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

async function main() {
  const transport = new StdioClientTransport({ command: program, args: [], env: childEnv(), stderr: 'inherit' });
  let negotiated;
  transport.setProtocolVersion = (v) => { negotiated = v; };
  const client = new Client({ name: 'orbel sdk test', version: '1.0.0' });
  await client.connect(transport);

  assert.deepEqual(client.getServerVersion(), { name: 'orbel', version: '1.4.0' });
  assert.deepEqual(client.getServerCapabilities(), { prompts: {}, resources: {}, tools: {} });
  assert.equal(Buffer.byteLength(client.getInstructions(), 'utf8'), 626);
  assert.equal(negotiated, '2025-11-25');

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), [
    'orbel_capabilities', 'orbel_sessions', 'orbel_inspect', 'orbel_scope_create', 'orbel_query',
    'orbel_analysis_run', 'orbel_jobs', 'orbel_job_cancel', 'orbel_view_apply', 'orbel_view_frame',
    'orbel_view_preview', 'orbel_view_save', 'orbel_view_undo', 'orbel_artifact_read']);
  const readOnly = new Set(['orbel_capabilities', 'orbel_sessions', 'orbel_inspect', 'orbel_scope_create', 'orbel_query',
    'orbel_jobs', 'orbel_view_preview', 'orbel_artifact_read']);
  for (const t of tools) {
    assert.equal(t.annotations.title, t.title);
    assert.equal(t.annotations.readOnlyHint, readOnly.has(t.name), t.name);
    assert.equal(t.annotations.idempotentHint, !['orbel_scope_create', 'orbel_view_preview'].includes(t.name), t.name);
    assert.equal(t.annotations.destructiveHint, false);
    assert.equal(t.annotations.openWorldHint, false);
    assert.equal(typeof t.outputSchema, 'object');
  }

  // Every callTool below has its structuredContent checked by the SDK
  // against the tool's outputSchema.
  if (scenario === 'no-window') {
    const caps = await client.callTool({ name: 'orbel_capabilities', arguments: {} });
    assert.notEqual(caps.isError, true);
    const capsEnv = envelopeOf(caps);
    assert.equal(capsEnv.data.host_connected, false);
    assert.ok(JSON.stringify(capsEnv).includes('no Orbel window is reachable'));
    const sessions = await client.callTool({ name: 'orbel_sessions', arguments: {} });
    assert.equal(sessions.isError, true);
    assert.equal(envelopeOf(sessions).error.code, 'APP_NOT_RUNNING');
    const art = await client.readResource({ uri: 'orbel://artifacts/ses_0123abcd45678901_1/art_1' });
    const body = JSON.parse(art.contents[0].text);
    assert.equal(body.ok, false);
    assert.equal(body.error.code, 'APP_NOT_RUNNING');
  } else {
    const sessions = await client.callTool({ name: 'orbel_sessions', arguments: {} });
    assert.ok(envelopeOf(sessions).api_version);
    const art = await client.callTool({
      name: 'orbel_artifact_read', arguments: { session_id: session, artifact_id: 'art_1', representation: 'image' } });
    assert.notEqual(art.isError, true);
    assert.equal(art.content[1].type, 'image');
    assert.equal(art.content[1].mimeType, 'image/png');
    const state = await client.readResource({ uri: `orbel://sessions/${session}/state` });
    assert.equal(state.contents[0].mimeType, 'application/json');
    assert.equal(JSON.parse(state.contents[0].text).ok, true);
  }
  await expectRpcError(client.callTool({ name: 'orbel_nothing', arguments: {} }), -32602, 'unknown tool `orbel_nothing`');
  await expectRpcError(client.callTool({ name: 'Orbel_sessions', arguments: {} }), -32602, 'unknown tool `Orbel_sessions`');
  const refused = await client.callTool({
    name: 'orbel_query', arguments: { session_id: 'ses_0123abcd45678901_1', scope_id: 's', extra: 1 } });
  assert.equal(refused.isError, true);
  assert.equal(envelopeOf(refused).error.code, 'UNKNOWN_FIELD');
  assert.equal(envelopeOf(refused).request_id, 'adapter');

  const quick = await client.readResource({ uri: 'orbel://docs/quickstart' });
  assert.equal(quick.contents.length, 1);
  assert.equal(quick.contents[0].uri, 'orbel://docs/quickstart');
  assert.equal(quick.contents[0].mimeType, 'text/markdown');
  assert.equal(Buffer.byteLength(quick.contents[0].text, 'utf8'), 2526);
  for (const uri of ['orbel://docs/quickstart/', 'ORBEL://docs/quickstart', 'orbel://sessions/a', 'orbel://sessions/a/state/']) {
    await expectRpcError(client.readResource({ uri }), -32002, `no resource \`${uri}\``);
  }
  const { resources } = await client.listResources();
  assert.deepEqual(resources.map((r) => r.uri), ['orbel://docs/quickstart']);
  const { resourceTemplates } = await client.listResourceTemplates();
  assert.deepEqual(resourceTemplates.map((r) => r.name), ['session-state', 'artifact']);
  const { prompts } = await client.listPrompts();
  assert.deepEqual(prompts.map((p) => p.name), ['explore_graph', 'explain_selection']);

  const plain = (await client.getPrompt({ name: 'explore_graph' })).messages[0].content.text;
  assert.equal(Buffer.byteLength(plain, 'utf8'), 667);
  assert.equal((await client.getPrompt({ name: 'explore_graph', arguments: { goal: ' \t ' } })).messages[0].content.text, plain);
  const lf = (await client.getPrompt({ name: 'explore_graph', arguments: { goal: 'a\nb' } })).messages[0].content.text;
  assert.ok(lf.startsWith('Help me explore the graph open in Orbel \u2014 goal: a\nb.\n\n'));
  const explain = (await client.getPrompt({ name: 'explain_selection' })).messages[0];
  assert.equal(explain.role, 'user');
  assert.equal(Buffer.byteLength(explain.content.text, 'utf8'), 882);
  await expectRpcError(client.getPrompt({ name: 'nothing' }), -32602, 'no prompt `nothing`');

  await client.close();
  process.stdout.write('ok\n');
}

main().catch((e) => {
  process.stderr.write(`${e.stack || e}\n`);
  process.exit(1);
});
