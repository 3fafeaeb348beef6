// The protocol's own client, as an agent runs it, against the built server:
// connect (initialize), list the tool, call it against the fake service
// installed beside a copy of the server, and check every answer.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [server, service] = process.argv.slice(2);
if (!server || !service) {
  console.error("usage: client_test.mjs <tovanel-mcp> <fake service>");
  process.exit(2);
}

// Short on purpose: the socket path in the profile must fit 108 bytes.
const root = fs.mkdtempSync("/tmp/tvn-sdk-");
const bin = path.join(root, "bin");
const profile = path.join(root, "p");
fs.mkdirSync(bin);
fs.mkdirSync(profile);
fs.copyFileSync(server, path.join(bin, "tovanel-mcp"));
fs.copyFileSync(service, path.join(bin, "tovanel-service"));
fs.chmodSync(path.join(bin, "tovanel-mcp"), 0o755);
fs.chmodSync(path.join(bin, "tovanel-service"), 0o755);

function launches() {
  const file = path.join(profile, "fake-launches");
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean).map(Number) : [];
}

function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/\) Z /.test(stat);
  } catch {
    return false;
  }
}

let failed = false;
try {
  const transport = new StdioClientTransport({
    command: path.join(bin, "tovanel-mcp"),
    env: { ...process.env, TOVANEL_PROFILE: profile },
    stderr: "inherit",
  });
  const client = new Client({ name: "tovanel-sdk-test", version: "1.0.0" });
  await client.connect(transport);

  assert.deepEqual(client.getServerVersion(), { name: "tovanel", version: "0.1.0" });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });

  const { tools } = await client.listTools();
  assert.equal(tools.length, 1);
  assert.equal(tools[0].name, "tovanel");
  assert.ok(tools[0].description.startsWith("Operate Tovanel through its local runtime."));
  assert.deepEqual(tools[0].inputSchema.required, ["op"]);
  assert.deepEqual(Object.keys(tools[0].inputSchema.properties), [
    "op", "bundle", "build", "deployment", "label", "after", "enabled", "notes", "root",
    "session", "email", "write", "volume", "version",
  ]);

  const status = await client.callTool({ name: "tovanel", arguments: { op: "status" } });
  assert.ok(!status.isError, JSON.stringify(status));
  assert.deepEqual(status.content, [{ type: "text", text: '{"op":"status","received":15}' }]);
  assert.equal(launches().length, 1, "the first call starts the service");

  const unknown = await client.callTool({ name: "tovanel", arguments: { op: "nope" } });
  assert.equal(unknown.isError, true);
  assert.match(unknown.content[0].text, /^unknown variant `nope`, expected one of `local-protocol`/);

  await assert.rejects(client.callTool({ name: "other", arguments: {} }), (error) => {
    assert.equal(error.code, -32601);
    assert.match(error.message, /Method not found/);
    return true;
  });
  await assert.rejects(client.ping(), (error) => error.code === -32601);

  const again = await client.callTool({ name: "tovanel", arguments: { op: "sync" } });
  assert.deepEqual(again.content, [{ type: "text", text: '{"op":"sync","received":13}' }]);
  assert.equal(launches().length, 1, "later calls reuse the running service");

  await client.close();
  const [pid] = launches();
  assert.ok(running(pid), "the service outlives the server");
  console.log("mcp_sdk_client: ok");
} catch (error) {
  failed = true;
  console.error("mcp_sdk_client: FAILED");
  console.error(error);
} finally {
  for (const pid of launches()) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  fs.rmSync(root, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
