// What the official MCP client hands a stdio server: its fixed list of
// variables plus the entry's env, never the rest of its own environment.
// Starts kvar-mcp with TORVASHEN_SERVER_TOKEN exported here: with an empty
// env entry (kvar_health must fail for want of a token), with
// TORVASHEN_SERVER_TOKEN_FILE in env (it must succeed), and as a client that
// passes its whole environment on (Claude Code, mcp-use) does, with a stale
// TORVASHEN_SERVER_TOKEN beside the token file (the file must win).
//
// Usage: node client_env.mjs KVAR_MCP ADMIN_URL TOKEN_FILE
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [mcp, adminUrl, tokenFile] = process.argv.slice(2);

async function health(env) {
  const transport = new StdioClientTransport({
    command: mcp,
    args: ["--read-only", "--admin-url", adminUrl],
    env,
    stderr: "pipe",
  });
  const client = new Client({ name: "kvar-config-test", version: "1" });
  await client.connect(transport);
  try {
    const result = await client.callTool({ name: "kvar_health", arguments: {} });
    return { isError: result.isError === true, text: result.content?.[0]?.text ?? "" };
  } finally {
    await client.close();
  }
}

let failed = false;
const bare = await health({});
if (!bare.isError || bare.text !== "TORVASHEN_SERVER_TOKEN is not set") {
  console.error(`FAIL: a token exported to the client reached kvar-mcp: ${bare.text.slice(0, 200)}`);
  failed = true;
} else {
  console.log("ok: a token in the client's own environment does not reach kvar-mcp");
}
const withFile = await health({ TORVASHEN_SERVER_TOKEN_FILE: tokenFile });
if (withFile.isError) {
  console.error(`FAIL: the token file named in env did not work: ${withFile.text}`);
  failed = true;
} else {
  console.log("ok: the token file named in env reaches kvar-mcp");
}
const whole = await health({
  ...process.env,
  TORVASHEN_SERVER_TOKEN: "stale-token-exported-in-the-shell",
  TORVASHEN_SERVER_TOKEN_FILE: tokenFile,
});
if (whole.isError) {
  console.error(`FAIL: a stale token in a passed-on environment beat the token file: ${whole.text}`);
  failed = true;
} else {
  console.log("ok: with the whole environment passed on, the token file wins over a stale token");
}
process.exit(failed ? 1 : 0);
