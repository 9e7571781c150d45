// Harness for the modern-era tests: connects the v2 MCP client
// (@modelcontextprotocol/client) to a kvar-mcp started against a shard, in
// one of its version-negotiation modes, optionally over a transport that
// records every message and counts how often it started a process; and
// validates messages against the 2026-07-28 JSON Schema kept in tests/data.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import Ajv2020 from 'ajv/dist/2020.js';
import { Client } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';

import { CALL_TIMEOUT_MS, MCP_BINARY, failureText, success } from './harness.mjs';

export const MODERN_VERSION = '2026-07-28';

// The SDK's stdio transport, recording what passes and counting the
// processes it starts. Being a subclass, the client probes the server's era
// on it in place instead of on a throwaway sibling process.
export class RecordingTransport extends StdioClientTransport {
  constructor(params) {
    super(params);
    // The base class declares onmessage as a field; the accessors below
    // take its place.
    delete this.onmessage;
    this.starts = 0;
    this.sent = [];
    this.received = [];
  }

  async start() {
    this.starts += 1;
    return super.start();
  }

  async send(message, options) {
    this.sent.push(message);
    return super.send(message, options);
  }

  set onmessage(handler) {
    this._recordedHandler = handler;
  }

  get onmessage() {
    const handler = this._recordedHandler;
    if (handler === undefined) return undefined;
    return (message, extra) => {
      this.received.push(message);
      return handler(message, extra);
    };
  }
}

// Connects a v2 client in `mode` ({ pin }, 'auto' or 'legacy'). Resolves to
// the client, its transport, kvar-mcp's standard error so far, and the tool
// calls call(), value() and failure() as in harness.mjs.
// `env` adds variables to kvar-mcp's environment.
export async function connectV2(shard, {
  token, readOnly = false, mode, recording = false, env = {},
}) {
  const args = ['--admin-url', shard.url];
  if (readOnly) args.push('--read-only');
  const Transport = recording ? RecordingTransport : StdioClientTransport;
  const transport = new Transport({
    command: MCP_BINARY,
    args,
    env: { ...env, TORVASHEN_SERVER_TOKEN: token },
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr?.setEncoding('utf8');
  transport.stderr?.on('data', (text) => {
    stderr += text;
  });
  const client = new Client({ name: 'kvar-mcp-e2e-v2', version: '1.0.0' },
    { versionNegotiation: { mode } });
  try {
    await client.connect(transport, { timeout: 10000 });
  } catch (error) {
    await transport.close().catch(() => {});
    throw new Error(`cannot connect to kvar-mcp (${JSON.stringify(mode)}): ${error.message}\n${stderr}`);
  }
  return {
    client,
    transport,
    stderr: () => stderr,
    async call(name, args = {}) {
      return client.callTool({ name, arguments: args }, { timeout: CALL_TIMEOUT_MS });
    },
    // Calls one tool that must succeed; returns its value, checked by the
    // structuredContent rule of the era the client negotiated.
    async value(name, args = {}) {
      const result = await this.call(name, args);
      return client.getProtocolEra() === 'modern' ? modernSuccess(result, name) : success(result, name);
    },
    // Calls one tool that must fail; returns its message.
    async failure(name, args = {}) {
      return failureText(await this.call(name, args), name);
    },
    async close() {
      await client.close();
    },
  };
}

// The value of a successful modern tool result: its one text content parsed
// as JSON, which structuredContent equals whatever its type.
export function modernSuccess(result, name = 'tool') {
  const text = result.content?.[0]?.text;
  assert.equal(result.isError, false, `${name} failed: ${text}`);
  assert.equal(result.content.length, 1, `${name}: one content element`);
  assert.equal(result.content[0].type, 'text');
  const value = JSON.parse(text);
  assert.deepEqual(result.structuredContent, value, `${name}: structuredContent equals the text`);
  return value;
}

// A validator for the $defs of the 2026-07-28 schema: validate(name, value)
// returns the list of schema errors (empty when the value conforms).
export function schemaValidator() {
  const schema = JSON.parse(readFileSync(
    new URL('../data/mcp-2026-07-28/schema.json', import.meta.url), 'utf8'));
  // The formats (uri, byte) are not used by kvar-mcp's replies.
  const ajv = new Ajv2020({ strict: false, validateFormats: false, allErrors: true });
  ajv.addSchema(schema, 'mcp');
  return (name, value) => {
    const validate = ajv.getSchema(`mcp#/$defs/${name}`);
    assert.ok(validate, `the schema defines ${name}`);
    return validate(value) ? [] : validate.errors.map((e) => `${e.instancePath} ${e.message}`);
  };
}

// The name in the 2026-07-28 schema of the reply to a request for `method`.
export function replyType(method, reply) {
  if (reply.error) {
    return reply.error.code === -32022 ? 'UnsupportedProtocolVersionError' : 'JSONRPCErrorResponse';
  }
  return {
    'server/discover': 'DiscoverResultResponse',
    'tools/list': 'ListToolsResultResponse',
    'tools/call': 'CallToolResultResponse',
  }[method];
}
