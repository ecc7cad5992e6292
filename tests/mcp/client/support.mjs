// What the MCP tests share: a simulated desktop in a fresh folder, the official client connected
// to `quorvane-control mcp` on it, and a raw JSON-lines peer for what the client does not send.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const HELPER = process.env.QC_HELPER;
if (!HELPER) throw new Error('QC_HELPER names the built quorvane-control');

// A folder with desktop.json holding `desktop` (an object; "EVENTS" in it names the events file).
export function desk(desktop) {
  const dir = mkdtempSync(join(tmpdir(), 'qc-mcp-'));
  const events = join(dir, 'events');
  writeFileSync(join(dir, 'desktop.json'), JSON.stringify(desktop).replaceAll('"EVENTS"', JSON.stringify(events)));
  return {
    dir,
    events,
    env: { ...process.env, QUORVANE_CONTROL_DESKTOP: join(dir, 'desktop.json'), HOME: dir },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

export async function connect(where) {
  const transport = new StdioClientTransport({ command: HELPER, args: ['mcp'], env: where.env, stderr: 'inherit' });
  const client = new Client({ name: 'quorvane-tests', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// Every raw peer's helper still running, so that a test failing half-way leaves none behind to
// keep the test process alive.
const running = new Set();
export function killRunning() {
  for (const child of running) child.kill('SIGKILL');
  running.clear();
}

// The helper in MCP mode spoken to line by line.
export class Raw {
  constructor(where, args = ['mcp']) {
    this.child = spawn(HELPER, args, { env: where.env, stdio: ['pipe', 'pipe', 'inherit'] });
    running.add(this.child);
    this.child.on('exit', () => running.delete(this.child));
    this.lines = [];
    this.waiters = [];
    let buffered = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf('\n')) >= 0) {
        this.lines.push(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
      }
      this.waiters.splice(0).forEach((wake) => wake());
    });
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
  }

  send(message) {
    this.child.stdin.write((typeof message === 'string' ? message : JSON.stringify(message)) + '\n');
  }

  // The next message parsed, or null when none comes within `ms`.
  async next(ms = 30000) {
    const deadline = Date.now() + ms;
    while (this.lines.length === 0) {
      const left = deadline - Date.now();
      if (left <= 0) return null;
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => { clearTimeout(timer); resolve(); });
      });
    }
    return JSON.parse(this.lines.shift());
  }

  async ask(message, ms) {
    this.send(message);
    return this.next(ms);
  }

  async end() {
    this.child.stdin.end();
    return this.exited;
  }
}

// Width and height from a Base64 PNG's header.
export function pngSize(base64) {
  const bytes = Buffer.from(base64, 'base64');
  if (bytes.toString('latin1', 1, 4) !== 'PNG') throw new Error('not a PNG file');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}
