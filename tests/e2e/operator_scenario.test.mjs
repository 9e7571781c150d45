// An operator's session through the official MCP client: kvar-mcp against a
// simulated shard, every one of the 26 tools called, and each change checked
// through the read tools (and the audit log) rather than trusted from the
// answer of the call that made it. Steps run in order and share one shard.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { ALL_TOOLS, connect, newToken, startDevshard } from './harness.mjs';

const DEFAULT_REASON = 'kvar-mcp operator action';
const REASONS = {
  kick: 'e2e: flooding the chat',
  // Longer than the 200 characters kvar-mcp passes on; counted in
  // characters, not bytes.
  ban: `e2e: aimbot confirmed by replay ${'ü'.repeat(240)}`,
  allow: 'e2e: new moderator',
  pardon: 'e2e: odvolání přijato ✓',
  block: 'e2e: ban evasion',
  grant: 'e2e: tournament prize',
  resource: 'e2e: hud hotfix',
  remove: 'e2e: abandoned on the highway',
};
const MODEL_HEX = '6B13B6B43F959856';

const byId = (a, b) => a - b;
// The first 200 characters of a reason, as kvar-mcp sends it.
const sent = (reason) => [...reason].slice(0, 200).join('');

describe('an operator session through the MCP client', { concurrency: 1, timeout: 180000 }, () => {
  const token = newToken();
  let shard;
  let mcp;
  // The players, vehicles and resources the session picks and acts on.
  const cast = {};

  const players = async () => (await mcp.value('kvar_players')).players;
  const detail = async (id) => (await mcp.value('kvar_player_detail', { id })).player;
  const joins = () => mcp.value('kvar_join_policy');
  const status = () => mcp.value('kvar_server_status');
  const vehicles = async () => (await mcp.value('kvar_vehicles')).vehicles;
  const resources = () => mcp.value('kvar_resources');
  const ids = (list) => list.map((p) => p.id);

  before(async () => {
    shard = await startDevshard({ token, players: 10 });
    mcp = await connect(shard, { token });
  });

  after(async () => {
    try {
      if (mcp) await mcp.close();
    } finally {
      if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
    }
  });

  it('initialize introduces kvar-mcp and points the assistant at the network guard', async () => {
    const info = mcp.client.getServerVersion();
    assert.equal(info.name, 'kvar-mcp');
    assert.match(info.version, /^\d+\.\d+\.\d+/);
    assert.equal(typeof mcp.client.getServerCapabilities().tools, 'object');
    assert.match(mcp.client.getInstructions(), /kvar_net_guard/);
    assert.deepEqual(await mcp.client.ping(), {});
  });

  it('lists the 26 tools in catalogue order, each with a closed object schema', async () => {
    const { tools } = await mcp.client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ALL_TOOLS);
    for (const tool of tools) {
      assert.ok(tool.description.length > 0, tool.name);
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
      for (const name of tool.inputSchema.required) {
        assert.ok(name in tool.inputSchema.properties, `${tool.name} requires ${name}`);
      }
    }
  });

  it('an unknown tool is a failed tool result, not a protocol error', async () => {
    assert.equal(await mcp.failure('kvar_teleport'), 'unknown tool: kvar_teleport');
  });

  it('health, the tunnel probe, the status and the player list agree', async () => {
    const health = await mcp.value('kvar_health');
    assert.equal(health.ok, true);
    assert.equal(health.server.state, 'running');

    const probe = await mcp.value('kvar_tunnel_probe');
    assert.deepEqual(Object.keys(probe).sort(), ['latency_ms', 'ok', 'players', 'server']);
    assert.equal(probe.ok, true);
    assert.ok(Number.isInteger(probe.latency_ms) && probe.latency_ms >= 0);
    assert.equal(probe.players, health.players);
    assert.equal(probe.server.name, health.server.name);

    const shardStatus = await status();
    assert.equal(shardStatus.state, 'running');
    assert.equal(shardStatus.players, health.players);

    const listed = await mcp.value('kvar_players');
    assert.equal(listed.players.length, health.players);
    assert.equal(listed.count, health.players);
  });

  it('the network guard sees a healthy shard and reports its counters', async () => {
    const guard = await mcp.value('kvar_net_guard');
    const counters = guard.health.anticheat;
    const rejected = Object.entries(counters)
      .filter(([name]) => name.startsWith('rejected'))
      .reduce((sum, [, n]) => sum + n, 0);
    assert.deepEqual(guard.guard, {
      anti_cheat_kicks: counters.kicked,
      max_players: 8192,
      rejected_checks: rejected,
    });
    assert.deepEqual(guard.findings.filter((f) => f.severity === 'critical'), []);
    assert.equal(guard.status, guard.findings.length === 0 ? 'ok' : 'attention');
    assert.deepEqual(guard.join_policy, await joins());
  });

  it('kvar_player_detail returns each player exactly as kvar_players lists them', async () => {
    const list = await players();
    for (const player of list) {
      assert.deepEqual(await mcp.value('kvar_player_detail', { id: player.id }),
        { ok: true, player });
    }
    assert.equal(await mcp.failure('kvar_player_detail', { id: 999999 }),
      'player 999999 is not online');
    assert.equal(await mcp.failure('kvar_player_detail', { id: 0 }),
      'id (positive integer) is required');

    // The cast: a vehicle with people in it, and five other non-admin players.
    cast.occupied = (await vehicles()).find((v) => v.occupants.length > 0);
    assert.ok(cast.occupied, 'the seeded world has an occupied vehicle');
    const riders = ids(cast.occupied.occupants);
    const pool = list.filter((p) => !p.admin && !riders.includes(p.id));
    assert.ok(pool.length >= 5, 'enough players to act on');
    [cast.kicked, cast.banned, cast.blocked, cast.payer, cast.payee] = pool;
  });

  it('a kick removes the player from kvar_players and saves the character', async () => {
    const { id, name, balance, level } = cast.kicked;
    const before = await players();
    const answer = await mcp.value('kvar_kick', { id, reason: REASONS.kick });
    assert.equal(answer.kicked.id, id);

    const now = await players();
    assert.ok(!ids(now).includes(id));
    assert.deepEqual(ids(now), ids(before).filter((x) => x !== id));
    assert.equal(await mcp.failure('kvar_player_detail', { id }), `player ${id} is not online`);

    const saved = (await mcp.value('kvar_characters')).characters.find((c) => c.name === name);
    assert.ok(saved, `${name} has a saved character`);
    assert.equal(saved.balance, balance);
    assert.equal(saved.level, level);

    assert.equal(await mcp.failure('kvar_kick', { id, reason: REASONS.kick }),
      `admin request /v1/players/${id}/kick failed with HTTP 404: player ${id} is not online`);
  });

  it('a ban disconnects the player and blocks the name', async () => {
    const { id, name } = cast.banned;
    const before = await joins();
    assert.ok(!before.blocked.includes(name));
    const answer = await mcp.value('kvar_ban', { id, reason: REASONS.ban });
    assert.equal(answer.banned.id, id);
    assert.equal(answer.reason, sent(REASONS.ban));

    assert.ok(!ids(await players()).includes(id));
    const policy = await joins();
    assert.ok(policy.blocked.includes(name));
    assert.equal(policy.blocked_count, before.blocked_count + 1);
    assert.equal(policy.blocked_count, policy.blocked.length);
  });

  it('allow and block change kvar_join_policy, and a block disconnects the player', async () => {
    const before = await joins();
    await mcp.value('kvar_allow', { name: 'Moderator_Ivo', reason: REASONS.allow });
    let policy = await joins();
    assert.ok(policy.allowed.includes('Moderator_Ivo'));
    assert.equal(policy.allowed_count, before.allowed_count + 1);

    // Allowing a blocked name takes it off the block list.
    cast.pardoned = before.blocked.find((n) => n !== cast.banned.name);
    await mcp.value('kvar_allow', { name: cast.pardoned, reason: REASONS.pardon });
    policy = await joins();
    assert.ok(policy.allowed.includes(cast.pardoned));
    assert.ok(!policy.blocked.includes(cast.pardoned));

    // kvar-mcp trims the name before the shard sees it.
    const { id, name } = cast.blocked;
    const answer = await mcp.value('kvar_block', { name: `  ${name}  `, reason: REASONS.block });
    assert.equal(answer.name, name);
    assert.deepEqual(answer.disconnected, [id]);
    assert.ok(!ids(await players()).includes(id));
    policy = await joins();
    assert.ok(policy.blocked.includes(name));
    assert.equal(policy.blocked_count, policy.blocked.length);

    assert.equal(await mcp.failure('kvar_block', { name: '   ' }),
      'name (1-24 characters) is required');
  });

  it('maintenance mode locks joining without kicking anyone, and unlocks it', async () => {
    const online = ids(await players());
    const on = await mcp.value('kvar_maintenance', { enabled: true });
    assert.equal(on.ok, true);
    assert.equal(on.maintenance, true);
    assert.equal(on.join_policy.allowlist_only, true);
    assert.deepEqual(on.join_policy, await joins());
    assert.equal((await status()).allowlist_only, true);
    assert.deepEqual(ids(await players()), online);

    const off = await mcp.value('kvar_maintenance', { enabled: false });
    assert.equal(off.maintenance, false);
    assert.equal((await joins()).allowlist_only, false);
    assert.equal((await status()).allowlist_only, false);

    assert.equal(await mcp.failure('kvar_maintenance', { enabled: 'true' }),
      'enabled (boolean) is required');
  });

  it('a grant changes the balance in kvar_player_detail', async () => {
    const { id } = cast.payer;
    const start = (await detail(id)).balance;
    const answer = await mcp.value('kvar_grant', { id, amount: 2500, reason: REASONS.grant });
    assert.equal(answer.balance, start + 2500);
    assert.equal((await detail(id)).balance, start + 2500);

    await mcp.value('kvar_grant', { id, amount: -500 });
    assert.equal((await detail(id)).balance, start + 2000);

    // The shard refuses to take more than the player has.
    const overdraw = await mcp.failure('kvar_grant', { id, amount: -(start + 2001) });
    assert.ok(overdraw.startsWith(`admin request /v1/players/${id}/grant failed with HTTP 409: `),
      overdraw);
    assert.equal((await detail(id)).balance, start + 2000);

    const offline = await mcp.failure('kvar_grant', { id: cast.kicked.id, amount: 100 });
    assert.ok(offline.startsWith(`admin request /v1/players/${cast.kicked.id}/grant failed with HTTP 404: `),
      offline);
    assert.equal(await mcp.failure('kvar_grant', { id, amount: 0 }),
      'amount must be between -1000000 and 1000000');
  });

  it('a transfer moves money from one online player to another', async () => {
    const from = cast.payer.id;
    const to = cast.payee.id;
    const a = (await detail(from)).balance;
    const b = (await detail(to)).balance;
    const answer = await mcp.value('kvar_economy_transfer', { from, to, amount: 1200 });
    assert.equal(answer.from.balance, a - 1200);
    assert.equal(answer.to.balance, b + 1200);
    assert.equal((await detail(from)).balance, a - 1200);
    assert.equal((await detail(to)).balance, b + 1200);

    const tooMuch = await mcp.failure('kvar_economy_transfer', { from, to, amount: a - 1200 + 1 });
    assert.ok(tooMuch.startsWith('admin request /v1/economy/transfer failed with HTTP 409: '),
      tooMuch);
    const offline = await mcp.failure('kvar_economy_transfer',
      { from, to: cast.kicked.id, amount: 10 });
    assert.ok(offline.startsWith('admin request /v1/economy/transfer failed with HTTP 404: '),
      offline);
    assert.equal((await detail(from)).balance, a - 1200);
    assert.equal((await detail(to)).balance, b + 1200);

    assert.equal(await mcp.failure('kvar_economy_transfer', { from, to, amount: 0 }),
      'amount must be between 1 and 1000000');
  });

  it('the world clock and the weather show in kvar_server_status', async () => {
    await mcp.value('kvar_world_time', { hour: 6, minute: 30 });
    assert.deepEqual((await status()).clock, { hour: 6, minute: 30 });
    await mcp.value('kvar_world_time', { hour: 21 });
    assert.deepEqual((await status()).clock, { hour: 21, minute: 0 });

    await mcp.value('kvar_world_weather', { index: 5 });
    const rainy = (await status()).weather;
    assert.equal(rainy.index, 5);
    await mcp.value('kvar_world_weather', { index: 0 });
    const clear = (await status()).weather;
    assert.equal(clear.index, 0);
    assert.notEqual(clear.name, rainy.name);

    assert.equal(await mcp.failure('kvar_world_time', { hour: 24 }), 'hour (0-23) is required');
  });

  it('a spawned vehicle appears in kvar_vehicles and a removal takes it away', async () => {
    const start = (await vehicles()).length;
    // The key is trimmed by kvar-mcp; the coordinates go out as numbers.
    const spawned = await mcp.value('kvar_vehicle_spawn',
      { model: ` ${MODEL_HEX} `, x: 12, y: -250, z: 31.5 });
    const id = spawned.vehicle.id;
    let listed = (await vehicles()).find((v) => v.id === id);
    assert.ok(listed, `vehicle ${id} is listed`);
    assert.equal(listed.model, MODEL_HEX);
    assert.deepEqual(listed.position, { x: 12, y: -250, z: 31.5 });
    assert.equal((await vehicles()).length, start + 1);
    assert.equal((await status()).vehicles, start + 1);

    // The same model key in decimal names the same model.
    const decimal = BigInt(`0x${MODEL_HEX}`).toString();
    const twin = (await mcp.value('kvar_vehicle_spawn', { model: decimal })).vehicle.id;
    listed = (await vehicles()).find((v) => v.id === twin);
    assert.equal(listed.model, MODEL_HEX);
    cast.removedVehicle = id;

    await mcp.value('kvar_vehicle_remove', { id, reason: REASONS.remove });
    await mcp.value('kvar_vehicle_remove', { id: twin });
    assert.ok(!(await vehicles()).some((v) => v.id === id || v.id === twin));
    assert.equal((await vehicles()).length, start);

    const gone = await mcp.failure('kvar_vehicle_remove', { id });
    assert.ok(gone.startsWith(`admin request /v1/vehicles/${id}/remove failed with HTTP 404: `), gone);
    // kvar-mcp checks the key's characters; the shard decides what it names.
    assert.equal(await mcp.failure('kvar_vehicle_spawn', { model: 'not-a-model' }),
      'model (1-32 letters, digits or _) is required');
    const unknown = await mcp.failure('kvar_vehicle_spawn', { model: 'NOT_A_MODEL' });
    assert.ok(unknown.startsWith('admin request /v1/vehicles/spawn failed with HTTP 400: '), unknown);
  });

  it('removing an occupied vehicle puts its occupants on foot', async () => {
    const riders = ids(cast.occupied.occupants).sort(byId);
    const answer = await mcp.value('kvar_vehicle_remove', { id: cast.occupied.id });
    assert.deepEqual([...answer.on_foot].sort(byId), riders);
    assert.ok(!(await vehicles()).some((v) => v.id === cast.occupied.id));
    for (const id of riders) {
      const rider = await detail(id);
      assert.equal(rider.vehicle, null);
      assert.equal(rider.seat, null);
    }
  });

  it('resource restart, stop and start show in kvar_resources and kvar_server_status', async () => {
    const start = await resources();
    const hud = start.running.includes('hud') ? 'hud' : start.running[0];
    const idle = start.available[0];
    assert.ok(hud && idle, 'one running and one available resource');
    cast.hud = hud;
    cast.idle = idle;
    const stateOf = (list, name) => list.resources.find((r) => r.name === name).state;

    const restarted = await mcp.value('kvar_resource', { name: hud, action: 'restart' });
    assert.equal(restarted.state, 'running');
    assert.ok((await resources()).running.includes(hud));

    await mcp.value('kvar_resource', { name: hud, action: 'stop', reason: REASONS.resource });
    let now = await resources();
    assert.ok(!now.running.includes(hud));
    assert.ok(now.available.includes(hud));
    assert.equal(stateOf(now, hud), 'stopped');
    assert.ok(!(await status()).resources.running.includes(hud));

    await mcp.value('kvar_resource', { name: idle, action: 'start', reason: REASONS.resource });
    await mcp.value('kvar_resource', { name: hud, action: 'start', reason: REASONS.resource });
    now = await resources();
    assert.ok(now.running.includes(idle) && now.running.includes(hud));
    assert.equal(stateOf(now, idle), 'running');
    assert.deepEqual((await status()).resources.running, now.running);

    const twice = await mcp.failure('kvar_resource', { name: idle, action: 'start' });
    assert.ok(twice.startsWith(`admin request /v1/resources/${idle}/start failed with HTTP 409: `),
      twice);
    const unknown = await mcp.failure('kvar_resource', { name: 'no-such-resource', action: 'stop' });
    assert.ok(unknown.startsWith('admin request /v1/resources/no-such-resource/stop failed with HTTP 404: '),
      unknown);
    assert.equal(await mcp.failure('kvar_resource', { name: hud, action: 'Start' }),
      'action must be start, stop or restart');
    assert.equal(await mcp.failure('kvar_resource', { name: 'two words', action: 'stop' }),
      'name (1-32 letters, digits, _ or -) is required');
  });

  it('kvar_characters lists the saved characters, at most 200', async () => {
    const saved = await mcp.value('kvar_characters');
    assert.equal(saved.count, saved.characters.length);
    assert.ok(saved.characters.length <= 200);
    assert.equal(new Set(ids(saved.characters)).size, saved.characters.length);
    const names = saved.characters.map((c) => c.name);
    for (const who of [cast.kicked, cast.banned, cast.blocked]) {
      assert.ok(names.includes(who.name), `${who.name} was saved on disconnect`);
    }
  });

  it('kvar_server_restart disconnects everyone and brings the shard back', async () => {
    const online = await players();
    assert.ok(online.length > 0);
    const answer = await mcp.value('kvar_server_restart');
    assert.equal(answer.state, 'running');
    assert.equal(answer.disconnected, online.length);

    const fresh = await status();
    assert.equal(fresh.state, 'running');
    assert.equal(typeof fresh.last_saved, 'string');
    // Whoever is online now joined the fresh shard: nobody new, nobody
    // still seated in a vehicle of the old one.
    const back = await players();
    assert.equal(fresh.players, back.length);
    for (const p of back) {
      assert.ok(ids(online).includes(p.id), `player ${p.id} was online before`);
      assert.equal(p.vehicle, null);
    }
    const names = (await mcp.value('kvar_characters')).characters.map((c) => c.name);
    for (const p of online) assert.ok(names.includes(p.name), `${p.name} was saved`);
  });

  it('stop, status (stopped), start, status (running)', async () => {
    const stopped = await mcp.value('kvar_server_stop');
    assert.equal(stopped.state, 'stopped');
    assert.equal((await status()).state, 'stopped');
    assert.equal((await mcp.value('kvar_health')).ok, false);

    // A stopped shard is critical for the guard, but still reachable.
    const guard = await mcp.value('kvar_net_guard');
    assert.equal(guard.status, 'critical');
    assert.deepEqual(guard.findings[0], {
      check: 'health', message: 'the admin health response is not ok', severity: 'critical',
    });
    assert.equal((await mcp.value('kvar_tunnel_probe')).ok, false);

    const refused = await mcp.failure('kvar_world_weather', { index: 2 });
    assert.ok(refused.startsWith('admin request /v1/world/weather failed with HTTP 409: '), refused);
    const again = await mcp.failure('kvar_server_stop');
    assert.ok(again.startsWith('admin request /v1/server/stop failed with HTTP 409: '), again);

    const started = await mcp.value('kvar_server_start');
    assert.equal(started.state, 'running');
    const back = await status();
    assert.equal(back.state, 'running');
    assert.equal((await mcp.value('kvar_health')).ok, true);
    assert.deepEqual((await mcp.value('kvar_net_guard')).findings
      .filter((f) => f.severity === 'critical'), []);
    // Settings survive the stop.
    assert.deepEqual(back.clock, { hour: 21, minute: 0 });
    assert.equal(back.weather.index, 0);
  });

  it('the audit tail records every action, in order, with its reason', async () => {
    const { entries } = await mcp.value('kvar_audit_tail', { lines: 200 });
    const expected = [
      { action: 'kick', target: cast.kicked.name, reason: REASONS.kick },
      { action: 'ban', target: cast.banned.name, reason: sent(REASONS.ban) },
      { action: 'allow', target: 'Moderator_Ivo', reason: REASONS.allow },
      { action: 'allow', target: cast.pardoned, reason: REASONS.pardon },
      { action: 'block', target: cast.blocked.name, reason: REASONS.block },
      { action: 'allowlist_mode' },
      { action: 'allowlist_mode' },
      { action: 'grant', target: cast.payer.name, reason: REASONS.grant },
      { action: 'grant', target: cast.payer.name, reason: DEFAULT_REASON },
      { action: 'transfer', target: cast.payee.name },
      { action: 'world_time' },
      { action: 'world_time' },
      { action: 'world_weather' },
      { action: 'world_weather' },
      { action: 'vehicle_spawn' },
      { action: 'vehicle_spawn' },
      { action: 'vehicle_remove', target: `vehicle ${cast.removedVehicle}`, reason: REASONS.remove },
      { action: 'vehicle_remove', reason: DEFAULT_REASON },
      { action: 'vehicle_remove', target: `vehicle ${cast.occupied.id}`, reason: DEFAULT_REASON },
      { action: 'resource_restart', target: cast.hud, reason: DEFAULT_REASON },
      { action: 'resource_stop', target: cast.hud, reason: REASONS.resource },
      { action: 'resource_start', target: cast.idle, reason: REASONS.resource },
      { action: 'resource_start', target: cast.hud, reason: REASONS.resource },
      { action: 'server_restart' },
      { action: 'server_stop' },
      { action: 'server_start' },
    ];
    // The refused calls left no entry, so the session's entries are exactly
    // these, and they are the newest ones.
    const ours = entries.slice(entries.length - expected.length);
    expected.forEach((want, i) => {
      const got = ours[i];
      assert.equal(got.action, want.action, `entry ${i}: ${JSON.stringify(got)}`);
      if (want.target) assert.ok(got.target.includes(want.target), `entry ${i}: ${JSON.stringify(got)}`);
      if (want.reason) assert.equal(got.reason, want.reason, `entry ${i}`);
    });

    const tail = await mcp.value('kvar_audit_tail', { lines: 3 });
    assert.deepEqual(tail.entries, entries.slice(-3));
    // kvar-mcp keeps the count within 1 to 200.
    assert.deepEqual((await mcp.value('kvar_audit_tail', { lines: 0 })).entries, entries.slice(-1));
  });

  it('the session called every tool of the catalogue', () => {
    assert.deepEqual(ALL_TOOLS.filter((name) => !mcp.called.has(name)), []);
  });

  it('kvar-mcp wrote nothing to standard error', () => {
    assert.equal(mcp.stderr(), '');
  });
});
