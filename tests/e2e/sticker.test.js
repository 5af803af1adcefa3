// The sticker card: a choice is saved in its normal form, refused choices
// say why in the card, and the test sticker reaches a network printer.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let sink, agent, browser, page;

before(async () => {
  sink = await h.startSink();
  agent = await h.startAgent();
  browser = await h.openBrowser();
  page = await browser.context.newPage();
  page.setDefaultTimeout(5000);
  await page.goto(agent.url);
  await h.waitProp(page, '#stCur', 'Not chosen yet');
});

after(async () => {
  await browser?.close();
  await agent?.stop();
  await sink?.stop();
});

// Picks the network printer by typing into its fields, as a person would.
async function saveNetwork(host, port) {
  await page.fill('#stHost', host);  // the focus selects the network radio
  assert.equal(await h.readProp(page, '#stNetR', 'checked'), 'true');
  await page.fill('#stPort', port);
  await page.click('#stSave');
}

async function message() {
  await page.waitForFunction(() => !document.getElementById('stSave').disabled &&
    (document.getElementById('stOk').textContent || document.getElementById('stErr').textContent));
  return {ok: await h.readProp(page, '#stOk', 'textContent'), err: await h.readProp(page, '#stErr', 'textContent')};
}

test('a network printer is saved in its normal form', async () => {
  const cases = [
    {host: '  [FE80::0001]  ', port: '', cur: 'fe80::1:9100 (network)', shownHost: 'fe80::1', shownPort: '9100'},
    {host: '192.168.001.050', port: '9100', cur: '192.168.1.50:9100 (network)', shownHost: '192.168.1.50', shownPort: '9100'},
    {host: 'Label-Printer.local.', port: '6101', cur: 'label-printer.local:6101 (network)',
     shownHost: 'label-printer.local', shownPort: '6101'},
  ];
  for (const c of cases) {
    await saveNetwork(c.host, c.port);
    assert.deepEqual(await message(), {ok: 'Saved.', err: ''}, c.host);
    assert.equal(await h.readProp(page, '#stCur', 'textContent'), c.cur);
    assert.equal(await h.readProp(page, '#stHost', 'value'), c.shownHost);
    assert.equal(await h.readProp(page, '#stPort', 'value'), c.shownPort);
  }
  await h.shot(page, 'sticker-saved');
});

test('a refused choice says why in the card and keeps the saved one', async () => {
  const hostMsg = "enter the printer's IP address (like 192.168.1.50) or its network name";
  const cases = [
    {host: 'printer_1', port: '9100', err: hostMsg},
    {host: '192.168.1.256', port: '9100', err: hostMsg},
    {host: '', port: '70000', err: hostMsg},  // the host is checked first
    {host: '10.0.0.5', port: '65536', err: 'the port must be between 1 and 65535 (label printers use 9100)'},
  ];
  const before = await h.readProp(page, '#stCur', 'textContent');
  for (const c of cases) {
    await saveNetwork(c.host, c.port);
    assert.deepEqual(await message(), {ok: '', err: c.err}, c.host + ':' + c.port);
    assert.equal(await h.readProp(page, '#stCur', 'textContent'), before);
  }
  // This PC has no printers of its own here: the list says so and the
  // empty choice is refused.
  if ((await page.locator('#stName option').first().getAttribute('value')) === '') {
    assert.equal(await page.locator('#stName option').first().textContent(), 'No printers found on this PC');
    await page.check('#stSys');
    await page.click('#stSave');
    assert.deepEqual(await message(), {ok: '', err: "pick a printer from this PC's list"});
  }
});

test('the test sticker reaches the chosen printer, and a dead one gives its error', async () => {
  const dead = await h.freePort();
  await saveNetwork('127.0.0.1', String(dead));
  assert.equal((await message()).ok, 'Saved.');
  await page.click('#stTest');
  const failed = await message();
  assert.equal(failed.ok, '');
  // Plain words first, the technical text under Details.
  assert.equal(await h.readProp(page, '#stErr p', 'textContent'),
               `The printer at 127.0.0.1:${dead} didn't answer — is it switched on and on the same network?`);
  assert.match(await h.readProp(page, '#stErr details code', 'textContent'),
               new RegExp(`^couldn't reach the printer at 127\\.0\\.0\\.1:${dead}: `));

  await saveNetwork('127.0.0.1', String(sink.port));
  assert.equal((await message()).ok, 'Saved.');
  await page.click('#stTest');
  assert.deepEqual(await message(), {ok: `Test sticker sent to 127.0.0.1:${sink.port} (network).`, err: ''});
  await h.until('the test sticker at the printer', () => sink.labels().length === 1);
  assert.match(sink.labels()[0], /^\^XA.*\^FDTest sticker\^FS.*\^XZ$/);
  await h.shot(page, 'sticker');
});

test('a new page shows the saved network printer', async () => {
  await page.reload();
  await h.waitProp(page, '#stCur', `127.0.0.1:${sink.port} (network)`);
  assert.equal(await h.readProp(page, '#stNetR', 'checked'), 'true');
  assert.equal(await h.readProp(page, '#stHost', 'value'), '127.0.0.1');
  assert.equal(await h.readProp(page, '#stPort', 'value'), String(sink.port));
});
