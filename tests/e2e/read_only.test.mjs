// Read-only mode through the MCP client: the 15 mutating tools are hidden
// from the list, refused when called anyway (after their argument checks),
// and nothing reaches the shard; the 11 read tools work as usual.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  ALL_TOOLS, MUTATING_TOOLS, READ_ONLY_MESSAGE, READ_TOOLS, connect, everyToolCall, newToken,
  pickCast, snapshot, startDevshard,
} from './harness.mjs';

describe('kvar-mcp --read-only', { concurrency: 1, timeout: 60000 }, () => {
  const token = newToken();
  let shard;
  let ro;
  let full;
  let calls;

  before(async () => {
    shard = await startDevshard({ token });
    ro = await connect(shard, { token, readOnly: true });
    full = await connect(shard, { token });
    calls = everyToolCall(await pickCast(ro));
    assert.deepEqual(calls.map((c) => c.name), ALL_TOOLS);
  });

  after(async () => {
    try {
      await Promise.all([ro, full].filter(Boolean).map((s) => s.close()));
    } finally {
      if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
    }
  });

  it('lists exactly the 11 read tools, each as the full catalogue defines it', async () => {
    const { tools } = await ro.client.listTools();
    assert.equal(tools.length, 11);
    assert.deepEqual(tools.map((t) => t.name), READ_TOOLS);
    const catalogue = new Map((await full.client.listTools()).tools.map((t) => [t.name, t]));
    for (const tool of tools) assert.deepEqual(tool, catalogue.get(tool.name));
  });

  it('refuses every mutating tool and sends nothing to the shard', async () => {
    const before = await snapshot(ro);
    const mark = shard.log.length;
    for (const call of calls.filter((c) => MUTATING_TOOLS.includes(c.name))) {
      assert.equal(await ro.failure(call.name, call.args), READ_ONLY_MESSAGE, call.name);
    }
    // One read as a fence: once the shard has logged it, everything sent
    // before it has been logged too.
    await ro.value('kvar_health');
    const fence = await shard.waitForLog('/v1/health', mark);
    assert.deepEqual(shard.log.slice(mark, fence + 1), [
      { method: 'GET', target: '/v1/health', status: 200 },
    ]);
    assert.deepEqual(await snapshot(ro), before);
  });

  it('checks the arguments before refusing', async () => {
    const cases = [
      ['kvar_allow', { name: '   ' }, 'name (1-24 characters) is required'],
      ['kvar_kick', { id: 0 }, 'id (positive integer) is required'],
      ['kvar_grant', { id: 3, amount: 0 }, 'amount must be between -1000000 and 1000000'],
      ['kvar_resource', { name: 'hud', action: 'Start' }, 'action must be start, stop or restart'],
      ['kvar_maintenance', { enabled: 1 }, 'enabled (boolean) is required'],
      ['kvar_allow', { name: '  Moderator_Ivo  ' }, READ_ONLY_MESSAGE],
    ];
    for (const [name, args, message] of cases) {
      assert.equal(await ro.failure(name, args), message, `${name} ${JSON.stringify(args)}`);
    }
  });

  it('runs every read tool, with the same answers as a full kvar-mcp', async () => {
    for (const call of calls.filter((c) => READ_TOOLS.includes(c.name))) {
      const value = await ro.value(call.name, call.args);
      assert.equal(typeof value, 'object', call.name);
    }
    const player = calls.find((c) => c.name === 'kvar_player_detail').args;
    for (const [name, args] of [['kvar_players', {}], ['kvar_join_policy', {}],
      ['kvar_resources', {}], ['kvar_player_detail', player], ['kvar_vehicles', {}]]) {
      assert.deepEqual(await ro.value(name, args), await full.value(name, args), name);
    }
  });

  it('the full kvar-mcp on the same shard still changes it', async () => {
    const { kick } = await pickCast(full);
    await full.value('kvar_kick', { id: kick });
    assert.ok(!(await ro.value('kvar_players')).players.some((p) => p.id === kick));
  });
});
