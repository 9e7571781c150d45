// Test harness for the end-to-end suite: starts kvar-devshard on a free
// loopback port, connects the official MCP client (stdio transport) to a
// kvar-mcp that it starts against that shard, and unwraps tool results.
// Every process it starts is stopped by the returned handles, and killed on
// exit of the test process should a test end without stopping it.
// The binaries come from KVAR_MCP_BINARY and KVAR_DEVSHARD_BINARY.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import http from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const MCP_BINARY = requiredEnv('KVAR_MCP_BINARY');
export const DEVSHARD_BINARY = requiredEnv('KVAR_DEVSHARD_BINARY');

// How long one tool call may take; a shard start waits inside the shard.
export const CALL_TIMEOUT_MS = 15000;
// The text of every refusal in read-only mode.
export const READ_ONLY_MESSAGE =
  'kvar-mcp is read-only; restart it without --read-only for this action';

// The catalogue, in the order tools/list gives it.
export const ALL_TOOLS = [
  'kvar_health', 'kvar_players', 'kvar_vehicles', 'kvar_join_policy', 'kvar_net_guard',
  'kvar_tunnel_probe', 'kvar_audit_tail', 'kvar_kick', 'kvar_ban', 'kvar_allow', 'kvar_block',
  'kvar_maintenance', 'kvar_server_status', 'kvar_player_detail', 'kvar_grant',
  'kvar_world_time', 'kvar_world_weather', 'kvar_resources', 'kvar_resource',
  'kvar_vehicle_remove', 'kvar_server_restart', 'kvar_server_stop', 'kvar_server_start',
  'kvar_characters', 'kvar_vehicle_spawn', 'kvar_economy_transfer',
];
export const READ_TOOLS = [
  'kvar_health', 'kvar_players', 'kvar_vehicles', 'kvar_join_policy', 'kvar_net_guard',
  'kvar_tunnel_probe', 'kvar_audit_tail', 'kvar_server_status', 'kvar_player_detail',
  'kvar_resources', 'kvar_characters',
];
export const MUTATING_TOOLS = ALL_TOOLS.filter((name) => !READ_TOOLS.includes(name));

// Processes still running, killed if the test process exits without
// stopping them (a failed before hook, an uncaught error).
const live = new Set();
process.on('exit', () => {
  for (const child of live) {
    try {
      child.kill('SIGKILL');
    } catch {
      // already gone
    }
  }
});

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must name the binary (tests/e2e/run.sh sets it)`);
  return value;
}

// A fresh random admin token.
export function newToken() {
  return randomBytes(24).toString('hex');
}

// Resolves when `child` has exited, or after `ms` with null.
function exited(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal });
    });
  });
}

// The world's seed unless a test names one; KVAR_E2E_SEED picks another.
const DEFAULT_SEED = Number(process.env.KVAR_E2E_SEED ?? 20240501);

// Starts kvar-devshard on 127.0.0.1 with a port of its choice. Resolves to
// a handle with the port, the request log (one entry per request line on
// stderr) and stop(), which ends it with SIGTERM and resolves to its exit.
export async function startDevshard({
  token,
  chunked = false,
  seed = DEFAULT_SEED,
  players = 10,
  startDelayMs = 200,
} = {}) {
  const args = ['--listen', '127.0.0.1:0', '--seed', String(seed), '--players', String(players),
    '--start-delay-ms', String(startDelayMs)];
  if (chunked) args.push('--chunked');
  const child = spawn(DEVSHARD_BINARY, args, {
    env: { PATH: process.env.PATH ?? '', TORVASHEN_SERVER_TOKEN: token },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  live.add(child);
  child.once('exit', () => live.delete(child));

  const log = [];
  let stderrTail = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    const lines = (stderrTail + text).split('\n');
    stderrTail = lines.pop();
    for (const line of lines) {
      const m = /^kvar-devshard: (\S+) (\S+) (\d+) /.exec(line);
      if (m) log.push({ method: m[1], target: m[2], status: Number(m[3]) });
    }
  });

  const port = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('kvar-devshard did not report its port')), 10000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      out += text;
      const m = /^listening on 127\.0\.0\.1:(\d+)$/m.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`kvar-devshard exited (${code ?? signal}) before listening`));
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  }).catch((error) => {
    child.kill('SIGKILL');
    throw error;
  });

  return {
    port,
    url: `http://127.0.0.1:${port}`,
    log,
    // Waits until the log holds an entry for `target` beyond the first
    // `from` entries; resolves to its index.
    async waitForLog(target, from = 0, ms = 5000) {
      const deadline = Date.now() + ms;
      for (;;) {
        const i = log.findIndex((e, k) => k >= from && e.target === target);
        if (i >= 0) return i;
        if (Date.now() > deadline) throw new Error(`kvar-devshard never logged ${target}`);
        await sleep(10);
      }
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const status = await exited(child, 5000);
      if (status) return status;
      child.kill('SIGKILL');
      await exited(child, 5000);
      return { code: null, signal: 'SIGKILL (did not stop on SIGTERM)' };
    },
  };
}

// Connects the MCP client to a kvar-mcp started against `shard` with
// `token`. Resolves to a session: the client, the names of the tools
// called through call(), kvar-mcp's standard error so far, and close().
export async function connect(shard, { token, readOnly = false, env = {} } = {}) {
  const args = ['--admin-url', shard.url];
  if (readOnly) args.push('--read-only');
  const transport = new StdioClientTransport({
    command: MCP_BINARY,
    args,
    env: { ...env, TORVASHEN_SERVER_TOKEN: token },
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.setEncoding('utf8');
  transport.stderr.on('data', (text) => {
    stderr += text;
  });
  const client = new Client({ name: 'kvar-mcp-e2e', version: '1.0.0' });
  try {
    await client.connect(transport, { timeout: 10000 });
  } catch (error) {
    await transport.close().catch(() => {});
    throw new Error(`cannot connect to kvar-mcp: ${error.message}\n${stderr}`.trim());
  }
  // Until the transport reports the process closed, the exit hook may kill it.
  const pid = transport.pid;
  const guard = { kill: () => process.kill(pid, 'SIGKILL') };
  live.add(guard);
  client.onclose = () => live.delete(guard);
  const called = new Set();
  return {
    client,
    called,
    stderr: () => stderr,
    // Calls one tool; the SDK checks the result against its schema.
    async call(name, args = {}) {
      called.add(name);
      return client.callTool({ name, arguments: args }, undefined, { timeout: CALL_TIMEOUT_MS });
    },
    // Calls one tool that must succeed; returns its value.
    async value(name, args = {}) {
      return success(await this.call(name, args), name);
    },
    // Calls one tool that must fail; returns its message.
    async failure(name, args = {}) {
      return failureText(await this.call(name, args), name);
    },
    // Ends the session: closes kvar-mcp's input, and the transport
    // escalates to SIGTERM and SIGKILL if it does not exit.
    async close() {
      await client.close();
    },
  };
}

// The value of a successful tool result: its one text content parsed as
// JSON, which must equal "structuredContent" when the value is an object.
export function success(result, name = 'tool') {
  const text = result.content?.[0]?.text;
  assert.equal(result.isError, false, `${name} failed: ${text}`);
  assert.equal(result.content.length, 1, `${name}: one content element`);
  assert.equal(result.content[0].type, 'text');
  const value = JSON.parse(text);
  if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
    assert.deepEqual(result.structuredContent, value, `${name}: structuredContent equals the text`);
  } else {
    assert.equal(result.structuredContent, undefined, `${name}: no structuredContent for a non-object`);
  }
  return value;
}

// The message of a failed tool result, which carries no structured content.
export function failureText(result, name = 'tool') {
  const text = result.content?.[0]?.text;
  assert.equal(result.isError, true, `${name} should have failed but returned ${text}`);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.equal(result.structuredContent, undefined, `${name}: a failure has no structuredContent`);
  assert.equal(typeof text, 'string');
  return text;
}

// GET `path` from the shard directly with `token`; resolves to the status,
// the header fields and the raw body text.
export function rawGet(shard, path, token) {
  return new Promise((resolve, reject) => {
    const request = http.get(
      { host: '127.0.0.1', port: shard.port, path, headers: { Authorization: `Bearer ${token}` },
        timeout: 5000 },
      (response) => {
        let body = '';
        response.setEncoding('utf8');
        response.on('data', (text) => { body += text; });
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
      },
    );
    request.on('timeout', () => request.destroy(new Error(`GET ${path} timed out`)));
    request.on('error', reject);
  });
}

// Members that follow the clock (ticks, uptimes, timestamps, waits).
const CLOCK_MEMBERS = new Set(
  ['tick', 'uptime_s', 'latency_ms', 'waited_ms', 'time', 'last_seen', 'last_saved', 'saved_at']);

// A deep copy of `value` without the members that follow the clock, so two
// answers about the same world compare equal.
export function withoutClocks(value) {
  if (Array.isArray(value)) return value.map(withoutClocks);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.entries(value)
    .filter(([key]) => !CLOCK_MEMBERS.has(key))
    .map(([key, member]) => [key, withoutClocks(member)]));
}

// What the read tools show of the world, for comparing before and after.
export async function snapshot(session) {
  const read = async (name, args) => withoutClocks(await session.value(name, args));
  return {
    players: await read('kvar_players'),
    vehicles: await read('kvar_vehicles'),
    joins: await read('kvar_join_policy'),
    resources: await read('kvar_resources'),
    status: await read('kvar_server_status'),
    characters: await read('kvar_characters'),
    audit: await read('kvar_audit_tail', { lines: 200 }),
  };
}

// One valid call of every tool, in catalogue order, with the admin path
// each one requests first. `kick`, `ban`, `player` and `other` are four
// online player ids, `vehicle` an existing vehicle id, `resource` a running
// resource.
export function everyToolCall({ kick, ban, player, other, vehicle, resource }) {
  return [
    { name: 'kvar_health', args: {}, path: '/v1/health' },
    { name: 'kvar_players', args: {}, path: '/v1/players' },
    { name: 'kvar_vehicles', args: {}, path: '/v1/vehicles' },
    { name: 'kvar_join_policy', args: {}, path: '/v1/joins' },
    { name: 'kvar_net_guard', args: {}, path: '/v1/health' },
    { name: 'kvar_tunnel_probe', args: {}, path: '/v1/health' },
    { name: 'kvar_audit_tail', args: { lines: 5 }, path: '/v1/audit?lines=5' },
    { name: 'kvar_kick', args: { id: kick, reason: 'e2e kick' }, path: `/v1/players/${kick}/kick` },
    { name: 'kvar_ban', args: { id: ban, reason: 'e2e ban' }, path: `/v1/players/${ban}/ban` },
    { name: 'kvar_allow', args: { name: 'Moderator_Ivo' }, path: '/v1/joins/allow' },
    { name: 'kvar_block', args: { name: 'griefer_99', reason: 'e2e block' }, path: '/v1/joins/block' },
    { name: 'kvar_maintenance', args: { enabled: true }, path: '/v1/joins/allowlist-mode' },
    { name: 'kvar_server_status', args: {}, path: '/v1/status' },
    { name: 'kvar_player_detail', args: { id: player }, path: '/v1/players' },
    { name: 'kvar_grant', args: { id: player, amount: 100 }, path: `/v1/players/${player}/grant` },
    { name: 'kvar_world_time', args: { hour: 3, minute: 15 }, path: '/v1/world/time' },
    { name: 'kvar_world_weather', args: { index: 7 }, path: '/v1/world/weather' },
    { name: 'kvar_resources', args: {}, path: '/v1/resources' },
    { name: 'kvar_resource', args: { name: resource, action: 'stop' },
      path: `/v1/resources/${resource}/stop` },
    { name: 'kvar_vehicle_remove', args: { id: vehicle }, path: `/v1/vehicles/${vehicle}/remove` },
    { name: 'kvar_server_restart', args: {}, path: '/v1/server/restart' },
    { name: 'kvar_server_stop', args: {}, path: '/v1/server/stop' },
    { name: 'kvar_server_start', args: {}, path: '/v1/server/start' },
    { name: 'kvar_characters', args: {}, path: '/v1/characters' },
    { name: 'kvar_vehicle_spawn', args: { model: '6B13B6B43F959856', x: 1, y: 2, z: 3 },
      path: '/v1/vehicles/spawn' },
    { name: 'kvar_economy_transfer', args: { from: player, to: other, amount: 10 },
      path: '/v1/economy/transfer' },
  ];
}

// Ids and names in the current world for everyToolCall.
export async function pickCast(session) {
  const { players } = await session.value('kvar_players');
  const { vehicles } = await session.value('kvar_vehicles');
  const { running } = await session.value('kvar_resources');
  const ids = players.filter((p) => !p.admin).map((p) => p.id);
  assert.ok(ids.length >= 4 && vehicles.length > 0 && running.length > 0, 'a populated world');
  const [kick, ban, player, other] = ids;
  return { kick, ban, player, other, vehicle: vehicles[0].id, resource: running[0] };
}
