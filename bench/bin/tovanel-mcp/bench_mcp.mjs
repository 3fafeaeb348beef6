// Throughput, start-up time and memory of tovanel-mcp against an equivalent
// server built with the protocol's TypeScript SDK, driven the same way: N
// pipelined "tools/list" requests, then N pipelined "tools/call" {"op":
// "status"} requests (ours against the fake service, the SDK's answered in
// process), over standard input and output.
//
// Per server it prints requests per second, the server's own CPU time (user
// + system, from /proc) per request, the time from spawn to the initialize
// reply (median of several starts) and peak resident memory (VmHWM), then
// the ratios and whether the targets hold: at most 1/20 of the SDK server's
// CPU time per request, at most 1/10 of its peak memory, start-up under 5 ms.
//
// Usage: node bench_mcp.mjs <tovanel-mcp> <fake service> [N]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const [ourServer, fakeService, countText] = process.argv.slice(2);
if (!ourServer || !fakeService) {
  console.error("usage: bench_mcp.mjs <tovanel-mcp> <fake service> [N]");
  process.exit(2);
}
const N = Number(countText ?? 10000);
const STARTS = 15;
const here = path.dirname(fileURLToPath(import.meta.url));

const root = fs.mkdtempSync("/tmp/tvn-bench-");
const bin = path.join(root, "bin");
const profile = path.join(root, "p");
fs.mkdirSync(bin);
fs.mkdirSync(profile);
for (const [from, name] of [[ourServer, "tovanel-mcp"], [fakeService, "tovanel-service"]]) {
  fs.copyFileSync(from, path.join(bin, name));
  fs.chmodSync(path.join(bin, name), 0o755);
}
const env = { ...process.env, TOVANEL_PROFILE: profile, FAKE_SERVICE_LIFETIME_S: "3600" };
delete env.TOVANEL_TRACE_DIR;

const initialize = JSON.stringify({
  jsonrpc: "2.0", id: 0, method: "initialize",
  params: { protocolVersion: "2024-11-05", capabilities: {}, clientInfo: { name: "bench", version: "1" } },
}) + "\n";
const initialized = JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }) + "\n";

// A server process with a line reader on its output.
class Peer {
  constructor(command, args) {
    this.child = spawn(command, args, { env, stdio: ["pipe", "pipe", "inherit"] });
    this.buffered = "";
    this.lines = 0;
    this.waiters = [];
    this.child.stdin.setMaxListeners(0);
    this.child.stdout.setEncoding("utf8");
    this.child.stdout.on("data", (chunk) => {
      this.buffered += chunk;
      let at;
      while ((at = this.buffered.indexOf("\n")) >= 0) {
        this.last = this.buffered.slice(0, at);
        this.buffered = this.buffered.slice(at + 1);
        this.lines += 1;
      }
      this.waiters = this.waiters.filter(([count, resolve]) => (this.lines >= count ? (resolve(), false) : true));
    });
  }
  // Resolves once `count` lines have arrived in total.
  until(count) {
    return new Promise((resolve) => (this.lines >= count ? resolve() : this.waiters.push([count, resolve])));
  }
  // User + system CPU time of the process (all its threads) so far. The
  // scheduler's nanosecond count is used rather than the 10 ms clock ticks
  // of /proc/<pid>/stat, which a fast server stays under.
  cpuSeconds() {
    let total = 0;
    for (const task of fs.readdirSync(`/proc/${this.child.pid}/task`)) {
      const text = fs.readFileSync(`/proc/${this.child.pid}/task/${task}/schedstat`, "utf8");
      total += Number(text.split(" ")[0]);
    }
    return total / 1e9;
  }
  peakKiB() {
    const status = fs.readFileSync(`/proc/${this.child.pid}/status`, "utf8");
    return Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
  }
  async close() {
    const exited = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.stdin.end();
    await exited;
  }
}

async function startup(command, args) {
  const times = [];
  for (let i = 0; i < STARTS; i++) {
    const start = process.hrtime.bigint();
    const peer = new Peer(command, args);
    peer.child.stdin.write(initialize);
    await peer.until(1);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    await peer.close();
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// N pipelined requests of one kind; the server's CPU time and the wall time.
async function run(peer, makeLine) {
  const first = peer.lines;
  let text = "";
  for (let i = 0; i < N; i++) text += makeLine(i + 1000000);
  const cpu = peer.cpuSeconds();
  const start = process.hrtime.bigint();
  peer.child.stdin.write(text);
  await peer.until(first + N);
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  return { perSecond: N / wall, cpuPerRequest: (peer.cpuSeconds() - cpu) / N };
}

const list = (id) => JSON.stringify({ jsonrpc: "2.0", id, method: "tools/list", params: {} }) + "\n";
const call = (id) => JSON.stringify({
  jsonrpc: "2.0", id, method: "tools/call", params: { name: "tovanel", arguments: { op: "status" } },
}) + "\n";

async function measure(name, command, args) {
  const startMs = await startup(command, args);
  const peer = new Peer(command, args);
  peer.child.stdin.write(initialize + initialized);
  await peer.until(1);
  // One call first: ours starts the service on it, which is not what is measured.
  peer.child.stdin.write(call(1));
  await peer.until(2);
  if (!peer.last.includes('"content"') || peer.last.includes('"isError"')) {
    throw new Error(`${name}: the warm-up call failed: ${peer.last}`);
  }
  const listed = await run(peer, list);
  const called = await run(peer, call);
  const peak = peer.peakKiB();
  await peer.close();
  return { name, startMs, listed, called, peak };
}

function report(r) {
  const us = (s) => (s * 1e6).toFixed(1);
  console.log(`${r.name}:`);
  console.log(`  tools/list  ${r.listed.perSecond.toFixed(0).padStart(8)} req/s  cpu ${us(r.listed.cpuPerRequest)} us/req`);
  console.log(`  tools/call  ${r.called.perSecond.toFixed(0).padStart(8)} req/s  cpu ${us(r.called.cpuPerRequest)} us/req`);
  console.log(`  start-up to initialize reply ${r.startMs.toFixed(2)} ms (median of ${STARTS})`);
  console.log(`  peak resident memory ${(r.peak / 1024).toFixed(1)} MiB`);
}

try {
  // The SDK server offers our descriptor, taken from our own tools/list.
  const probe = new Peer(path.join(bin, "tovanel-mcp"), []);
  probe.child.stdin.write(list(1));
  await probe.until(1);
  const descriptor = path.join(root, "descriptor.json");
  fs.writeFileSync(descriptor, JSON.stringify(JSON.parse(probe.last).result.tools[0]));
  await probe.close();

  console.log(`N = ${N} per request kind, ${os.cpus().length} CPUs, load ${os.loadavg()[0].toFixed(2)}, node ${process.version}`);
  // What any program costs to start from here: cat answers the first line.
  const floorMs = await startup("/bin/cat", []);
  console.log(`spawn floor (cat echoing the first line): ${floorMs.toFixed(2)} ms`);
  const ours = await measure("tovanel-mcp", path.join(bin, "tovanel-mcp"), []);
  const sdk = await measure("SDK server", process.execPath, [path.join(here, "sdk_server.mjs"), descriptor]);
  report(ours);
  report(sdk);

  const ratio = (a, b) => (b === 0 ? Infinity : a / b);
  const cpuList = ratio(ours.listed.cpuPerRequest, sdk.listed.cpuPerRequest);
  const cpuCall = ratio(ours.called.cpuPerRequest, sdk.called.cpuPerRequest);
  const memory = ratio(ours.peak, sdk.peak);
  console.log("ratios (tovanel-mcp / SDK server):");
  console.log(`  tools/list throughput x${ratio(ours.listed.perSecond, sdk.listed.perSecond).toFixed(1)}, cpu per request ${cpuList.toFixed(3)} (target <= 0.05: ${cpuList <= 0.05 ? "met" : "MISSED"})`);
  console.log(`  tools/call throughput x${ratio(ours.called.perSecond, sdk.called.perSecond).toFixed(1)}, cpu per request ${cpuCall.toFixed(3)} (target <= 0.05: ${cpuCall <= 0.05 ? "met" : "MISSED"})`);
  console.log(`  peak memory ${memory.toFixed(3)} (target <= 0.1: ${memory <= 0.1 ? "met" : "MISSED"})`);
  console.log(`  start-up ${ours.startMs.toFixed(2)} ms vs ${sdk.startMs.toFixed(2)} ms (target < 5 ms: ${ours.startMs < 5 ? "met" : "MISSED"})`);
} finally {
  const launches = path.join(profile, "fake-launches");
  if (fs.existsSync(launches)) {
    for (const pid of fs.readFileSync(launches, "utf8").split("\n").filter(Boolean)) {
      try { process.kill(Number(pid), "SIGKILL"); } catch {}
    }
  }
  fs.rmSync(root, { recursive: true, force: true });
}
