// A few thousand generated hostile 2026-07-28 requests, written as raw lines
// to one kvar-mcp against kvar-devshard: odd ids of every JSON type and size,
// _meta of every shape, duplicate keys at every level, huge texts. Every
// reply must conform to the revision's JSON Schema, echo an integer or
// string id exactly as sent (the digits of an integer beyond 64 bits or -0
// included) and carry no id at all for any other id.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';

import { MCP_BINARY, newToken, startDevshard } from './harness.mjs';
import { MODERN_VERSION, replyType, schemaValidator } from './modern_harness.mjs';

const LINES = 3000;
const VERSION_KEY = 'io.modelcontextprotocol/protocolVersion';
const CAPS_KEY = 'io.modelcontextprotocol/clientCapabilities';

// A small seeded generator (mulberry32), so that a failure can be replayed.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return { next, int, pick };
}

const q = (text) => JSON.stringify(text);

// Each id is [text as sent, what the reply must carry]: 'same' for an id
// echoed as it was sent, 'none' for one that is refused without an id.
function idOf(g) {
  const digits = (n) => {
    let s = String(1 + g.int(9));
    for (let i = 1; i < n; i += 1) s += String(g.int(10));
    return s;
  };
  return g.pick([
    () => [String(g.int(1000)), 'same'],
    () => ['0', 'same'],
    () => ['-0', 'same'],
    () => [`-${digits(1 + g.int(5))}`, 'same'],
    () => ['9223372036854775807', 'same'],
    () => ['-9223372036854775808', 'same'],
    () => ['18446744073709551616', 'same'],
    () => [digits(20 + g.int(60)), 'same'],
    () => [`-${digits(20 + g.int(60))}`, 'same'],
    () => [q(`r-${g.int(1e6)}`), 'same'],
    () => [q(''), 'same'],
    () => [q('\u00e9\u0001"\\\n\u2028'), 'same'],
    () => [q('x'.repeat(70000)), 'same'],
    () => ['1.5', 'none'],
    () => ['1.0', 'none'],
    () => ['-0.0', 'none'],
    () => ['1e30', 'none'],
    () => ['-2E+3', 'none'],
    () => ['null', 'none'],
    () => ['true', 'none'],
    () => ['false', 'none'],
    () => ['[]', 'none'],
    () => ['[1]', 'none'],
    () => ['{}', 'none'],
    () => ['{"id":1}', 'none'],
  ])();
}

// The text of a _meta member's value; every shape still asks for the modern
// era (a non-object, or an object naming the version or the capabilities).
function metaOf(g) {
  // Half of them well-formed, so that the mix reaches the results too.
  if (g.next() < 0.5) return `{${q(VERSION_KEY)}:${q(MODERN_VERSION)},${q(CAPS_KEY)}:{}}`;
  const version = g.pick([
    q(MODERN_VERSION), q(MODERN_VERSION), q(MODERN_VERSION), q('2024-11-05'), q(''),
    q('v'.repeat(5000)), '20260728', 'null', '{}', '[]', 'true',
  ]);
  const caps = g.pick(['{}', '{}', '{"sampling":{}}', 'null', '[]', '"x"', '7']);
  const extra = g.pick(['', `,"io.modelcontextprotocol/clientInfo":{"name":"h","version":"1"}`,
    `,"progressToken":${g.int(100)}`, `,"k":${q('k'.repeat(g.int(3000)))}`]);
  return g.pick([
    () => `{${q(VERSION_KEY)}:${version},${q(CAPS_KEY)}:${caps}${extra}}`,
    () => `{${q(VERSION_KEY)}:${version}${extra}}`,
    () => `{${q(CAPS_KEY)}:${caps}${extra}}`,
    () => `{${q(CAPS_KEY)}:${caps},${q(VERSION_KEY)}:${version},${q(VERSION_KEY)}:${version}}`,
    () => g.pick(['5', 'null', '"meta"', '[]', '[{}]', 'true', q('m'.repeat(80000))]),
  ])();
}

// [method, the rest of params after _meta (text, possibly empty)].
function callOf(g) {
  const name = g.pick([q('kvar_health'), q('kvar_players'), q('kvar_status'), q('kvar_nope'),
    q('n'.repeat(100000)), q('KVAR_HEALTH'), '3', 'null', '{}']);
  const args = g.pick(['', ',"arguments":{}', ',"arguments":[]', ',"arguments":null',
    ',"arguments":{"limit":2,"limit":3}', `,"arguments":{"x":${q('a'.repeat(g.int(20000)))}}`]);
  return g.pick([
    () => ['server/discover', ''],
    () => ['tools/list', ''],
    () => ['tools/list', ',"cursor":"c"'],
    () => ['tools/list', ',"cursor":1,"cursor":2'],
    () => ['tools/call', `,"name":${name}${args}`],
    () => ['tools/call', `,"name":${name},"name":${name}`],
    () => ['ping', ''],
    () => ['initialize', ',"protocolVersion":"2024-11-05"'],
    () => ['m'.repeat(g.pick([1, 64, 65, 300, 100000])), ''],
    () => ['', ''],
  ])();
}

// One request line and what its reply must show.
function lineOf(g) {
  const [idText, echo] = idOf(g);
  const [method, rest] = callOf(g);
  const params = `{"_meta":${metaOf(g)}${rest}}`;
  const members = [`"jsonrpc":"2.0"`, `"id":${idText}`, `"method":${q(method)}`,
    `"params":${params}`];
  let duplicateId = false;
  switch (g.int(8)) {
    case 0: // the same id twice: ambiguous, so not echoed
      members.splice(1, 0, `"id":${idText}`);
      duplicateId = true;
      break;
    case 1: // an escaped key naming id
      members.splice(1, 0, `"\\u0069d":${idText}`);
      duplicateId = true;
      break;
    case 2:
      members.push(`"extra":${q('e'.repeat(g.pick([10, 5000, 50000])))}`);
      break;
    case 3:
      members.push('"jsonrpc":"2.0"');
      break;
    default:
      break;
  }
  // The members in a random order, with white space between some.
  for (let i = members.length - 1; i > 0; i -= 1) {
    const j = g.int(i + 1);
    [members[i], members[j]] = [members[j], members[i]];
  }
  const gap = () => g.pick(['', '', ' ', '\t', ' \t ']);
  return {
    text: `{${gap()}${members.join(`,${gap()}`)}${gap()}}`,
    idText,
    echo: duplicateId ? 'none' : echo,
    method,
  };
}

// The reply lines of one kvar-mcp given `lines`, in order.
async function rawLines(args, lines, env) {
  const child = spawn(MCP_BINARY, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const replies = [];
  const done = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('kvar-mcp did not end after its input closed'));
    }, 60000);
    createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (l) => replies.push(l));
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
  child.stdin.end(lines.map((l) => `${l}\n`).join(''));
  assert.equal(await done, 0);
  return replies;
}

describe('hostile modern requests against the 2026-07-28 schema', { timeout: 120000 }, () => {
  const token = newToken();
  let shard;

  before(async () => {
    shard = await startDevshard({ token });
  });

  after(async () => {
    if (shard) assert.deepEqual(await shard.stop(), { code: 0, signal: null });
  });

  for (const seed of [1, 2]) {
    it(`every reply conforms and echoes its id as sent (seed ${seed})`, async () => {
      const validate = schemaValidator();
      const g = generator(seed);
      const requests = Array.from({ length: LINES }, () => lineOf(g));
      const replies = await rawLines(['--admin-url', shard.url, '--read-only'],
        requests.map((r) => r.text), { TORVASHEN_SERVER_TOKEN: token });
      assert.equal(replies.length, requests.length);
      let echoed = 0;
      let refused = 0;
      let results = 0;
      replies.forEach((line, i) => {
        const sent = requests[i];
        const where = `line ${i}: ${sent.text.slice(0, 200)} -> ${line.slice(0, 300)}`;
        const reply = JSON.parse(line);
        const type = replyType(sent.method, reply);
        if (reply.result) results += 1;
        assert.ok(type, where);
        assert.deepEqual(validate(type, reply), [], where);
        assert.deepEqual(validate('JSONRPCMessage', reply), [], where);
        if (sent.echo === 'same') {
          assert.ok(line.startsWith(`{"id":${sent.idText},"jsonrpc":"2.0","result":`) ||
            line.endsWith(`},"id":${sent.idText},"jsonrpc":"2.0"}`), where);
          echoed += 1;
        } else {
          assert.equal(Object.hasOwn(reply, 'id'), false, where);
          assert.equal(reply.error?.code, -32600, where);
          refused += 1;
        }
        // No client text comes back longer than its 64-byte excerpt.
        if (reply.error) assert.ok(JSON.stringify(reply.error).length < 400, where);
      });
      // The mix reaches every kind of reply.
      assert.ok(echoed > LINES / 4 && refused > LINES / 4 && results > LINES / 50,
        `${echoed} echoed, ${refused} refused, ${results} results`);
    });
  }
});
