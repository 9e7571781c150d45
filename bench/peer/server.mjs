// The benchmark's comparison point: the small pass-through MCP server an
// operator would write with the official TypeScript SDK. It offers
// kvar_health and kvar_players; each fetches its admin endpoint with the
// bearer token from TORVASHEN_SERVER_TOKEN and returns the body as the text
// content, and as structuredContent when the body is a JSON object.
// Usage: node server.mjs [--admin-url http://127.0.0.1:PORT]
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";

function adminUrl(argv) {
  const i = argv.indexOf("--admin-url");
  if (i >= 0 && i + 1 < argv.length) return argv[i + 1];
  return process.env.ADMIN_URL ?? "http://127.0.0.1:39002";
}

const origin = adminUrl(process.argv.slice(2)).replace(/\/+$/, "");
const token = process.env.TORVASHEN_SERVER_TOKEN ?? "";

// One GET of the admin API, passed through as the tool result.
async function passThrough(path) {
  try {
    const response = await fetch(origin + path, {
      headers: { Authorization: `Bearer ${token}`, Connection: "close" },
    });
    const text = await response.text();
    if (!response.ok) {
      return {
        content: [{ type: "text", text: `admin request ${path} failed with HTTP ${response.status}` }],
        isError: true,
      };
    }
    const value = JSON.parse(text);
    const result = { content: [{ type: "text", text }], isError: false };
    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      result.structuredContent = value;
    }
    return result;
  } catch (error) {
    return { content: [{ type: "text", text: String(error) }], isError: true };
  }
}

const server = new McpServer({ name: "kvar-bench-peer", version: "1.0.0" });

server.registerTool(
  "kvar_health",
  { description: "Read the server health, tick, player, vehicle, NPC and anti-cheat counters." },
  async () => passThrough("/v1/health"),
);

server.registerTool(
  "kvar_players",
  { description: "List connected players from the admin view. The admin API does not return IP addresses." },
  async () => passThrough("/v1/players"),
);

await server.connect(new StdioServerTransport());
