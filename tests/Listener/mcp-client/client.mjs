// A real MCP client for the end-to-end test: connects to the given URL with the official SDK, lists
// the tools, holds for 5 minutes, asks the status, releases, ends its session, and prints one JSON
// line with what it saw.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { LATEST_PROTOCOL_VERSION } from "@modelcontextprotocol/sdk/types.js";

const url = new URL(process.argv[2]);
const transport = new StreamableHTTPClientTransport(url);
const client = new Client({ name: "stayvant-e2e", title: "End-to-end client", version: "1.0.0" });

await client.connect(transport);
const sessionId = transport.sessionId;
const negotiatedVersion = transport.protocolVersion;
await client.ping();
const { tools } = await client.listTools();
const keptAwake = await client.callTool({
  name: "keep_mac_awake",
  arguments: { minutes: 5, reason: "end-to-end test" },
});
const status = await client.callTool({ name: "get_status", arguments: {} });
const released = await client.callTool({ name: "allow_sleep", arguments: {} });
await transport.terminateSession();
const sessionAfterTermination = transport.sessionId ?? null;
await client.close();

console.log(JSON.stringify({
  offeredVersion: LATEST_PROTOCOL_VERSION,
  negotiatedVersion,
  server: client.getServerVersion(),
  instructions: client.getInstructions(),
  sessionId,
  sessionAfterTermination,
  tools: tools.map((tool) => tool.name),
  keptAwake,
  status,
  released,
}));
