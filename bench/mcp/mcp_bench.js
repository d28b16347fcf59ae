// Times the MCP SDK client against orbel-mcp (each tools/call makes a socket
// exchange with the window the driver runs) and against an SDK server in node
// answering the same result from memory (the peer), in one run: tools/call
// at 1 and 16 calls in flight, and tools/list. Arguments: orbel-mcp, the
// number of calls per row, a scratch folder. Prints one Markdown table.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const [program, callsText, scratch] = process.argv.slice(2);
const calls = Number(callsText);
const env = {};
for (const k of ['HOME', 'PATH', 'NODE_PATH', 'ORBEL_AGENT_RUNTIME_DIR', 'ORBEL_AGENT_DIR']) if (process.env[k]) env[k] = process.env[k];
// The schemas' uint32/uint64 formats are unknown to the validator; its notes are noise here.
const warn = console.warn;
console.warn = (...a) => { if (!(typeof a[0] === 'string' && a[0].startsWith('unknown format'))) warn(...a); };

async function connect(command, args) {
  const client = new Client({ name: 'bench', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command, args, env, stderr: 'inherit' }));
  return client;
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// Median per-call latency in microseconds with `inFlight` calls at a time.
async function timeCalls(fn, inFlight) {
  const lat = [];
  for (let done = 0; done < calls; done += inFlight) {
    await Promise.all(Array.from({ length: inFlight }, async () => {
      const t = process.hrtime.bigint();
      await fn();
      lat.push(Number(process.hrtime.bigint() - t) / 1000);
    }));
  }
  return median(lat);
}

async function main() {
  const orbel = await connect(program, []);
  const { tools } = await orbel.listTools();
  const call = { name: 'orbel_sessions', arguments: {} };
  const result = await orbel.callTool(call);
  const stored = path.join(scratch, 'peer.json');
  fs.writeFileSync(stored, JSON.stringify({ tools, result }));
  const peer = await connect(process.execPath, [path.join(__dirname, 'peer_server.js'), stored]);
  await peer.listTools();

  const rows = [];
  for (const [name, fn, inFlight] of [
    ['tools/call, 1 in flight', (c) => c.callTool(call), 1],
    ['tools/call, 16 in flight', (c) => c.callTool(call), 16],
    ['tools/list', (c) => c.listTools(), 1],
  ]) {
    // Alternate the two servers so that drift on the machine hits both.
    const a = await timeCalls(() => fn(orbel), inFlight);
    const b = await timeCalls(() => fn(peer), inFlight);
    rows.push(`| ${name} | ${a.toFixed(0)} | ${b.toFixed(0)} | ${(a / b).toFixed(2)} |`);
  }
  console.log(`calls per row: ${calls}`);
  console.log('| request | orbel-mcp p50 µs | node SDK server p50 µs | orbel-mcp/peer |');
  console.log('|---|---|---|---|');
  for (const r of rows) console.log(r);
  console.log('aims: tools/call ratio <= 1.5 at both counts; tools/list ratio <= 1.2');
  await orbel.close();
  await peer.close();
}

main().catch((e) => { process.stderr.write(`${e.stack || e}\n`); process.exit(1); });
