// Installs kvar-mcp's MCP bundle the way a desktop client does, and uses it.
//
// The bundle is unpacked and its mcp_config resolved with the bundle
// tooling's own code (@anthropic-ai/mcpb, pinned in packaging/mcpb:
// unpackExtension, getMcpConfigForManifest), for Linux and, with
// process.platform taken as "win32", for Windows. Each resolved command is
// started (the Windows one under Wine) with the resolved environment alone,
// lists its tools and calls kvar_health against a kvar-devshard of its own,
// with the settings a user would choose: read-only on and off, the token or
// the token file, the defaults.
//
// Usage: node install_bundle.mjs BUNDLE.mcpb KVAR_DEVSHARD WORK_DIR [--wine]
// Exit status 0 when every case passed. Every process started is stopped.
import { spawn, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const tooling = createRequire(join(root, 'packaging', 'mcpb', 'package.json'));
const mcpb = await import(pathToFileURL(tooling.resolve('@anthropic-ai/mcpb')).href);

const [bundle, devshardBinary, work, ...flags] = process.argv.slice(2);
if (!bundle || !devshardBinary || !work) {
  console.error('usage: node install_bundle.mjs BUNDLE.mcpb KVAR_DEVSHARD WORK_DIR [--wine]');
  process.exit(2);
}
const withWine = flags.includes('--wine');
const STEP_MS = 120_000;
const READ_TOOL_COUNT = 11;
const ALL_TOOL_COUNT = 26;
// kvar_kick, kvar_ban, kvar_block, kvar_grant, kvar_resource, kvar_vehicle_remove,
// kvar_server_restart, kvar_server_stop, kvar_economy_transfer.
const DESTRUCTIVE_TOOL_COUNT = 9;
const started = new Set();

function fail(what) {
  console.error(`bundle test: ${what}`);
  for (const child of started) child.kill('SIGKILL');
  process.exit(1);
}

function stopAll() {
  for (const child of started) child.kill('SIGTERM');
}

// kvar-devshard on a free loopback port; resolves to its origin.
function startShard(token) {
  const shard = spawn(devshardBinary, ['--listen', '127.0.0.1:0', '--quiet'], {
    env: { TORVASHEN_SERVER_TOKEN: token },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  started.add(shard);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('kvar-devshard did not start')), STEP_MS);
    createInterface({ input: shard.stdout }).on('line', (line) => {
      const m = /^listening on (127\.0\.0\.1:\d+)$/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(`http://${m[1]}`);
      }
    });
    shard.on('exit', (code) => reject(new Error(`kvar-devshard exited with status ${code}`)));
  });
}

// One session with the resolved server: initialize, tools/list, kvar_health.
function session(config) {
  const [command, args] = withWineIfWindows(config);
  // A desktop client starts the server with the configuration's env (and a
  // few variables of its own); nothing of this test's environment.
  const env = { ...config.env };
  if (config.windows) Object.assign(env, wineEnvironment());
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  started.add(child);
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const replies = new Map();
  const lines = createInterface({ input: child.stdout });
  const messages = [
    { jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {},
                clientInfo: { name: 'bundle-test', version: '1' } } },
    { jsonrpc: '2.0', method: 'notifications/initialized' },
    { jsonrpc: '2.0', id: 2, method: 'tools/list' },
    { jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'kvar_health', arguments: {} } },
  ];
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no replies in time; stderr: ${stderr}`));
    }, STEP_MS);
    lines.on('line', (line) => {
      const reply = JSON.parse(line);
      replies.set(reply.id, reply);
      if (replies.size === 3) {
        clearTimeout(timer);
        child.stdin.end();
      }
    });
    child.on('exit', (code) => {
      started.delete(child);
      clearTimeout(timer);
      if (replies.size === 3) resolve({ replies, stderr });
      else reject(new Error(`kvar-mcp exited with status ${code}; stderr: ${stderr}`));
    });
    for (const m of messages) child.stdin.write(`${JSON.stringify(m)}\n`);
  });
}

function withWineIfWindows(config) {
  return config.windows ? ['wine', [config.command, ...(config.args ?? [])]]
                        : [config.command, config.args ?? []];
}

function wineEnvironment() {
  const keep = ['WINEPREFIX', 'WINEDEBUG', 'WINEDLLOVERRIDES', 'HOME', 'PATH', 'DISPLAY'];
  return Object.fromEntries(keep.filter((k) => process.env[k]).map((k) => [k, process.env[k]]));
}

function winePath(path) {
  return execFileSync('winepath', ['-w', path], { env: process.env }).toString().trim();
}

// The mcp_config a desktop client on `platform` gets for these settings.
async function resolve(manifest, extensionPath, platform, userConfig) {
  const real = Object.getOwnPropertyDescriptor(process, 'platform');
  Object.defineProperty(process, 'platform', { value: platform });
  try {
    return await mcpb.getMcpConfigForManifest({
      manifest, extensionPath, systemDirs: {}, userConfig,
      pathSeparator: platform === 'win32' ? '\\' : '/',
    });
  } finally {
    Object.defineProperty(process, 'platform', real);
  }
}

async function main() {
  mkdirSync(work, { recursive: true });
  const ext = join(work, 'installed');
  if (!(await mcpb.unpackExtension({ mcpbPath: bundle, outputDir: ext, silent: true }))) {
    fail(`cannot unpack ${bundle}`);
  }
  const manifest = JSON.parse(readFileSync(join(ext, 'manifest.json'), 'utf8'));
  const platforms = [...(manifest.compatibility?.platforms ?? [])].sort();
  if (JSON.stringify(platforms) !== JSON.stringify(['linux', 'win32'])) {
    fail(`compatibility.platforms is ${JSON.stringify(platforms)}, not linux and win32`);
  }
  if (manifest.server?.type !== 'binary') fail('server.type is not "binary"');
  for (const [key, option] of Object.entries(manifest.user_config ?? {})) {
    if (!option.required && option.default === undefined) {
      fail(`the optional setting ${key} has no default`);
    }
  }
  if (!manifest.user_config?.token?.sensitive) fail('the token setting is not sensitive');
  if (manifest.user_config?.read_only?.default !== true) fail('read-only is not on by default');

  const token = randomBytes(16).toString('hex');
  const tokenFile = join(work, 'token');
  writeFileSync(tokenFile, `${token}\n`, { mode: 0o600 });
  const adminUrl = await startShard(token);
  console.log(`kvar-devshard at ${adminUrl}`);

  const cases = [
    { name: 'defaults, token', platform: 'linux',
      settings: { admin_url: adminUrl, token }, tools: READ_TOOL_COUNT },
    { name: 'read-only off, token file', platform: 'linux',
      settings: { admin_url: adminUrl, token_file: tokenFile, read_only: false },
      tools: ALL_TOOL_COUNT },
    { name: 'read-only on, token file wins over a wrong token', platform: 'linux',
      settings: { admin_url: adminUrl, token: 'not-the-token', token_file: tokenFile,
                  read_only: true },
      tools: READ_TOOL_COUNT },
    // The policy settings reach the server: the destructive tools withheld
    // from a full server, with a confirmation class and an action limit set.
    { name: 'read-only off, destructive tools withheld', platform: 'linux',
      settings: { admin_url: adminUrl, token_file: tokenFile, read_only: false,
                  disabled_tools: 'destructive', action_limit: '20/min', list_paging: true,
                  confirm: 'mutating' },
      tools: ALL_TOOL_COUNT - DESTRUCTIVE_TOOL_COUNT },
  ];
  if (withWine) {
    cases.push(
      { name: 'Windows, read-only on, token file', platform: 'win32',
        settings: { admin_url: adminUrl, token_file: winePath(tokenFile), read_only: true },
        tools: READ_TOOL_COUNT },
      { name: 'Windows, read-only off, token', platform: 'win32',
        settings: { admin_url: adminUrl, token, read_only: false }, tools: ALL_TOOL_COUNT },
    );
  }

  for (const c of cases) {
    const extensionPath = c.platform === 'win32' ? winePath(ext) : ext;
    const config = await resolve(manifest, extensionPath, c.platform, c.settings);
    if (!config) fail(`${c.name}: no mcp_config resolved`);
    const text = JSON.stringify(config);
    if (text.includes('${')) fail(`${c.name}: a variable is left unresolved: ${text}`);
    const expectedBinary = c.platform === 'win32' ? 'windows-x86_64/kvar-mcp.exe'
                                                  : 'linux-x86_64/kvar-mcp';
    if (!config.command.replaceAll('\\', '/').endsWith(`server/${expectedBinary}`)) {
      fail(`${c.name}: the command is ${config.command}`);
    }
    let outcome;
    try {
      outcome = await session({ ...config, windows: c.platform === 'win32' });
    } catch (e) {
      fail(`${c.name}: ${e.message}`);
    }
    const { replies, stderr } = outcome;
    const info = replies.get(1)?.result?.serverInfo;
    if (info?.version !== manifest.version) {
      fail(`${c.name}: serverInfo says ${JSON.stringify(info)}, the manifest ${manifest.version}`);
    }
    const tools = replies.get(2)?.result?.tools ?? [];
    if (tools.length !== c.tools) fail(`${c.name}: ${tools.length} tools listed, expected ${c.tools}`);
    if (c.tools === ALL_TOOL_COUNT) {
      const listed = tools.map((t) => t.name).sort();
      const declared = manifest.tools.map((t) => t.name).sort();
      if (JSON.stringify(listed) !== JSON.stringify(declared)) {
        fail(`${c.name}: the manifest's tools are not the ones the server lists`);
      }
    }
    if (c.settings.list_paging !== undefined) {
      const players = tools.find((t) => t.name === 'kvar_players');
      const pages = players?.inputSchema?.properties?.limit !== undefined;
      if (pages !== c.settings.list_paging) {
        fail(`${c.name}: kvar_players ${pages ? 'offers' : 'does not offer'} limit`);
      }
    }
    const health = replies.get(3)?.result;
    if (!health || health.isError) {
      fail(`${c.name}: kvar_health failed: ${JSON.stringify(replies.get(3)).slice(0, 300)}`);
    }
    const everything = JSON.stringify([...replies.values()]) + stderr;
    if (everything.includes(token)) fail(`${c.name}: the token reached the server's output`);
    console.log(`ok: ${c.name} (${c.platform}): ${tools.length} tools, kvar_health answered`);
  }
}

try {
  await main();
} finally {
  stopAll();
}
console.log('bundle test: passed');
