// The list tools' record selection with the v2 client against a busy
// kvar-devshard (5000 players): the modern era lists it and a model can walk
// every page of 50, each player exactly once and every page well under the
// 25,000 tokens a client accepts; match, sort and fields answer "who has a
// ping over 200?"; the handshake era keeps its catalogue and replies unless
// KVAR_LIST_PAGING turns the selection on.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { newToken, startDevshard } from './harness.mjs';
import { MODERN_VERSION, connectV2 } from './modern_harness.mjs';

const PLAYERS = 5000;
const PAGE = 50;
// A token stands for at least one byte of text, so a page of fewer bytes is
// surely fewer tokens.
const TOKEN_BUDGET = 25000;

const LIST_TOOLS = ['kvar_players', 'kvar_vehicles', 'kvar_audit_tail', 'kvar_resources',
  'kvar_characters'];
const SELECTION = ['fields', 'limit', 'match', 'offset', 'sort'];

function selectionArguments(tool) {
  return Object.keys(tool.inputSchema.properties).filter((name) => SELECTION.includes(name)).sort();
}

// Walks the pages of kvar_players with `args` until next_offset is null;
// resolves to the players in page order and the number of pages.
async function walk(session, args) {
  const players = [];
  let offset = 0;
  let pages = 0;
  for (;;) {
    assert.ok(pages <= PLAYERS / PAGE + 1, 'the walk ends');
    const result = await session.call('kvar_players', { ...args, offset, limit: PAGE });
    const text = result.content[0].text;
    assert.ok(Buffer.byteLength(text) < TOKEN_BUDGET, `page ${pages}: ${text.length} bytes`);
    const value = JSON.parse(text);
    assert.deepEqual(result.structuredContent, value);
    pages += 1;
    assert.equal(value.count, PLAYERS, "the shard's own count is kept");
    assert.equal(value.selection.total, PLAYERS);
    assert.equal(value.selection.offset, offset);
    assert.equal(value.selection.returned, value.players.length);
    players.push(...value.players);
    if (value.selection.next_offset === null) break;
    assert.equal(value.selection.next_offset, offset + PAGE);
    offset = value.selection.next_offset;
  }
  return { players, pages };
}

describe('list paging with the v2 client on a busy shard', { concurrency: 1, timeout: 180000 }, () => {
  const token = newToken();
  let shard;
  let modern;
  let legacy;
  let legacyPaging;
  let everyone;

  before(async () => {
    shard = await startDevshard({ token, players: PLAYERS });
    modern = await connectV2(shard, { token, mode: { pin: MODERN_VERSION } });
    legacy = await connectV2(shard, { token, mode: 'legacy' });
    legacyPaging = await connectV2(shard, {
      token, mode: 'legacy', env: { KVAR_LIST_PAGING: 'true' },
    });
    everyone = (await modern.value('kvar_players')).players;
  });

  after(async () => {
    try {
      await Promise.all([modern, legacy, legacyPaging].filter(Boolean).map((s) => s.close()));
    } finally {
      if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
    }
  });

  it('lists the selection on the five list tools in the modern era', async () => {
    assert.equal(modern.client.getProtocolEra(), 'modern');
    assert.equal(everyone.length, PLAYERS);
    const { tools } = await modern.client.listTools();
    for (const tool of tools) {
      assert.deepEqual(selectionArguments(tool), LIST_TOOLS.includes(tool.name) ? SELECTION : [],
        tool.name);
      if (LIST_TOOLS.includes(tool.name)) {
        assert.match(tool.description, /limit/, tool.name);
        for (const name of SELECTION) {
          assert.ok(tool.inputSchema.properties[name].description.length > 0, `${tool.name} ${name}`);
        }
      }
    }
  });

  it('walks every page of 50 and meets each player exactly once, in either order', async () => {
    for (const args of [{}, { sort: 'id' }]) {
      const { players, pages } = await walk(modern, args);
      assert.equal(pages, PLAYERS / PAGE, JSON.stringify(args));
      assert.deepEqual(players, everyone, JSON.stringify(args));
      assert.equal(new Set(players.map((p) => p.id)).size, PLAYERS);
    }
  });

  it('answers who has a ping over 200 with sort and fields', async () => {
    const worst = await modern.value('kvar_players',
      { sort: '-ping_ms', limit: PAGE, fields: ['id', 'name', 'ping_ms'] });
    const expected = [...everyone].sort((a, b) => b.ping_ms - a.ping_ms)
      .slice(0, PAGE).map(({ id, name, ping_ms }) => ({ id, name, ping_ms }));
    // Equal pings keep the shard's order, as a stable sort does here.
    assert.deepEqual(worst.players, expected);
    assert.equal(worst.selection.matched, PLAYERS);
    const over200 = everyone.filter((p) => p.ping_ms > 200).length;
    assert.ok(worst.players.every((p, k) => k >= over200 || p.ping_ms > 200));
  });

  it('matches part of a name, ignoring case', async () => {
    const part = everyone[17].name.slice(1, 4).toUpperCase();
    const found = await modern.value('kvar_players', { match: part, fields: ['id'], limit: 1000 });
    const expected = everyone.filter((p) => Object.values(p).some(
      (v) => typeof v === 'string' && v.toLowerCase().includes(part.toLowerCase())));
    assert.equal(found.selection.matched, expected.length);
    assert.deepEqual(found.players, expected.slice(0, 1000).map(({ id }) => ({ id })));
  });

  it('refuses an argument out of its bounds by name', async () => {
    assert.equal(await modern.failure('kvar_players', { limit: 1001 }),
      'limit must be an integer between 1 and 1000');
    assert.equal(await modern.failure('kvar_vehicles', { fields: [] }),
      'fields must be an array of 1-32 distinct member names of 1-64 characters each');
  });

  it('keeps the handshake era as it was without KVAR_LIST_PAGING', async () => {
    assert.equal(legacy.client.getProtocolEra(), 'legacy');
    const { tools } = await legacy.client.listTools();
    for (const tool of tools) assert.deepEqual(selectionArguments(tool), [], tool.name);
    const plain = await legacy.call('kvar_players');
    const ignored = await legacy.call('kvar_players', { limit: 5, sort: '-ping_ms' });
    assert.deepEqual(ignored, plain);
    assert.equal(plain.structuredContent.players.length, PLAYERS);
  });

  it('offers and honours the selection in the handshake era with KVAR_LIST_PAGING=true', async () => {
    assert.equal(legacyPaging.client.getProtocolEra(), 'legacy');
    const { tools } = await legacyPaging.client.listTools();
    for (const tool of tools) {
      assert.deepEqual(selectionArguments(tool), LIST_TOOLS.includes(tool.name) ? SELECTION : [],
        tool.name);
    }
    const { players, pages } = await walk(legacyPaging, { sort: 'id' });
    assert.equal(pages, PLAYERS / PAGE);
    assert.deepEqual(players, everyone);
  });
});
