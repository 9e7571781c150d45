// A kvar-mcp started with a token the shard does not accept: it still
// speaks MCP, but every tool fails with the admin API's own 401 answer,
// naming the path it requested, and the world stays as it was.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  ALL_TOOLS, connect, everyToolCall, newToken, pickCast, rawGet, snapshot, startDevshard,
} from './harness.mjs';

describe('a wrong admin token', { concurrency: 1, timeout: 60000 }, () => {
  const token = newToken();
  const wrong = newToken();
  let shard;
  let good;
  let bad;
  let calls;

  before(async () => {
    shard = await startDevshard({ token });
    good = await connect(shard, { token });
    bad = await connect(shard, { token: wrong });
    calls = everyToolCall(await pickCast(good));
    assert.deepEqual(calls.map((c) => c.name), ALL_TOOLS);
  });

  after(async () => {
    try {
      await Promise.all([good, bad].filter(Boolean).map((s) => s.close()));
    } finally {
      if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
    }
  });

  it('does not stop kvar-mcp from starting and listing its tools', async () => {
    assert.equal(bad.client.getServerVersion().name, 'kvar-mcp');
    assert.deepEqual((await bad.client.listTools()).tools.map((t) => t.name), ALL_TOOLS);
  });

  it('makes every tool fail with the admin API\'s 401 message for its path', async () => {
    const answer = await rawGet(shard, '/v1/health', wrong);
    assert.equal(answer.status, 401);
    const detail = JSON.parse(answer.body).error;
    assert.equal(typeof detail, 'string');

    const before = await snapshot(good);
    for (const { name, args, path } of calls) {
      assert.equal(await bad.failure(name, args),
        `admin request ${path} failed with HTTP 401: ${detail}`, name);
    }
    assert.deepEqual(await snapshot(good), before);
  });

  it('is logged by the shard as refused requests', async () => {
    const mark = shard.log.length;
    await bad.failure('kvar_kick', { id: 1 });
    await bad.failure('kvar_health');
    const fence = await shard.waitForLog('/v1/health', mark);
    assert.deepEqual(shard.log.slice(mark, fence + 1), [
      { method: 'POST', target: '/v1/players/1/kick', status: 401 },
      { method: 'GET', target: '/v1/health', status: 401 },
    ]);
  });
});
