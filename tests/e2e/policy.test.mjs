// The operator's policy with the v2 MCP client against kvar-devshard: a ban
// that waits for a person's confirmation, carried out once by the client's
// multi-round-trip driver when its elicitation handler accepts, and never
// sent when it declines; the interim result checked against the 2026-07-28
// schema; and one shared response cache in front of four kvar-mcp processes
// (full, read-only and two tool selections), each of which must show its
// own tool list.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { Client, InMemoryResponseCacheStore } from '@modelcontextprotocol/client';

import {
  ALL_TOOLS, CALL_TIMEOUT_MS, MCP_BINARY, READ_TOOLS, newToken, startDevshard,
} from './harness.mjs';
import { MODERN_VERSION, RecordingTransport, schemaValidator } from './modern_harness.mjs';

// A v2 client pinned to the modern revision, with kvar-mcp started under
// `env`. `answer`, when given, is the elicitation handler's reply; the
// client then declares form elicitation.
async function connectWithPolicy(shard, { token, env = {}, readOnly = false, answer, store }) {
  const args = ['--admin-url', shard.url];
  if (readOnly) args.push('--read-only');
  const transport = new RecordingTransport({
    command: MCP_BINARY,
    args,
    env: { TORVASHEN_SERVER_TOKEN: token, ...env },
    stderr: 'pipe',
  });
  const asked = [];
  const options = { versionNegotiation: { mode: { pin: MODERN_VERSION } } };
  if (answer) options.capabilities = { elicitation: { form: {} } };
  if (store) options.responseCacheStore = store;
  const client = new Client({ name: 'kvar-mcp-e2e-policy', version: '1.0.0' }, options);
  if (answer) {
    client.setRequestHandler('elicitation/create', async (request) => {
      asked.push(request.params);
      return answer;
    });
  }
  await client.connect(transport, { timeout: 10000 });
  return {
    client,
    transport,
    asked,
    call: (name, args) => client.callTool({ name, arguments: args }, { timeout: CALL_TIMEOUT_MS }),
    close: () => client.close(),
  };
}

function posts(shard, from = 0) {
  return shard.log.slice(from).filter((entry) => entry.method === 'POST');
}

describe('confirmation by elicitation', { concurrency: 1, timeout: 120000 }, () => {
  const token = newToken();
  const dir = mkdtempSync(join(tmpdir(), 'kvar-e2e-policy-'));
  const auditLog = join(dir, 'audit.log');
  const env = { KVAR_CONFIRM: 'destructive', KVAR_AUDIT_LOG: auditLog };
  let shard;
  let players;

  before(async () => {
    shard = await startDevshard({ token });
    const probe = await connectWithPolicy(shard, { token });
    players = (await probe.call('kvar_players', {})).structuredContent.players;
    await probe.close();
    assert.ok(players.length >= 3);
  });

  after(async () => {
    rmSync(dir, { recursive: true, force: true });
    if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
  });

  it('carries out a ban once when the person accepts', async () => {
    const target = players[0];
    const session = await connectWithPolicy(shard, {
      token, env, answer: { action: 'accept', content: { confirm: true } },
    });
    try {
      const from = shard.log.length;
      const result = await session.call('kvar_ban', { id: target.id, reason: 'spamming chat' });
      assert.equal(result.isError, false, result.content?.[0]?.text);
      // The person was asked once, in plain words naming the player.
      assert.equal(session.asked.length, 1);
      const [question] = session.asked;
      assert.equal(question.mode, 'form');
      assert.ok(question.message.includes('"Ban player" (kvar_ban)'), question.message);
      assert.ok(question.message.includes(`id ${target.id} (player ${JSON.stringify(target.name)})`),
        question.message);
      assert.ok(question.message.includes('"spamming chat"'), question.message);
      assert.deepEqual(question.requestedSchema.required, ['confirm']);
      assert.equal(question.requestedSchema.properties.confirm.type, 'boolean');
      // One read of the player list, then the one ban.
      const sent = shard.log.slice(from).map((e) => `${e.method} ${e.target}`);
      assert.deepEqual(sent, ['GET /v1/players', `POST /v1/players/${target.id}/ban`]);

      // The interim reply is a valid InputRequiredResult without cache hints.
      const validate = schemaValidator();
      const interim = session.transport.received.find((m) => m.result?.resultType === 'input_required');
      assert.ok(interim, 'an input_required reply was received');
      assert.deepEqual(validate('InputRequiredResult', interim.result), []);
      assert.deepEqual(validate('JSONRPCResultResponse', interim), []);
      assert.equal(interim.result.ttlMs, undefined);
      assert.equal(interim.result.cacheScope, undefined);
      // The retry carried the state back with the answer.
      const retry = session.transport.sent.filter((m) => m.method === 'tools/call').at(-1);
      assert.equal(retry.params.requestState, interim.result.requestState);
      assert.deepEqual(retry.params.inputResponses.confirm,
        { action: 'accept', content: { confirm: true } });
    } finally {
      await session.close();
    }
    const lines = readFileSync(auditLog, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    const ban = lines.filter((l) => l.tool === 'kvar_ban');
    assert.deepEqual(ban.map((l) => l.phase), ['intent', 'outcome']);
    assert.equal(ban[1].outcome, 'done');
    assert.equal(ban[1].status, 200);
    assert.deepEqual(ban[0].client, { name: 'kvar-mcp-e2e-policy', version: '1.0.0' });
    assert.ok(!readFileSync(auditLog, 'utf8').includes(token));
  });

  for (const answer of [{ action: 'decline' }, { action: 'cancel' },
    { action: 'accept', content: { confirm: false } }]) {
    it(`sends nothing when the person answers ${JSON.stringify(answer)}`, async () => {
      const target = players[1];
      const session = await connectWithPolicy(shard, { token, env, answer });
      try {
        const from = shard.log.length;
        const result = await session.call('kvar_kick', { id: target.id });
        assert.equal(result.isError, true);
        assert.equal(result.content[0].text, 'kvar_kick was not confirmed; nothing was sent to the shard');
        assert.equal(session.asked.length, 1);
        assert.deepEqual(posts(shard, from), []);
        // The player is still online.
        const online = (await session.call('kvar_players', {})).structuredContent.players;
        assert.ok(online.some((p) => p.id === target.id));
      } finally {
        await session.close();
      }
    });
  }

  it('refuses a client that cannot ask anyone', async () => {
    const session = await connectWithPolicy(shard, { token, env });
    try {
      const from = shard.log.length;
      const result = await session.call('kvar_kick', { id: players[2].id });
      assert.equal(result.isError, true);
      assert.match(result.content[0].text, /needs a person's confirmation \(KVAR_CONFIRM=destructive\) and this client cannot give it/);
      assert.deepEqual(shard.log.slice(from), []);
      // Tools outside the class run as before.
      const allowed = await session.call('kvar_allow', { name: 'Newcomer' });
      assert.equal(allowed.isError, false);
    } finally {
      await session.close();
    }
  });
});

describe('one shared response cache in front of several configurations', { concurrency: 1, timeout: 120000 }, () => {
  const token = newToken();
  let shard;

  before(async () => {
    shard = await startDevshard({ token });
  });

  after(async () => {
    if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
  });

  it('shows each process its own tool list', async () => {
    const store = new InMemoryResponseCacheStore();
    const configurations = [
      { name: 'full', env: {}, tools: ALL_TOOLS },
      { name: 'read-only', readOnly: true, env: {}, tools: READ_TOOLS },
      { name: 'moderator', env: { KVAR_TOOLS: 'read,kvar_kick,kvar_ban,kvar_block' },
        tools: ALL_TOOLS.filter((t) => READ_TOOLS.includes(t) || ['kvar_kick', 'kvar_ban', 'kvar_block'].includes(t)) },
      { name: 'no destructive', env: { KVAR_DISABLED_TOOLS: 'destructive' },
        tools: ALL_TOOLS.filter((t) => !['kvar_kick', 'kvar_ban', 'kvar_block', 'kvar_grant', 'kvar_resource',
          'kvar_vehicle_remove', 'kvar_server_restart', 'kvar_server_stop', 'kvar_economy_transfer'].includes(t)) },
    ];
    // Twice round, so that each list is asked for after every other one.
    for (let round = 0; round < 2; round += 1) {
      for (const c of configurations) {
        const session = await connectWithPolicy(shard, { token, env: c.env, readOnly: c.readOnly, store });
        try {
          const { tools } = await session.client.listTools();
          assert.deepEqual(tools.map((t) => t.name), c.tools, `${c.name}, round ${round + 1}`);
          // The listed tools are also the ones that can be called.
          if (!c.tools.includes('kvar_kick')) {
            const refused = await session.call('kvar_kick', { id: 1 });
            assert.equal(refused.isError, true, c.name);
          }
        } finally {
          await session.close();
        }
      }
    }
  });
});
