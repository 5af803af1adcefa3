// The extension host in a real browser: the program registers itself as
// the installed copy does, and a test extension (its fixed key gives an ID
// that the test program navo-print-testext allows) sends "status" and "print" through
// chrome.runtime.sendNativeMessage. Chromium with a profile folder reads host
// manifests from <profile>/NativeMessagingHosts, so the profile is
// $XDG_CONFIG_HOME/chromium, where the program registered.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const {chromium} = require('playwright-core');
const {execFileSync} = require('node:child_process');
const {until, tempDir, freePort, startSink} = require('./harness');

const buildDir = process.env.NAVO_BUILD_DIR || path.resolve(__dirname, '../../build/linux');
const browser = process.env.NAVO_CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();

const extensionDir = path.join(__dirname, 'sticker_extension');
const hostName = 'com.navohub.print';

test('the extension reaches the registered host for status and print', async t => {
  const home = tempDir('host');
  const config = path.join(home, '.config');
  const env = {...process.env, HOME: home, XDG_CONFIG_HOME: config};
  delete env.LOCALAPPDATA;
  const dataDir = path.join(config, 'navo-print');
  const installed = path.join(dataDir, 'navo-print');
  fs.mkdirSync(dataDir, {recursive: true});
  fs.copyFileSync(path.join(buildDir, 'tests/e2e/navo-print-testext'), installed);
  fs.chmodSync(installed, 0o755);

  const sink = await startSink();
  t.after(() => sink.stop());
  fs.writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify({
    sticker_printer: {kind: 'network', host: '127.0.0.1', port: sink.port},
  }));

  // The installed copy registers the host at its start.
  const {spawn} = require('node:child_process');
  const port = await freePort();
  const agent = spawn(installed, ['-background', '-port', String(port)], {env, stdio: 'ignore'});
  const agentEnded = new Promise(r => agent.on('exit', r));
  t.after(async () => { agent.kill('SIGTERM'); await agentEnded; });
  const manifestPath = path.join(config, 'chromium', 'NativeMessagingHosts', hostName + '.json');
  const manifest = await until('the host manifest', () => {
    try { return JSON.parse(fs.readFileSync(manifestPath, 'utf8')); } catch (e) { return null; }
  }, 10000);
  assert.strictEqual(manifest.path, installed);
  agent.kill('SIGTERM');
  await agentEnded;

  const context = await chromium.launchPersistentContext(path.join(config, 'chromium'), {
    executablePath: browser,
    headless: true,
    env,
    args: [`--disable-extensions-except=${extensionDir}`, `--load-extension=${extensionDir}`,
           '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  t.after(() => context.close());
  const worker = context.serviceWorkers()[0] || await context.waitForEvent('serviceworker');
  const send = message => worker.evaluate(([name, m]) => new Promise(resolve => {
    chrome.runtime.sendNativeMessage(name, m, reply => {
      resolve(reply === undefined ? {lastError: chrome.runtime.lastError && chrome.runtime.lastError.message} : reply);
    });
  }), [hostName, message]);

  const status = await send({type: 'status', id: 'a1'});
  assert.strictEqual(status.ok, true, JSON.stringify(status));
  assert.strictEqual(status.id, 'a1');

  const label = '^XA^FO20,20^A0N,30,30^FDNavo^FS^XZ';
  const printed = await send({type: 'print', zpl: label});
  assert.strictEqual(printed.ok, true, JSON.stringify(printed));
  assert.strictEqual(printed.printer, `127.0.0.1:${sink.port} (network)`);
  await until('the label at the printer', () => sink.labels().includes(label), 5000);

  const refused = await send({type: 'print', zpl: '^XA~JR^XZ'});
  assert.deepStrictEqual(refused, {
    ok: false, error: 'That label has a printer command Navo Sticker never sends (~JR), so it wasn\'t printed.',
  });
  assert.strictEqual(sink.labels().length, 1);
  // The profile lives in the home folder: the browser must be gone before it is removed.
  await context.close();
  fs.rmSync(home, {recursive: true, force: true});
});
