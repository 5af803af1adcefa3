// A shop pairs the PC from the page, watches a label print, loses the link,
// is dropped by Navo Hub, pairs again, unpairs and quits: one agent, the
// steps in order, in a main tab and in a second tab left on the short page.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

let sink, hub, agent, browser, page, shortPage, asked, errors;

before(async () => {
  sink = await h.startSink();
  hub = await h.startHub({codes: ['ABCD1234'], printerPort: sink.port});
  agent = await h.startAgent();
  browser = await h.openBrowser();
  page = await browser.context.newPage();
  page.setDefaultTimeout(5000);
  asked = h.acceptDialogs(page);
  errors = h.pageErrors(page);
});

after(async () => {
  await browser?.close();
  await agent?.stop();
  await hub?.stop();
  await sink?.stop();
});

test('an unpaired PC gets the short page, whose link serves the pairing form', async () => {
  await page.goto(agent.url);
  assert.equal(await page.locator('#pairForm').count(), 0);
  await h.waitProp(page, '#pairLink', 'true', 'visible');
  assert.equal(await h.readProp(page, '#stickerCard', 'visible'), 'true');
  assert.equal(await h.readProp(page, '#paired', 'visible'), 'false');
  // The suite's build pins no signer, and the page says so.
  assert.equal(await h.readProp(page, '#ver', 'textContent'), 'version 1.2.0-dev');
  assert.equal(await h.readProp(page, '#devNote', 'textContent'), 'updates off (development build)');
  await h.shot(page, 'unpaired');

  shortPage = await browser.context.newPage();
  await shortPage.goto(agent.url);
  await page.click('#pairLink');
  await page.waitForURL(agent.url + '?pair=1');
  await h.waitProp(page, '#setup', 'true', 'visible');
  assert.equal(await h.readProp(page, '#pairLink', 'visible'), 'false');
  await h.shot(page, 'pairing-form');
});

test('a refused code is shown in the form, a good one brings the paired cards', async () => {
  await page.fill('#base', hub.base);
  await page.fill('#code', 'wxyz-0000');
  await page.click('#pairBtn');
  await h.waitProp(page, '#pairErr p', 'Navo Hub didn\'t accept that code — codes work once and for 10 minutes; ' +
                   'get a new one in Navo Hub → Settings → Printers.');
  assert.equal(await h.readProp(page, '#pairErr details', 'open'), 'false');
  await page.click('#pairErr summary');
  assert.equal(await h.readProp(page, '#pairErr details code', 'textContent'),
               "That pairing code isn't valid. Check it and try again.");
  assert.equal(await h.readProp(page, '#pairBtn', 'disabled'), 'false');

  await page.fill('#code', 'abcd-1234');  // as typed: the agent normalises it
  await page.click('#pairBtn');
  await h.waitProp(page, '#paired', 'true', 'visible');
  assert.equal(await h.readProp(page, '#setup', 'visible'), 'false');
  assert.equal(await h.readProp(page, '#pairErr', 'visible'), 'false');
  assert.equal(await h.readProp(page, '#code', 'value'), '');
  await h.waitProp(page, '#shop', 'Navo Test Shop');
  await h.waitProp(page, '#dot', 'dot on', 'class');
  await h.waitProp(page, '#conn', 'Connected');
  await h.waitProp(page, '#printer', `127.0.0.1:${sink.port} (network)`);
  assert.equal(await h.readProp(page, '#baseUrl', 'textContent'), hub.base);
  assert.equal(await h.readProp(page, '#netNote', 'textContent'), 'It only connects out to your Navo Hub. ');
  assert.equal(await h.readProp(page, '#jobs', 'textContent'), 'Nothing printed yet.');
  assert.ok(await page.locator('#printers li').count() >= 1);
  // The short page follows within a tick, without a form to show.
  await h.waitProp(shortPage, '#paired', 'true', 'visible', 3000);
  assert.equal(await h.readProp(shortPage, '#pairLink', 'visible'), 'false');
});

test('a label printed through Navo Hub shows in Recent labels within 2 seconds', async () => {
  // One label with hex-escaped text, one with no text field at all.
  const labels = ['^XA^FO20,20^A0N,30,30^FDOil change due^FS^FO20,60^FH^FDat 65_2C000 km _E2_9C_93^FS^XZ',
                  '^XA^FO10,10^GB200,100,4^FS^XZ'];
  labels.forEach((label, i) => {
    const file = path.join(agent.dir, `label-${i}.zpl`);
    fs.writeFileSync(file, label);
    hub.queueLabel(file);
  });
  await h.until('the labels at the printer', () => labels.every(l => sink.labels().includes(l)));
  // The page asks every 2 s; the allowance on top covers one status request.
  await h.waitProp(page, '#jobs tr:nth-child(2) td:nth-child(3)', 'Printed', 'textContent', 2300);
  assert.equal(await h.readProp(page, '#jobs tr:nth-child(1) .what', 'textContent'), 'A label without text');
  assert.equal(await h.readProp(page, '#jobs tr:nth-child(2) .what', 'textContent'), 'Oil change due · at 65,000 km ✓');
  assert.equal(await h.readProp(page, '#jobs .where', 'textContent'), `127.0.0.1:${sink.port} (network)`);
  assert.match(await h.readProp(page, '#lastContact', 'textContent'), /^Last contact \d+ s ago$/);
  await h.shot(page, 'paired');
});

test('the details for support reach the clipboard, without the token', async () => {
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin: new URL(agent.url).origin});
  const token = JSON.parse(fs.readFileSync(path.join(agent.dir, 'config.json'), 'utf8')).token;
  assert.ok(token);
  await page.click('#copyDiag');
  await h.waitProp(page, '#helpOk', 'Copied. Paste it into your message to Navo Hub support.');
  const text = await page.evaluate(() => navigator.clipboard.readText());
  assert.ok(!text.includes(token), 'the token is in the copied text');
  for (const part of [`Navo Print ${(await agent.status()).version} on linux`, `paired with ${hub.base} (shop Navo Test Shop)`,
                      '"Oil change due · at 65,000 km ✓"', '== Log (last lines) ==', 'local page at '])
    assert.ok(text.includes(part), `${part} is missing from:\n${text}`);
});

test('a lost link to Navo Hub turns the dot red', async () => {
  await hub.stop();
  await h.waitProp(page, '#dot', 'dot off', 'class', 8000);
  await h.waitProp(page, '#conn', "Can't reach Navo Hub");
  await h.waitProp(page, '#connErr', 'true', 'visible');
  // A poll under way when the simulator stopped ends as a lost connection
  // first; the next poll's refused connect is the error that stays.
  await h.waitProp(page, '#connErr p',
                   `Can't reach Navo Hub at ${hub.base} — check the address and this PC's internet connection.`);
  assert.match(await h.readProp(page, '#connErr code', 'textContent'), /^Get ".*": connect to 127\.0\.0\.1:\d+: /);
  await h.shot(page, 'hub-lost');
});

test('dropped by Navo Hub, the short page reloads to show the form, and the PC pairs again', async () => {
  // A new simulator on the same address knows nothing of this PC's token.
  hub = await h.startHub({codes: ['EFGH5678'], printerPort: sink.port, port: hub.port});
  await h.waitProp(page, '#setup', 'true', 'visible', 8000);
  const note = await h.readProp(page, '#note', 'textContent');
  assert.notEqual(note, '');
  // Refused and unpaired: what was printed stays in sight, under its own heading.
  assert.equal(await h.readProp(page, '#jobsTitle', 'textContent'), 'Labels printed before this PC was unpaired');
  assert.equal(await h.readProp(page, '#jobsCard', 'visible'), 'true');
  assert.equal(await h.readProp(page, '#jobs tr:nth-child(2) .what', 'textContent'), 'Oil change due · at 65,000 km ✓');
  await h.shot(page, 'refused-history');
  assert.equal(await h.readProp(page, '#base', 'value'), hub.base);

  await h.waitProp(shortPage, '#setup', 'true', 'visible', 3000);
  assert.equal(await h.readProp(shortPage, '#note', 'textContent'), note);
  assert.equal(await h.readProp(shortPage, '#base', 'value'), hub.base);
  await shortPage.close();

  await page.fill('#code', 'EFGH5678');
  await page.click('#pairBtn');
  await h.waitProp(page, '#paired', 'true', 'visible');
  await h.waitProp(page, '#note', 'false', 'visible');
  await h.waitProp(page, '#dot', 'dot on', 'class', 3000);
});

test('unpairing shows the form again with the address filled in', async () => {
  await page.click('#unpairBtn');
  await h.waitProp(page, '#setup', 'true', 'visible');
  assert.equal(asked.at(-1), 'Stop printing Navo Hub labels on this PC?');
  assert.equal(await h.readProp(page, '#paired', 'visible'), 'false');
  assert.equal(await h.readProp(page, '#base', 'value'), hub.base);
  await h.waitProp(page, '#note',
                   'Unpaired on this PC. To remove it from Navo Hub too, click Unpair in Settings → Printers.');
  assert.equal(await h.readProp(page, '#netNote', 'textContent'), '');
  assert.equal((await agent.status()).paired, false);
  // Paired again since the refusal: nothing printed in this pairing.
  assert.equal(await h.readProp(page, '#jobsCard', 'visible'), 'false');
});

test('the page ran without script errors or refused content', () => {
  assert.deepEqual(errors, []);
});

test('quit replaces the page and the program is gone within 2 seconds', async () => {
  await page.click('#quitBtn');
  const clicked = Date.now();
  await h.waitProp(page, 'h2', 'Navo Print has stopped.');
  assert.equal(await h.readProp(page, 'p', 'textContent'), 'It will start again the next time you sign in.');
  assert.match(asked.at(-1), /^Quit Navo Print\? Labels won’t print until it starts again/);
  await h.until('the program to end', () => !agent.child.running(), 2000 - (Date.now() - clicked));
  assert.equal(agent.child.exitCode, 0);
});
