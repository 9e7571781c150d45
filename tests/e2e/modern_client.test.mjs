// The v2 MCP client against kvar-mcp and kvar-devshard in its three
// version-negotiation modes: pinned to 2026-07-28 and auto stay in the
// modern era (auto probing in place starts kvar-mcp once), legacy
// negotiates 2024-11-05 through the handshake; full and read-only. A
// recorded modern session, client traffic and hand-written bad requests
// alike, is validated reply by reply against the revision's JSON Schema.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';

import {
  ALL_TOOLS, MCP_BINARY, MUTATING_TOOLS, READ_ONLY_MESSAGE, READ_TOOLS, connect, everyToolCall,
  newToken, pickCast, startDevshard,
} from './harness.mjs';
import { MODERN_VERSION, connectV2, replyType, schemaValidator } from './modern_harness.mjs';

// serverInfo reports the version that --version prints.
const SERVER_VERSION = execFileSync(MCP_BINARY, ['--version']).toString().trim().replace(/^kvar-mcp /, '');

const PIN = { pin: MODERN_VERSION };

// The tools a client should ask the operator about: they can undo or
// remove something on the shard or of its players.
const DESTRUCTIVE_TOOLS = [
  'kvar_kick', 'kvar_ban', 'kvar_block', 'kvar_grant', 'kvar_resource', 'kvar_vehicle_remove',
  'kvar_server_restart', 'kvar_server_stop', 'kvar_economy_transfer',
];
// Mutating tools whose repetition with the same arguments changes nothing more.
const IDEMPOTENT_MUTATIONS = [
  'kvar_allow', 'kvar_block', 'kvar_maintenance', 'kvar_world_time', 'kvar_world_weather',
  'kvar_server_start',
];

// Every tool called once, in catalogue order; maintenance is switched off
// rather than on, so that the players a restart disconnects rejoin and the
// money transfer at the end finds them online.
async function everyToolOnce(session) {
  return everyToolCall(await pickCast(session)).map((call) =>
    (call.name === 'kvar_maintenance' ? { ...call, args: { enabled: false } } : call));
}

function checkModernDefinitions(tools, names) {
  assert.deepEqual(tools.map((t) => t.name), names);
  for (const tool of tools) {
    assert.equal(typeof tool.title, 'string', tool.name);
    assert.ok(tool.title.length > 0, tool.name);
    const reads = READ_TOOLS.includes(tool.name);
    assert.deepEqual(tool.annotations, {
      readOnlyHint: reads,
      destructiveHint: DESTRUCTIVE_TOOLS.includes(tool.name),
      idempotentHint: reads || IDEMPOTENT_MUTATIONS.includes(tool.name),
      openWorldHint: false,
    }, tool.name);
  }
}

describe('v2 client pinned to 2026-07-28', { concurrency: 1, timeout: 120000 }, () => {
  const token = newToken();
  let shard;
  let modern;
  let legacy;

  before(async () => {
    shard = await startDevshard({ token });
    modern = await connectV2(shard, { token, mode: PIN });
    legacy = await connect(shard, { token });
  });

  after(async () => {
    try {
      await Promise.all([modern, legacy].filter(Boolean).map((s) => s.close()));
    } finally {
      if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
    }
  });

  it('learns the revision, identity and instructions from server/discover', async () => {
    assert.equal(modern.client.getNegotiatedProtocolVersion(), MODERN_VERSION);
    assert.equal(modern.client.getProtocolEra(), 'modern');
    assert.deepEqual(modern.client.getServerVersion(), { name: 'kvar-mcp', version: SERVER_VERSION });
    assert.equal(modern.client.getInstructions(), legacy.client.getInstructions());
    assert.deepEqual(modern.client.getServerCapabilities(), { tools: {} });
  });

  it('lists 26 tools with titles and annotations, each otherwise the legacy definition', async () => {
    const { tools } = await modern.client.listTools();
    checkModernDefinitions(tools, ALL_TOOLS);
    // The handshake era that offers the same arguments (the list tools'
    // record selection) has the same definitions.
    const paging = await connect(shard, { token, env: { KVAR_LIST_PAGING: 'true' } });
    const { tools: old } = await paging.client.listTools().finally(() => paging.close());
    for (const [i, tool] of tools.entries()) {
      const { title, annotations, ...rest } = tool;
      assert.deepEqual(rest, old[i], tool.name);
      assert.equal(old[i].title, undefined);
      assert.equal(old[i].annotations, undefined);
    }
  });

  it('runs every tool, structuredContent being the value itself', async () => {
    for (const call of await everyToolOnce(modern)) {
      const mark = shard.log.length;
      await modern.value(call.name, call.args);
      assert.ok(shard.log.slice(mark).some((e) => e.target === call.path), call.name);
    }
  });

  it('reports an unknown tool as a protocol error, other failures as tool results', async () => {
    await assert.rejects(modern.call('kvar_no_such_tool'),
      (error) => error.code === -32602 && error.message.includes('Unknown tool: kvar_no_such_tool'));
    assert.match(await legacy.failure('kvar_no_such_tool'), /^unknown tool: kvar_no_such_tool$/);
    for (const [name, args] of [['kvar_kick', { id: 0 }], ['kvar_grant', { id: 3, amount: 0 }],
      ['kvar_player_detail', { id: 987654 }], ['kvar_world_time', { hour: 24 }]]) {
      assert.equal(await modern.failure(name, args), await legacy.failure(name, args), name);
    }
  });
});

describe('v2 client pinned to 2026-07-28, kvar-mcp --read-only', { concurrency: 1, timeout: 60000 }, () => {
  const token = newToken();
  let shard;
  let ro;

  before(async () => {
    shard = await startDevshard({ token });
    ro = await connectV2(shard, { token, mode: PIN, readOnly: true });
  });

  after(async () => {
    try {
      if (ro) await ro.close();
    } finally {
      if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
    }
  });

  it('lists the 11 read tools, all marked read-only', async () => {
    const { tools } = await ro.client.listTools();
    checkModernDefinitions(tools, READ_TOOLS);
  });

  it('refuses every mutating tool as a tool result and sends nothing to the shard', async () => {
    const calls = everyToolCall(await pickCast(ro));
    const mark = shard.log.length;
    for (const call of calls.filter((c) => MUTATING_TOOLS.includes(c.name))) {
      assert.equal(await ro.failure(call.name, call.args), READ_ONLY_MESSAGE, call.name);
    }
    await ro.value('kvar_health');
    const fence = await shard.waitForLog('/v1/health', mark);
    assert.deepEqual(shard.log.slice(mark, fence + 1).map((e) => e.target), ['/v1/health']);
  });
});

describe('v2 client in auto and legacy mode', { concurrency: 1, timeout: 60000 }, () => {
  const token = newToken();
  let shard;

  before(async () => {
    shard = await startDevshard({ token });
  });

  after(async () => {
    if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
  });

  it('auto, probing in place, stays modern on the one kvar-mcp it started', async () => {
    const session = await connectV2(shard, { token, mode: 'auto', recording: true });
    try {
      assert.equal(session.client.getProtocolEra(), 'modern');
      assert.equal(session.client.getNegotiatedProtocolVersion(), MODERN_VERSION);
      const pid = session.transport.pid;
      assert.ok((await session.value('kvar_health')).ok);
      checkModernDefinitions((await session.client.listTools()).tools, ALL_TOOLS);
      assert.equal(session.transport.starts, 1);
      assert.equal(session.transport.pid, pid);
      assert.deepEqual(session.transport.sent.map((m) => m.method).slice(0, 1), ['server/discover']);
      assert.ok(!session.transport.sent.some((m) => m.method === 'initialize'));
    } finally {
      await session.close();
    }
  });

  it('auto over the SDK\'s own transport ends modern too', async () => {
    const session = await connectV2(shard, { token, mode: 'auto' });
    try {
      assert.equal(session.client.getProtocolEra(), 'modern');
      assert.equal((await session.client.listTools()).tools.length, 26);
    } finally {
      await session.close();
    }
  });

  it('legacy negotiates 2024-11-05 and sees today\'s definitions', async () => {
    for (const readOnly of [false, true]) {
      const session = await connectV2(shard, { token, mode: 'legacy', readOnly, recording: true });
      try {
        assert.equal(session.client.getProtocolEra(), 'legacy');
        assert.equal(session.client.getNegotiatedProtocolVersion(), '2024-11-05');
        assert.equal(session.transport.sent[0].method, 'initialize');
        const { tools } = await session.client.listTools();
        assert.deepEqual(tools.map((t) => t.name), readOnly ? READ_TOOLS : ALL_TOOLS);
        for (const tool of tools) {
          assert.equal(tool.title, undefined);
          assert.equal(tool.annotations, undefined);
        }
        assert.ok((await session.value('kvar_health')).ok);
        assert.match(await session.failure('kvar_no_such_tool'), /^unknown tool: /);
        if (readOnly) assert.equal(await session.failure('kvar_kick', { id: 1 }), READ_ONLY_MESSAGE);
      } finally {
        await session.close();
      }
    }
  });
});

// Lines written straight to kvar-mcp: resolves to the replies, one per line
// written with an id, in order.
async function rawSession(args, lines, env) {
  const child = spawn(MCP_BINARY, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const replies = [];
  const done = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('kvar-mcp did not end after its input closed'));
    }, 20000);
    createInterface({ input: child.stdout }).on('line', (line) => replies.push(JSON.parse(line)));
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
  child.stdin.end(lines.map((l) => `${JSON.stringify(l)}\n`).join(''));
  assert.equal(await done, 0);
  return replies;
}

describe('a recorded modern session against the 2026-07-28 schema', { concurrency: 1, timeout: 60000 }, () => {
  const token = newToken();
  const validate = schemaValidator();
  let shard;

  before(async () => {
    shard = await startDevshard({ token });
  });

  after(async () => {
    if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
  });

  function checkAll(sent, received) {
    const methods = new Map(sent.filter((m) => m.id !== undefined).map((m) => [m.id, m.method]));
    assert.ok(received.length >= methods.size);
    for (const reply of received) {
      const method = methods.get(reply.id);
      const type = replyType(method, reply);
      assert.ok(type, `a reply to ${method}`);
      assert.deepEqual(validate(type, reply), [], `${type}: ${JSON.stringify(reply).slice(0, 300)}`);
      assert.deepEqual(validate('JSONRPCMessage', reply), [], method);
      if (!reply.error) {
        assert.equal(reply.result.resultType, 'complete');
        assert.deepEqual(reply.result._meta['io.modelcontextprotocol/serverInfo'],
          { name: 'kvar-mcp', version: SERVER_VERSION });
      }
    }
  }

  it('every reply the v2 client received conforms', async () => {
    for (const readOnly of [false, true]) {
      const world = await startDevshard({ token });
      const session = await connectV2(world, { token, mode: PIN, readOnly, recording: true });
      try {
        await session.client.listTools();
        for (const call of await everyToolOnce(session)) {
          const result = await session.call(call.name, call.args);
          assert.equal(result.isError, readOnly && MUTATING_TOOLS.includes(call.name), call.name);
        }
        await assert.rejects(session.call('kvar_no_such_tool'));
      } finally {
        await session.close();
        assert.deepEqual(await world.stop(), { code: 0, signal: null });
      }
      const { sent, received } = session.transport;
      assert.ok(sent.some((m) => m.method === 'server/discover'));
      for (const message of sent.filter((m) => m.id !== undefined)) {
        assert.deepEqual(validate('JSONRPCRequest', message), [], message.method);
      }
      checkAll(sent, received);
    }
  });

  it('replies to bad and removed requests are schema errors, and the loop goes on', async () => {
    const meta = {
      'io.modelcontextprotocol/protocolVersion': MODERN_VERSION,
      'io.modelcontextprotocol/clientCapabilities': {},
      'io.modelcontextprotocol/clientInfo': { name: 'raw', version: '1' },
    };
    const request = (id, method, params = {}) =>
      ({ jsonrpc: '2.0', id, method, params: { _meta: meta, ...params } });
    const lines = [
      request(1, 'server/discover'),
      { ...request(2, 'tools/list'), params: { _meta: { ...meta, 'io.modelcontextprotocol/protocolVersion': '2025-11-25' } } },
      { ...request(3, 'tools/list'), params: { _meta: { 'io.modelcontextprotocol/protocolVersion': MODERN_VERSION } } },
      { ...request(4, 'tools/list'), params: { _meta: 'not an object' } },
      { ...request(5, 'tools/list'), params: { _meta: { ...meta, 'io.modelcontextprotocol/protocolVersion': 20260728 } } },
      { ...request(6, 'tools/list'), params: { _meta: { ...meta, 'io.modelcontextprotocol/protocolVersion': 'x'.repeat(1 << 20) } } },
      request(7, 'ping'),
      request(8, 'logging/setLevel', { level: 'debug' }),
      request(9, 'initialize', { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'raw', version: '1' } }),
      request(10, 'tools/call', { name: 'kvar_no_such_tool', arguments: {} }),
      request(11, 'tools/call', { name: 'kvar_health', arguments: [] }),
      { jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 10, reason: 'test' } },
      request(12, 'tools/call', { name: 'kvar_health', arguments: {} }),
      request(13, 'tools/call', { name: 'kvar_kick', arguments: { id: 0 } }),
      request(14, 'tools/list'),
    ];
    const replies = await rawSession(['--admin-url', shard.url], lines,
      { TORVASHEN_SERVER_TOKEN: token });
    assert.deepEqual(replies.map((r) => r.id), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]);
    checkAll(lines, replies);
    const codes = replies.map((r) => r.error?.code ?? null);
    assert.deepEqual(codes, [null, -32022, -32602, -32602, -32602, -32022, -32601, -32601, -32601,
      -32602, -32602, null, null, null]);
    assert.deepEqual(replies[1].error.data, { requested: '2025-11-25', supported: [MODERN_VERSION] });
    assert.ok(replies[5].error.data.requested.length < 100);
    assert.equal(replies[9].error.message, 'Unknown tool: kvar_no_such_tool');
    assert.equal(replies[11].result.isError, false);
    assert.equal(replies[12].result.isError, true);
    assert.equal(replies[13].result.ttlMs, 0);
    assert.equal(replies[13].result.cacheScope, 'private');
  });
});
