// Chunked answers: two shards seeded alike, one answering in chunked
// transfer coding, get the same sequence of all 26 tool calls; kvar-mcp
// must report the same outcome from both (success values and refusals),
// apart from members that follow the clock.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  ALL_TOOLS, connect, everyToolCall, newToken, pickCast, rawGet, startDevshard, withoutClocks,
} from './harness.mjs';

// Enough players for answers that span many chunks and a character store
// beyond the 200 that kvar_characters returns.
const WORLD = { seed: 77, players: 300 };

describe('a shard that answers in chunked transfer coding', { concurrency: 1, timeout: 90000 }, () => {
  const token = newToken();
  let plain;
  let chunked;
  let viaPlain;
  let viaChunked;

  before(async () => {
    plain = await startDevshard({ token, ...WORLD });
    chunked = await startDevshard({ token, ...WORLD, chunked: true });
    viaPlain = await connect(plain, { token });
    viaChunked = await connect(chunked, { token });
  });

  after(async () => {
    try {
      await Promise.all([viaPlain, viaChunked].filter(Boolean).map((s) => s.close()));
    } finally {
      const stopped = await Promise.all([plain, chunked].filter(Boolean).map((s) => s.stop()));
      for (const status of stopped) assert.deepEqual(status, { code: 0, signal: null });
    }
  });

  it('really answers in chunks, and the plain shard does not', async () => {
    const a = await rawGet(chunked, '/v1/players', token);
    assert.equal(a.status, 200);
    assert.equal(a.headers['transfer-encoding'], 'chunked');
    assert.equal(a.headers['content-length'], undefined);
    const b = await rawGet(plain, '/v1/players', token);
    assert.equal(b.headers['transfer-encoding'], undefined);
    assert.equal(JSON.parse(a.body).players.length, WORLD.players);
    assert.deepEqual(JSON.parse(a.body), JSON.parse(b.body));
  });

  it('the read tools give the same answers through both', async () => {
    for (const name of ['kvar_players', 'kvar_vehicles', 'kvar_join_policy', 'kvar_resources',
      'kvar_health', 'kvar_server_status', 'kvar_net_guard', 'kvar_characters']) {
      const a = await viaChunked.value(name);
      assert.deepEqual(withoutClocks(a), withoutClocks(await viaPlain.value(name)), name);
    }
    const { players } = await viaChunked.value('kvar_players');
    assert.equal(players.length, WORLD.players);
    const last = players[players.length - 1];
    assert.deepEqual(await viaChunked.value('kvar_player_detail', { id: last.id }),
      { ok: true, player: last });
    const saved = await viaChunked.value('kvar_characters');
    assert.equal(saved.characters.length, 200);
    assert.ok(saved.total > 200);
  });

  it('every tool has the same outcome through both, refusals included', async () => {
    const cast = await pickCast(viaChunked);
    assert.deepEqual(await pickCast(viaPlain), cast);
    const calls = everyToolCall(cast);
    assert.deepEqual(calls.map((c) => c.name), ALL_TOOLS);
    let failures = 0;
    // Twice: the second round meets kicked players, removed vehicles and a
    // stopped resource, so the shard refuses with chunked error bodies.
    for (const round of [1, 2]) {
      for (const { name, args } of calls) {
        const a = await viaChunked.call(name, args);
        const b = await viaPlain.call(name, args);
        assert.equal(a.isError, b.isError, `${name} (round ${round}): ${a.content[0].text}`);
        if (a.isError) {
          failures += 1;
          assert.equal(a.content[0].text, b.content[0].text, name);
          assert.match(a.content[0].text,
            /^(admin request \S+ failed with HTTP 4\d\d: .|player \d+ is not online$)/, name);
        } else {
          assert.deepEqual(withoutClocks(a.structuredContent), withoutClocks(b.structuredContent),
            name);
        }
      }
    }
    assert.ok(failures > 0, 'some calls were refused by the shard');
  });

  it('the audit logs of both shards tell the same story', async () => {
    const a = await viaChunked.value('kvar_audit_tail', { lines: 200 });
    const b = await viaPlain.value('kvar_audit_tail', { lines: 200 });
    assert.deepEqual(withoutClocks(a), withoutClocks(b));
    assert.ok(a.entries.some((e) => e.action === 'kick' && e.reason === 'e2e kick'));
  });
});
