// What the browser tests of the status page share: the browser, the agent
// under test, the Navo Hub simulator, the stand-in label printer, and
// waiting for conditions with a deadline.
'use strict';
const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const {chromium} = require('playwright-core');

const root = path.resolve(__dirname, '../..');
const buildDir = process.env.NAVO_BUILD_DIR || path.join(root, 'build/linux');
const shotsDir = path.join(buildDir, 'e2e-shots');
const toolsDir = path.join(buildDir, 'tools/hubsim');

// Polls `check` until it returns a truthy value (which is returned) or the
// time is up (which throws, naming what was awaited).
async function until(what, check, ms = 5000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}` + (last ? `: ${last.message}` : ''));
    await new Promise(r => setTimeout(r, 25));
  }
}

function tempDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `navo-e2e-${name}-`));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const {port} = s.address();
      s.close(() => resolve(port));
    });
  });
}

function chromiumPath() {
  if (process.env.NAVO_CHROMIUM) return process.env.NAVO_CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
}

// A headless Chromium with a profile of its own, removed at close.
async function openBrowser() {
  const profile = tempDir('profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    viewport: {width: 760, height: 900},
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

// A child process whose output lines can be awaited.
class Child {
  constructor(file, args, opts = {}) {
    this.lines = [];
    this.exited = new Promise(resolve => { this.onExit = resolve; });
    this.proc = spawn(file, args, {stdio: ['pipe', 'pipe', 'pipe'], ...opts});
    this.proc.on('exit', (code, signal) => { this.exitCode = code ?? signal; this.onExit(this.exitCode); });
    for (const stream of [this.proc.stdout, this.proc.stderr]) {
      readline.createInterface({input: stream}).on('line', l => this.lines.push(l));
    }
  }
  running() { return this.exitCode === undefined; }
  async line(what, re, ms = 5000) {
    return until(what, () => this.lines.map(l => l.match(re)).find(Boolean), ms);
  }
  send(text) { this.proc.stdin.write(text + '\n'); }
  async stop() {
    if (this.running()) this.proc.kill('SIGTERM');
    await this.exited;
  }
}

// navo-labelsink on an ephemeral port; `labels()` are the payloads so far
// (it shows each one quoted, which for plain ZPL reads as JSON).
async function startSink() {
  const c = new Child(path.join(toolsDir, 'navo-labelsink'), ['0']);
  const m = await c.line('the label sink', /a label printer on 127\.0\.0\.1:(\d+)/);
  const unquote = q => { try { return JSON.parse(q); } catch (e) { return q; } };
  return {
    port: Number(m[1]),
    labels: () => c.lines.map(l => l.match(/^label \d+ \(\d+ bytes\): (.*)$/)).filter(Boolean).map(m => unquote(m[1])),
    stop: () => c.stop(),
  };
}

// navo-hubsim with pairing codes and a network label printer; `port` 0
// takes an ephemeral one, a known port brings it back where it was.
async function startHub({codes, printerPort, port = 0}) {
  const args = ['--port', String(port), ...codes.flatMap(c => ['--code', c])];
  if (printerPort) args.push('--printer-host', '127.0.0.1', '--printer-port', String(printerPort));
  const c = new Child(path.join(toolsDir, 'navo-hubsim'), args);
  const m = await c.line('the hub simulator', /Navo Hub simulator at (http:\/\/127\.0\.0\.1:(\d+))/);
  return {
    base: m[1],
    port: Number(m[2]),
    child: c,
    queueLabel(file) { c.send('label ' + file); },
    stop: () => c.stop(),
  };
}

// The agent under test, in a data folder of its own, answering on `url`.
async function startAgent() {
  const dir = tempDir('agent');
  const port = await freePort();
  const watch = path.join(dir, 'invoices');
  fs.mkdirSync(watch);
  const args = ['-no-install', '-config', path.join(dir, 'config.json'), '-port', String(port),
                '-watch-dir', watch, '-background'];
  const c = new Child(path.join(buildDir, 'src/app/navo-print'), args, {
    env: {...process.env, HOME: dir, XDG_CONFIG_HOME: dir},
  });
  const url = `http://127.0.0.1:${port}/`;
  await until('the agent to answer', async () => {
    if (!c.running()) throw new Error('the agent exited: ' + c.lines.join('\n'));
    return (await fetch(url + 'api/status')).ok;
  }, 10000);
  return {
    url, port, dir, child: c,
    status: async () => (await fetch(url + 'api/status')).json(),
    async stop() {
      await c.stop();
      fs.rmSync(dir, {recursive: true, force: true});
    },
  };
}

async function shot(page, name) {
  fs.mkdirSync(shotsDir, {recursive: true});
  await page.screenshot({path: path.join(shotsDir, name + '.png'), fullPage: true});
}

// Accepts every confirm() the page asks, remembering its text.
function acceptDialogs(page) {
  const asked = [];
  page.on('dialog', d => { asked.push(d.message()); d.accept(); });
  return asked;
}

// Script errors and console errors of the page (a refused inline script
// or style, a request the policy blocked). Error replies that the page
// handles itself are logged by the browser too; those are left out.
function pageErrors(page) {
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => {
    if (m.type() === 'error' && !/^Failed to load resource: the server responded with a status/.test(m.text())) {
      errors.push(m.text());
    }
  });
  return errors;
}

// What the page shows in one property of the element `sel` ("class" for
// its class list, "visible" for whether it is laid out).
function readProp(page, sel, prop) {
  return page.evaluate(([s, p]) => {
    const e = document.querySelector(s);
    if (!e) return null;
    if (p === 'class') return e.className;
    if (p === 'visible') return String(e.offsetParent !== null || e.getClientRects().length > 0);
    return String(e[p]);
  }, [sel, prop]);
}

// Waits until readProp gives `want`; the error names what was seen last.
async function waitProp(page, sel, want, prop = 'textContent', ms = 5000) {
  let seen;
  try {
    await until(`${sel} ${prop}`, async () => (seen = await readProp(page, sel, prop)) === want, ms);
  } catch (e) {
    throw new Error(`${sel} ${prop}: wanted ${JSON.stringify(want)}, the page shows ${JSON.stringify(seen)}`);
  }
}

module.exports = {until, tempDir, freePort, openBrowser, startSink, startHub, startAgent, shot, acceptDialogs, pageErrors,
                  readProp, waitProp};
