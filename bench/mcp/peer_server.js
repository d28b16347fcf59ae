// The peer of the orbel-mcp benchmark: an MCP server written with the SDK
// that answers from memory. Its one argument is a JSON file holding `tools`
// (the listing orbel-mcp gave) and `result` (a tools/call result), which it
// hands back unchanged for every request.
'use strict';
const fs = require('node:fs');
const { Server } = require('@modelcontextprotocol/sdk/server/index.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');
const { ListToolsRequestSchema, CallToolRequestSchema } = require('@modelcontextprotocol/sdk/types.js');

const stored = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const server = new Server({ name: 'peer', version: '1.0.0' }, { capabilities: { tools: {} } });
// The listing is parsed anew each time, as orbel-mcp rebuilds its schemas.
const toolsText = JSON.stringify({ tools: stored.tools });
server.setRequestHandler(ListToolsRequestSchema, async () => JSON.parse(toolsText));
server.setRequestHandler(CallToolRequestSchema, async () => stored.result);
server.connect(new StdioServerTransport());
