// The official MCP client against `quorvane-control mcp` on a simulated desktop.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import Ajv2020Module from 'ajv/dist/2020.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { Raw, connect, desk, killRunning, pngSize } from './support.mjs';

const Ajv2020 = Ajv2020Module.default ?? Ajv2020Module;
const APP = 'com.example.app';
const TOOLS = ['hello', 'apps', 'open', 'window', 'screenshot', 'read', 'find', 'locate', 'activate', 'fill', 'click',
  'move', 'drag', 'scroll', 'type', 'key', 'wait', 'cursor', 'record_start', 'record_stop', 'frames', 'storage',
  'sessions', 'clear'];
const READ_ONLY = ['hello', 'apps', 'window', 'read', 'find', 'screenshot', 'wait', 'cursor', 'frames', 'storage',
  'sessions'];
const HARMLESS = ['locate', 'move', 'open'];

// A window of 2000 × 1200 points pictured at two pixels a point: 4000 × 2400 pixels, far over what
// hosts take. An app that never finishes opening holds a command up for its 20 seconds.
const DESKTOP = {
  user: 'ada', host: 'desk', scale: 2, events: 'EVENTS',
  running: [{
    id: APP, name: 'Example', pid: 501, main: 0, focused: 0,
    windows: [{
      AXRole: 'AXWindow', AXTitle: 'Main', AXPosition: [100, 50], AXSize: [2000, 1200], color: '#ffffff',
      children: [
        { id: 'ok', AXRole: 'AXButton', AXTitle: 'OK', AXPosition: [110, 60], AXSize: [80, 30], actions: ['AXPress'], color: '#00ff00' },
        { id: 'check', AXRole: 'AXCheckBox', AXTitle: 'Remember', AXValue: 0, AXPosition: [110, 100], AXSize: [80, 20], actions: ['AXPress'] },
        { id: 'who', AXRole: 'AXTextField', AXTitle: 'Who', AXValue: 'Ada', AXPosition: [110, 130], AXSize: [200, 20], settable: ['AXValue', 'AXFocused'] },
      ],
    }],
  }],
  folders: { '~/Applications': [{ entry: 'Stuck.app', id: 'com.example.stuck', open: 'hang' }] },
};
// A window whose whole tree is over 1 MiB of text: 1500 buttons with long names.
DESKTOP.running.push({
  id: 'com.example.big', name: 'Big', pid: 502, main: 0,
  windows: [{
    AXRole: 'AXWindow', AXTitle: 'Big', AXPosition: [0, 0], AXSize: [400, 300],
    children: Array.from({ length: 1500 }, (_, i) => ({
      id: `b${i}`, AXRole: 'AXButton', AXTitle: `Button ${i} ${'x'.repeat(1000)}`, AXPosition: [0, 0], AXSize: [10, 10],
    })),
  }],
});

const text = (result) => result.content.filter((block) => block.type === 'text').map((block) => block.text);

describe('quorvane-control mcp with the official client', () => {
  let where, client;
  before(async () => {
    where = desk(DESKTOP);
    client = await connect(where);
  });
  after(async () => {
    await client?.close();
    where?.remove();
  });

  test('the handshake names the server, its tool capability and how to work with it', () => {
    assert.equal(client.getServerVersion().name, 'quorvane-control');
    assert.equal(client.getServerVersion().title, 'Quorvane Control');
    assert.deepEqual(client.getServerCapabilities().tools, { listChanged: false });
    assert.match(client.getInstructions(), /`apps`.*`read`.*ref/s);
  });

  test('tools/list has one tool per command in the table order, each with a valid strict schema', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), TOOLS);
    const ajv = new Ajv2020({ strict: true, allErrors: true });
    for (const tool of tools) {
      assert.ok(tool.title && tool.description.length > 40, tool.name);
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
      const validate = ajv.compile(tool.inputSchema);  // throws for a schema that is not valid
      assert.equal(validate({ unknown: 1, app: APP }), false, `${tool.name} takes no extra members`);
      assert.equal(tool.annotations.readOnlyHint, READ_ONLY.includes(tool.name), tool.name);
      if (!READ_ONLY.includes(tool.name)) assert.equal(tool.annotations.destructiveHint, !HARMLESS.includes(tool.name), tool.name);
    }
    const schema = (name) => ajv.compile(tools.find((tool) => tool.name === name).inputSchema);
    assert.ok(schema('click')({ app: APP, at: { x: 1, y: 2 }, button: 'right', count: 2, modifiers: ['cmd'] }));
    assert.equal(schema('click')({ app: APP, at: { x: 1 } }), false);
    assert.equal(schema('click')({ app: APP, at: { x: 1, y: 2 }, count: 4 }), false);
    assert.equal(schema('read')({ app: APP, filter: 'all' }), false);
    assert.equal(schema('activate')({ app: APP }), false);
    assert.ok(schema('hello')({}));
  });

  test('a read answers the entries as compact JSON text', async () => {
    const result = await client.callTool({ name: 'read', arguments: { app: APP, filter: 'interactive' } });
    assert.equal(result.isError, undefined);
    const entries = JSON.parse(text(result)[0]);
    assert.deepEqual(entries.map((entry) => entry.name), ['OK', 'Remember', 'Who']);
    assert.ok(entries.every((entry) => /^e[0-9]+$/.test(entry.ref)));
    assert.equal(result.structuredContent, undefined);  // an array is not structured content

    const window = await client.callTool({ name: 'window', arguments: { app: APP } });
    assert.deepEqual(window.structuredContent, { width: 2000, height: 1200, title: 'Main' });
    assert.deepEqual(JSON.parse(text(window)[0]), window.structuredContent);
  });

  test('element actions and input act on the desktop', async () => {
    const entries = JSON.parse(text(await client.callTool({ name: 'read', arguments: { app: APP, filter: 'interactive' } }))[0]);
    const ref = (name) => entries.find((entry) => entry.name === name).ref;
    const pressed = await client.callTool({ name: 'activate', arguments: { app: APP, ref: ref('Remember') } });
    assert.deepEqual(text(pressed), ['null']);
    const filled = await client.callTool({ name: 'fill', arguments: { app: APP, ref: ref('Who'), value: 'Grace' } });
    assert.equal(filled.isError, undefined);
    const again = JSON.parse(text(await client.callTool({ name: 'read', arguments: { app: APP, filter: 'interactive' } }))[0]);
    assert.deepEqual(again[1].states, ['checked']);
    assert.equal(again[2].value, 'Grace');

    await client.callTool({ name: 'click', arguments: { app: APP, at: { x: 10, y: 20 } } });
    await client.callTool({ name: 'type', arguments: { app: APP, text: 'hi' } });
    const events = readFileSync(where.events, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    const clicks = events.filter((event) => event.type === 'mouse' && event.event === 1);
    assert.deepEqual([clicks.at(-1).x, clicks.at(-1).y], [110, 70]);
    assert.ok(events.some((event) => event.type === 'key' && event.text === 'hi'));
    const cursor = await client.callTool({ name: 'cursor', arguments: { app: APP } });
    assert.deepEqual(cursor.structuredContent, { x: 10, y: 20 });
  });

  test('a screenshot is an image block within the host caps, with the factor to window points', async () => {
    const result = await client.callTool({ name: 'screenshot', arguments: { app: APP } });
    assert.equal(result.content.length, 2);
    const [caption, image] = result.content;
    assert.equal(image.type, 'image');
    assert.equal(image.mimeType, 'image/png');
    const size = pngSize(image.data);
    // 4000 × 2400 pixels scaled evenly to at most 1.15 megapixels.
    assert.deepEqual(size, { width: 1384, height: 830 });
    assert.ok(size.width * size.height <= 1150000 && Math.max(size.width, size.height) <= 1568);
    assert.equal(caption.text, 'screenshot.png: 1384×830 pixels (made smaller from 4000×2400 to fit the host), ' +
      'showing the whole window of 2000×1200 points. Window point = picture pixel × 1.4451.');

    // A small region enlarged stays as it is, and maps from its own corner.
    const region = await client.callTool({ name: 'screenshot', arguments: { app: APP, region: { x: 10, y: 10, width: 100, height: 50 } } });
    assert.deepEqual(pngSize(region.content[1].data), { width: 400, height: 200 });
    assert.match(region.content[0].text, /400×200 pixels, showing the region at x 10, y 10, 100×50 points of the window\. Window point = \(10 \+ pixel x × 0\.25, 10 \+ pixel y × 0\.25\)\.$/);
  });

  test('a recording is started, stopped and looked at through frames', async () => {
    const started = await client.callTool({ name: 'record_start', arguments: { app: APP, seconds: 5, fps: 10 } });
    assert.equal(started.isError, undefined, text(started)[0]);
    const name = started.structuredContent.recording;
    await new Promise((resolve) => setTimeout(resolve, 1200));
    const stopped = await client.callTool({ name: 'record_stop', arguments: { recording: name } });
    assert.equal(stopped.isError, undefined, text(stopped)[0]);
    const frames = await client.callTool({ name: 'frames', arguments: { recording: name, count: 2 } });
    assert.equal(frames.isError, undefined, text(frames)[0]);
    const images = frames.content.filter((block) => block.type === 'image');
    assert.equal(images.length, 2);
    for (const image of images) assert.deepEqual(pngSize(image.data), { width: 1384, height: 830 });
    assert.match(frames.content[0].text, new RegExp(`^recording ${name}, [0-9.]+ s long: 2 pictures follow`));
    assert.match(frames.content[1].text, /^frame-[0-9.]+s\.png at [0-9.]+ s: 1384×830 pixels \(made smaller from 2000×1200 to fit the host\)\. Window point ≈ picture pixel × 1\.4451\.$/);
  });

  test("a failing command is an error result with the helper's sentence", async () => {
    const result = await client.callTool({ name: 'activate', arguments: { app: APP, ref: 'e99' } });
    assert.equal(result.isError, true);
    assert.deepEqual(text(result), ['e99 is not a reference this window has given; read it again']);
    const absent = await client.callTool({ name: 'read', arguments: { app: 'com.example.none' } });
    assert.equal(absent.isError, true);
    assert.match(text(absent)[0], /^com\.example\.none is not running/);
  });

  test('a text answer over 1 MiB is refused with how to ask for less', async () => {
    const whole = await client.callTool({ name: 'read', arguments: { app: 'com.example.big' } });
    assert.equal(whole.isError, true);
    assert.match(text(whole)[0], /^the answer is [0-9]+ bytes, more than the 1048576 an MCP host takes; ask for less: read with a smaller depth, below one element with ref, or with filter "interactive"$/);
    const shallow = await client.callTool({ name: 'read', arguments: { app: 'com.example.big', depth: 1 } });
    assert.equal(shallow.isError, undefined);
  });

  test('an unknown tool is a protocol error -32602', async () => {
    await assert.rejects(client.callTool({ name: 'nope', arguments: {} }),
      (error) => error instanceof McpError && error.code === -32602);
  });
});

describe('quorvane-control mcp line by line', () => {
  let where;
  before(() => { where = desk(DESKTOP); });
  after(() => {
    killRunning();
    where?.remove();
  });

  test('bad lines and unknown methods are answered at once, and the end of input ends it with status 0', async () => {
    const raw = new Raw(where);
    assert.deepEqual(await raw.ask('{"jsonrpc":"2.0","id":1,"method":'),
      { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'the line is not JSON' } });
    assert.equal((await raw.ask({ jsonrpc: '2.0', id: 2, method: 'resources/list' })).error.code, -32601);
    assert.deepEqual(await raw.ask({ jsonrpc: '2.0', id: 3, method: 'ping' }), { jsonrpc: '2.0', id: 3, result: {} });
    assert.equal(await raw.end(), 0);
  });

  test('a cancelled call is never answered, and nothing waits behind a long one but other calls', async () => {
    const raw = new Raw(where);
    const call = (id, name, args) => ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args } });
    raw.send(call(10, 'open', { app: 'com.example.stuck' }));  // holds the calls for 20 seconds
    raw.send(call(11, 'hello', {}));
    raw.send(call(12, 'apps', {}));
    raw.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 10, reason: 'took too long' } });
    raw.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 11 } });
    // Answered while the open still holds the calls (20 seconds): well before that, with room for a
    // slow start under a sanitizer on a busy machine.
    const started = Date.now();
    assert.equal((await raw.ask({ jsonrpc: '2.0', id: 13, method: 'nothing' }, 12000)).error.code, -32601);
    assert.ok(Date.now() - started < 12000);
    // Only the call that was not cancelled is answered, once the running one has ended.
    const answered = await raw.next(60000);
    assert.equal(answered.id, 12);
    assert.equal(await raw.next(1000), null);
    assert.equal(await raw.end(), 0);
  });

  test('a 2026-07-28 client discovers the server and calls without an opening exchange', async () => {
    const raw = new Raw(where);
    const meta = { 'io.modelcontextprotocol/protocolVersion': '2026-07-28', 'io.modelcontextprotocol/clientCapabilities': {},
      'io.modelcontextprotocol/clientInfo': { name: 'raw', version: '1' } };
    const discovered = await raw.ask({ jsonrpc: '2.0', id: 'd', method: 'server/discover', params: { _meta: meta } });
    assert.equal(discovered.result.resultType, 'complete');
    assert.deepEqual(discovered.result.supportedVersions, ['2026-07-28', '2025-11-25', '2025-06-18', '2025-03-26']);
    assert.deepEqual(discovered.result.capabilities, { tools: { listChanged: false } });
    assert.equal(discovered.result._meta['io.modelcontextprotocol/serverInfo'].name, 'quorvane-control');
    assert.match(discovered.result.instructions, /read/);

    const listed = await raw.ask({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: { _meta: meta } });
    assert.equal(listed.result.resultType, 'complete');
    assert.equal(listed.result.tools.length, TOOLS.length);
    assert.equal(listed.result.cacheScope, 'public');

    const called = await raw.ask({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { _meta: meta, name: 'window', arguments: { app: APP } } });
    assert.deepEqual(called.result, { content: [{ type: 'text', text: '{"width":2000,"height":1200,"title":"Main"}' }],
      structuredContent: { width: 2000, height: 1200, title: 'Main' }, resultType: 'complete' });

    const refused = await raw.ask({ jsonrpc: '2.0', id: 3, method: 'tools/list', params: { _meta: { ...meta, 'io.modelcontextprotocol/protocolVersion': '2030-01-01' } } });
    assert.equal(refused.error.code, -32022);
    assert.equal(refused.error.data.requested, '2030-01-01');
    assert.equal(await raw.end(), 0);
  });

  test('initialize echoes a known version and otherwise answers the newest one it speaks', async () => {
    const raw = new Raw(where);
    const open = (id, version) => ({ jsonrpc: '2.0', id, method: 'initialize',
      params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
    assert.equal((await raw.ask(open(1, '2025-03-26'))).result.protocolVersion, '2025-03-26');
    assert.equal((await raw.ask(open(2, '2024-11-05'))).result.protocolVersion, '2025-11-25');
    raw.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    assert.deepEqual(await raw.ask({ jsonrpc: '2.0', id: 3, method: 'ping' }), { jsonrpc: '2.0', id: 3, result: {} });
    assert.equal(await raw.end(), 0);
  });
});
