// Drives deskbridge-mcp with the official MCP TypeScript SDK client (stdio
// transport) on the private desktop named by DESKBRIDGE_E2E_ENV: lists the
// tools, takes a tree of a GTK form, presses its "Count" button by the
// record's reference and reads the form's own report of the press, checks
// that bad arguments and stale references come back as tool errors, and
// captures the screen and decodes the image.
//   node sdk_client_test.mjs /path/to/deskbridge-mcp
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import jpeg from 'jpeg-js';

const here = path.dirname(fileURLToPath(import.meta.url));
const server = process.argv[2];
const envFile = process.env.DESKBRIDGE_E2E_ENV;
if (!server || !envFile) {
  console.error('usage: DESKBRIDGE_E2E_ENV=DIR/env node sdk_client_test.mjs DESKBRIDGE_MCP');
  process.exit(2);
}

// The desktop's variables from its env file ("export NAME='value'" lines).
function desktopEnv(file) {
  const env = {};
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const m = line.match(/^export (\w+)='(.*)'$/) ?? line.match(/^export (\w+)=(\S*)$/);
    if (m) env[m[1]] = m[2];
  }
  return env;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, seconds, probe) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// The form application, whose state report (SIGUSR1) is the oracle.
function startForm(env) {
  const app = spawn('/usr/bin/python3', [path.join(here, '../e2e/apps/form_app.py')], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const lines = [];
  let pending = '';
  app.stdout.on('data', (chunk) => {
    pending += chunk;
    let nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      lines.push(JSON.parse(pending.slice(0, nl)));
      pending = pending.slice(nl + 1);
    }
  });
  return {
    app,
    async report() {
      const before = lines.length;
      app.kill('SIGUSR1');
      return until('the form to report', 10, () => lines.length > before && lines[lines.length - 1]);
    },
  };
}

// A stdio transport that keeps every message and transport error it sees.
function recordingTransport(env) {
  const transport = new StdioClientTransport({ command: server, args: [], env, stderr: 'pipe' });
  const seen = { messages: [], errors: [] };
  const start = transport.start.bind(transport);
  transport.start = async () => {
    const onmessage = transport.onmessage;
    const onerror = transport.onerror;
    transport.onmessage = (m, extra) => { seen.messages.push(m); onmessage?.(m, extra); };
    transport.onerror = (e) => { seen.errors.push(e); onerror?.(e); };
    return start();
  };
  return { transport, seen };
}

const text = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');

async function main() {
  const env = desktopEnv(envFile);
  const form = startForm(env);
  const scratch = mkdtempSync(path.join(tmpdir(), 'deskbridge-sdk-'));
  const { transport, seen } = recordingTransport(env);
  const client = new Client({ name: 'deskbridge-sdk-test', version: '1.0.0' });
  try {
    await client.connect(transport);
    const init = seen.messages.find((m) => m.result?.protocolVersion);
    assert.equal(init.result.protocolVersion, '2025-11-25');
    assert.equal(client.getServerVersion().name, 'deskbridge-mcp');
    await client.ping();

    const { tools } = await client.listTools();
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    for (const name of ['ping', 'apps', 'tree', 'press', 'click', 'type', 'key', 'capture', 'ocr', 'menuPath'])
      assert.ok(byName[name], `tool ${name}`);
    assert.equal(byName.tree.inputSchema.properties.pid.type, 'integer');
    assert.deepEqual(byName.capture.inputSchema.required, ['out']);

    const pid = form.app.pid;
    const window = await until('the form window', 20, async () => {
      const apps = (await client.callTool({ name: 'apps', arguments: {} })).structuredContent.apps;
      return apps.find((a) => a.pid === pid && a.windows.length > 0)?.windows[0];
    });

    const tree = await client.callTool({ name: 'tree', arguments: { pid, windowId: window.id } });
    assert.equal(tree.isError, false, text(tree));
    assert.match(text(tree), /Button label="Count"/);
    const count = tree.structuredContent.nodes.find((n) => n.role === 'Button' && n.label === 'Count');
    assert.ok(count, 'the Count button is listed');

    const press = await client.callTool({
      name: 'press',
      arguments: { pid, windowId: tree.structuredContent.windowId, path: count.path, role: count.role,
                   label: count.label, frame: count.frame },
    });
    assert.equal(press.isError, false, text(press));
    assert.equal((await form.report()).count, 1);

    const bad = await client.callTool({ name: 'tree', arguments: { pid: 'x' } });
    assert.equal(bad.isError, true);
    assert.match(text(bad), /^Invalid argument "pid"/);
    const stale = await client.callTool({
      name: 'press', arguments: { pid, path: [99, 99], role: 'Button', label: 'No such button' },
    });
    assert.equal(stale.isError, true);
    assert.match(text(stale), /^STALE_TARGET:/);
    assert.equal((await form.report()).count, 1);

    const out = path.join(scratch, 'capture.jpg');
    const capture = await client.callTool({ name: 'capture', arguments: { out } });
    assert.equal(capture.isError, false, text(capture));
    const image = capture.content.find((c) => c.type === 'image');
    assert.equal(image.mimeType, 'image/jpeg');
    const decoded = jpeg.decode(Buffer.from(image.data, 'base64'));
    assert.equal(decoded.width, capture.structuredContent.width);
    assert.equal(decoded.height, capture.structuredContent.height);
    const reply = seen.messages.find((m) => m.result?.content?.some((c) => c.type === 'image'));
    assert.ok(JSON.stringify(reply).length < 1000000);

    assert.deepEqual(seen.errors, []);
    console.log(`sdk client test passed: ${tools.length} tools, protocol ${init.result.protocolVersion}`);
  } finally {
    await client.close();
    form.app.kill();
    rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
