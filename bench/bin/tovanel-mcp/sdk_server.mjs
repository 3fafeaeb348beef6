// The comparison server for the benchmark: the protocol's TypeScript SDK
// offering the same tool descriptor over standard input and output, and
// answering every call at once without a service.
// Usage: node sdk_server.mjs <descriptor.json>
import fs from "node:fs";

import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { CallToolRequestSchema, ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

const descriptor = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const server = new Server({ name: "tovanel", version: "0.1.0" }, { capabilities: { tools: {} } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools: [descriptor] }));
server.setRequestHandler(CallToolRequestSchema, async (request) => ({
  content: [{ type: "text", text: JSON.stringify(request.params.arguments ?? null) }],
}));
// Pipelined replies queue up on standard output; each waits for "drain".
process.stdout.setMaxListeners(0);
await server.connect(new StdioServerTransport());
