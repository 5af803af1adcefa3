// How the page draws the states a running agent rarely reaches on cue: the
// page comes from the agent, its API answers come from the test.
'use strict';
const {test, before, after, afterEach} = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let agent, browser, page;

before(async () => {
  agent = await h.startAgent();
  browser = await h.openBrowser();
});

after(async () => {
  await browser?.close();
  await agent?.stop();
});

afterEach(async () => { await page?.close(); });

const paired = {
  version: '1.2.0', machine: 'FRONT-DESK', paired: true, connected: true, base_url: 'https://kwiklube.example',
  shop_name: 'Kwik Lube', printer: {kind: 'system', name: 'Zebra'}, printer_label: 'Zebra',
  printers: [], jobs: [], watch: {dir: 'C:\\Scans', on: true, sent_today: 0, waiting: 0, files: []},
};
const noSticker = {printer: null, label: '', printers: []};
const at = '2026-12-31T09:15:00.123456789+01:00';

// A fresh tab on the full page whose status and sticker answers are given.
// Its clock stands still: the 2-second status ticks come from tick().
async function pageWith(status, sticker = noSticker, {time, viewport} = {}) {
  page = await browser.context.newPage();
  page.setDefaultTimeout(5000);
  if (viewport) await page.setViewportSize(viewport);
  await page.clock.install(time ? {time} : undefined);
  await page.route(agent.url + 'api/status', r => r.fulfill({json: status}));
  await page.route(agent.url + 'api/sticker-printer', r => r.fulfill({json: sticker}));
  await page.goto(agent.url + '?pair=1');
  await h.waitProp(page, '#ver', 'version ' + status.version);
  return page;
}

// Lets the page's clock run by one status interval and waits for the
// status request that it makes.
async function tick() {
  const answered = page.waitForResponse(agent.url + 'api/status');
  await page.clock.runFor(2000);
  await answered;
}

// `want` maps "selector" or "selector@property" to what the page shows
// there; {localTime} stands for that time in the browser's own form.
async function expectShown(want, name = '') {
  for (let [key, value] of Object.entries(want)) {
    const [sel, prop = 'textContent'] = key.split('@');
    if (value && value.localTime) {
      value = await page.evaluate(t => new Date(t.replace(/(\.\d{3})\d+/, '$1')).toLocaleString(), value.localTime);
    }
    assert.equal(await h.readProp(page, sel, prop), value, `${name}: ${key}`);
  }
}

test('status snapshots are drawn as the rules say', async () => {
  const cases = [
    {name: 'watching, 3 sent', status: {...paired, watch: {...paired.watch, sent_today: 3}},
     want: {'#wstate': 'Watching · 3 sent today', '#wdot@class': 'dot on', '#wtoggle': 'Turn off',
            '#werr@visible': 'false', '#wdir': 'C:\\Scans'}},
    {name: 'watching with a problem, 2 waiting',
     status: {...paired, watch: {...paired.watch, error: 'the folder is gone', waiting: 2}},
     want: {'#wstate': 'Watching, with a problem · 0 sent today · 2 waiting', '#wdot@class': 'dot off',
            '#werr': 'the folder is gone', '#werr@visible': 'true'}},
    {name: 'sent files that could not be filed, one line each',
     status: {...paired, watch: {...paired.watch, sent_today: 2,
       filing_error: "a.pdf was sent but can't be moved to Sent: no space left on device\nb.pdf was sent but can't be moved to Sent: no space left on device"}},
     want: {'#wstate': 'Watching, with a problem · 2 sent today', '#wdot@class': 'dot off',
            '#werr@visible': 'false', '#wfileerr@visible': 'true',
            '#wfileerr': "a.pdf was sent but can't be moved to Sent: no space left on device\nb.pdf was sent but can't be moved to Sent: no space left on device"}},
    {name: 'watch off, no watch figures at all', status: {...paired, watch: undefined},
     want: {'#wstate': 'Off — scans in the folder are not sent', '#wdot@class': 'dot', '#wtoggle': 'Turn on'}},
    {name: 'empty lists, no label printer, no shop name',
     status: {...paired, shop_name: undefined, printer: null, printer_label: undefined},
     want: {'#shop': 'Navo Hub',
            '#printer': 'No printer chosen yet — pick one in Navo Hub → Settings → Printers',
            '#printers': 'None found. Install the printer’s Windows driver, or use a network printer.',
            '#jobs': 'Nothing printed yet.', '#jobs td@class': 'muted', '#wfiles': ''}},
    {name: 'rows of printers, labels and files',
     status: {...paired,
              printers: [{name: 'Office', is_default: false}, {name: 'Zebra', is_default: true}],
              jobs: [{id: 2, at, printer: '', ok: false, error: 'paper out'}, {id: 1, at, printer: 'Zebra', ok: true}],
              watch: {...paired.watch, files: [{name: 'inv-7.pdf', at, ok: true, note: 'already in Navo Hub'},
                                               {name: 'inv-6.pdf', at, ok: true},
                                               {name: 'photo.heic', at, ok: false, error: 'not a PDF or image'}]}},
     want: {'#printers li:nth-child(1)': 'Office', '#printers li:nth-child(2)': 'Zebra (Windows default)',
            '#jobs tr:nth-child(1) .what': 'A label without text', '#jobs tr:nth-child(1) .where': '—',
            '#jobs tr:nth-child(1) td:nth-child(3)': 'Failed',
            '#jobs tr:nth-child(1) td:nth-child(3)@class': 'word bad',
            '#jobs tr:nth-child(2) p': "The label didn't print on the label printer — check that the printer is on " +
                                       'and has labels, then print it again.',
            '#jobs tr:nth-child(2) code': 'paper out',
            '#jobs tr:nth-child(3) .what': 'A label without text',
            '#jobs tr:nth-child(3) td:nth-child(3)': 'Printed',
            '#jobs tr:nth-child(3) td:nth-child(3)@class': 'word good',
            '#jobs tr:nth-child(1) td:nth-child(1)': {localTime: at},
            '#wfiles tr:nth-child(1) .what': 'inv-7.pdf',
            '#wfiles tr:nth-child(1) .where': 'already in Navo Hub',
            '#wfiles tr:nth-child(1) td:nth-child(3)': 'Sent',
            '#wfiles tr:nth-child(2) td:nth-child(2)': 'inv-6.pdf',
            '#wfiles tr:nth-child(2) td:nth-child(3)': 'Sent',
            '#wfiles tr:nth-child(3) .where': 'not a PDF or image — moved to Failed',
            '#wfiles tr:nth-child(3) td:nth-child(3)': 'Not sent',
            '#wfiles tr:nth-child(3) td:nth-child(3)@class': 'word bad'}},
    {name: 'on Linux the texts name no Windows',
     status: {...paired, os: 'linux', printers: [{name: 'Zebra', is_default: true}]},
     want: {'#printers li': 'Zebra (default)', '#startsWith': 'starts when you sign in'}},
    {name: 'on Linux without printers', status: {...paired, os: 'linux'},
     want: {'#printers': 'None found. Add the printer in this computer’s printer settings, or use a network printer.'}},
    {name: 'the watch off shows the folder it would watch, and says so',
     status: {...paired, watch: {...paired.watch, on: false}},
     want: {'#wdir': 'C:\\Scans', '#wcopy@visible': 'true', '#wOffNote@visible': 'true'}},
    {name: 'no folder at all: no Copy button', status: {...paired, watch: {...paired.watch, dir: ''}},
     want: {'#wdir': 'No folder set', '#wcopy@visible': 'false', '#wOffNote@visible': 'false'}},
    {name: 'link down', status: {...paired, connected: false, last_error: 'connection refused'},
     want: {'#dot@class': 'dot off', '#conn': "Can't reach Navo Hub",
            '#connErr p': "Can't reach Navo Hub at https://kwiklube.example right now — Navo Print keeps trying; " +
                          'if it lasts, copy the details for support below.',
            '#connErr code': 'connection refused', '#connErr@visible': 'true'}},
    {name: 'an error while connected is not shown', status: {...paired, last_error: 'old news'},
     want: {'#dot@class': 'dot on', '#conn': 'Connected', '#connErr@visible': 'false'}},
    {name: 'an update with a download',
     status: {...paired, latest_version: '1.3.0', download_url: 'https://downloads.example/navo-print.exe'},
     want: {'#update': 'Version 1.3.0 is available. Download it and run it — it replaces this one.',
            '#update@visible': 'true', '#update a@href': 'https://downloads.example/navo-print.exe',
            '#update a@target': '_blank'}},
    {name: 'an update without a download', status: {...paired, latest_version: '1.3.0'},
     want: {'#update': 'Version 1.3.0 is available. ', '#update a': null}},
    {name: 'a download address that is not a web address gets no link',
     status: {...paired, latest_version: '1.3.0', download_url: 'javascript:alert(1)'},
     want: {'#update': 'Version 1.3.0 is available. ', '#update a': null}},
    {name: 'the latest version is this one', status: {...paired, latest_version: '1.2.0'},
     want: {'#update@visible': 'false', '#devNote@visible': 'false'}},
    {name: 'a development build', status: {...paired, version: '1.2.0-dev', dev_build: true},
     want: {'#ver': 'version 1.2.0-dev', '#devNote': 'updates off (development build)', '#devNote@visible': 'true'}},
    {name: 'unpaired with a note and an https address',
     status: {...paired, paired: false, connected: false, unpaired_note: 'Navo Hub no longer knows this PC.'},
     want: {'#note': 'Navo Hub no longer knows this PC.', '#note@visible': 'true', '#setup@visible': 'true',
            '#paired@visible': 'false', '#pairLink@visible': 'false', '#base@value': 'kwiklube.example',
            '#netNote': '', '#jobsCard@visible': 'false'}},
    {name: 'unpaired with labels printed before',
     status: {...paired, paired: false, connected: false, jobs: [{id: 1, at, printer: 'Zebra', ok: true, summary: 'Oil'}]},
     want: {'#jobsCard@visible': 'true', '#jobsTitle': 'Labels printed before this PC was unpaired',
            '#jobs .what': 'Oil', '#paired@visible': 'false'}},
  ];
  for (const c of cases) {
    await pageWith(c.status);
    await h.waitProp(page, c.status.paired ? '#paired' : '#setup', 'true', 'visible');
    try {
      await expectShown(c.want, c.name);
    } finally {
      await page.close();
      page = null;
    }
  }
});

test('the address is filled in once per unpaired spell', async () => {
  let status = {...paired, paired: false, connected: false, base_url: 'https://kwiklube.example'};
  await pageWith(status);
  await page.route(agent.url + 'api/status', r => r.fulfill({json: status}));
  await h.waitProp(page, '#base', 'kwiklube.example', 'value');
  await page.fill('#base', 'typed.example');
  await tick();
  assert.equal(await h.readProp(page, '#base', 'value'), 'typed.example');
  status = {...paired, base_url: 'http://other.example'};  // paired elsewhere, then unpaired again
  await tick();
  await h.waitProp(page, '#paired', 'true', 'visible');
  status = {...status, paired: false};
  await tick();
  await h.waitProp(page, '#base', 'http://other.example', 'value');
});

test('the short page reloads once to get the form when the pairing is lost', async () => {
  page = await browser.context.newPage();
  const full = await (await fetch(agent.url + '?pair=1')).text();
  const short = full.replace(/<!--pairing-->[^]*?<!--\/pairing-->/, '');
  let loads = 0;
  await page.route(agent.url, r => r.fulfill({body: loads++ ? full : short, contentType: 'text/html'}));
  await page.route(agent.url + 'api/status', r => r.fulfill({
    json: {...paired, paired: false, connected: false, unpaired_note: 'Navo Hub no longer knows this PC.'}}));
  await page.route(agent.url + 'api/sticker-printer', r => r.fulfill({json: noSticker}));
  await page.goto(agent.url);
  await h.waitProp(page, '#setup', 'true', 'visible');
  assert.equal(loads, 2);
});

test('the sticker card draws the saved choice and the printer list', async () => {
  await pageWith(paired, {printer: {kind: 'network', host: '10.0.0.9', port: 0}, label: '10.0.0.9:9100 (network)',
                          printers: [{name: 'Brother', is_default: false}, {name: 'Zebra', is_default: true}]});
  await h.waitProp(page, '#stCur', '10.0.0.9:9100 (network)');
  await expectShown({'#stNetR@checked': 'true', '#stHost@value': '10.0.0.9', '#stPort@value': '9100',
                     '#stName option:nth-child(2)': 'Zebra (Windows default)',
                     '#stName option:nth-child(2)@value': 'Zebra'});

  // A saved system printer: its radio and its entry are chosen; picking
  // another entry keeps the system radio, focusing the host takes the
  // network one.
  let saved;
  await page.route(agent.url + 'api/sticker-printer', r => {
    saved = r.request().postDataJSON();
    r.fulfill({json: {printer: {kind: 'system', name: 'Zebra'}, label: 'Zebra', printers: [
      {name: 'Brother', is_default: false}, {name: 'Zebra', is_default: true}]}});
  });
  await page.selectOption('#stName', 'Zebra');
  assert.equal(await h.readProp(page, '#stSys', 'checked'), 'true');
  await page.click('#stSave');
  await h.waitProp(page, '#stOk', 'Saved.');
  assert.deepEqual(saved, {kind: 'system', name: 'Zebra'});
  // "Saved." goes after a few seconds.
  await page.clock.runFor(3900);
  assert.equal(await h.readProp(page, '#stOk', 'visible'), 'true');
  await page.clock.runFor(900);
  await h.waitProp(page, '#stOk', 'false', 'visible');
  await expectShown({'#stCur': 'Zebra', '#stSys@checked': 'true', '#stName@value': 'Zebra'});
  await page.focus('#stHost');
  assert.equal(await h.readProp(page, '#stNetR', 'checked'), 'true');
  await page.fill('#stHost', ' 10.0.0.10 ');
  await page.fill('#stPort', '');
  await page.click('#stSave');
  await h.waitProp(page, '#stOk', 'Saved.');
  assert.deepEqual(saved, {kind: 'network', host: ' 10.0.0.10 ', port: 0});
});

test('the watch switch asks before turning off and sends the new state', async () => {
  let on = true;  // the agent's side: the status follows what was sent
  const now = () => ({...paired, watch: {...paired.watch, on}});
  await pageWith(now());
  const asked = h.acceptDialogs(page);
  const sent = [];
  await page.route(agent.url + 'api/status', r => r.fulfill({json: now()}));
  await page.route(agent.url + 'api/watch', r => {
    on = r.request().postDataJSON().on;
    sent.push(on);
    r.fulfill({json: now()});
  });
  await h.waitProp(page, '#wtoggle', 'Turn off');
  await page.click('#wtoggle');
  await h.waitProp(page, '#wstate', 'Off — scans in the folder are not sent');
  assert.deepEqual(asked, ['Stop sending scanned invoices from this folder?']);
  await page.click('#wtoggle');
  await h.waitProp(page, '#wstate', 'Watching · 0 sent today');
  assert.deepEqual(sent, [false, true]);
  assert.equal(asked.length, 1);  // turning on needs no confirmation
});

test('failed requests: the pairing text inline, watch and uninstall in an alert', async () => {
  await pageWith({...paired, paired: false});
  const alerts = [];
  page.on('dialog', d => { alerts.push(d.message()); d.accept(); });
  let sent;
  await page.route(agent.url + 'api/pair', r => { sent = r.request(); r.fulfill({status: 502, body: 'Bad Gateway'}); });
  await page.fill('#base', ' Kwik.example ');
  await page.fill('#code', 'abcd-1234');
  await page.click('#pairBtn');
  await h.waitProp(page, '#pairErr', 'Error 502');
  assert.deepEqual(sent.postDataJSON(), {base: ' Kwik.example ', code: 'abcd-1234'});
  assert.equal(sent.headers()['content-type'], 'application/json');
  assert.equal(await h.readProp(page, '#code', 'value'), 'abcd-1234');
  await page.close();

  await pageWith(paired);
  page.on('dialog', d => { alerts.push(d.message()); d.accept(); });
  await page.route(agent.url + 'api/watch', r => r.fulfill({status: 500, json: {error: 'saving: disk full'}}));
  await page.route(agent.url + 'api/uninstall', r => r.fulfill({status: 500, json: {error: 'removal failed'}}));
  await page.click('#wtoggle');
  await h.until('the watch alert', () => alerts.includes('saving: disk full'));
  assert.deepEqual(alerts.slice(-2), ['Stop sending scanned invoices from this folder?', 'saving: disk full']);
  await page.click('#uninstallBtn');
  await h.until('the uninstall alert', () => alerts.at(-1) === 'removal failed');
  assert.equal(alerts.at(-2), 'Uninstall Navo Print from this PC? It will stop printing labels and be removed.');
  assert.equal(await h.readProp(page, '#paired', 'visible'), 'true');

  await page.unroute(agent.url + 'api/uninstall');
  await page.route(agent.url + 'api/uninstall', r => r.fulfill({json: {ok: true}}));
  await page.click('#uninstallBtn');
  await h.waitProp(page, 'h2', 'Navo Print was uninstalled.');
  assert.equal(await h.readProp(page, 'p', 'textContent'),
               'You can close this tab. To remove this PC from Navo Hub too, click Unpair in Settings → Printers.');
  assert.equal(await page.locator('#farewellNote').count(), 0);
  await tick();  // the ticks go on and change nothing
  assert.equal(await page.locator('section').count(), 1);

  // Something that still runs from the program's folder is named below.
  await pageWith(paired);
  page.on('dialog', d => d.accept());
  await page.route(agent.url + 'api/uninstall', r => r.fulfill({json: {ok: true, note: 'Still running: navo-print.exe.'}}));
  await page.click('#uninstallBtn');
  await h.waitProp(page, 'h2', 'Navo Print was uninstalled.');
  assert.equal(await h.readProp(page, '#farewellNote', 'textContent'), 'Still running: navo-print.exe.');
});

test('Copy puts the folder on the clipboard and says so for a moment', async () => {
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin: new URL(agent.url).origin});
  await pageWith(paired);
  await page.click('#wcopy');
  await h.waitProp(page, '#wcopy', 'Copied');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'C:\\Scans');
  await page.clock.runFor(1400);
  assert.equal(await h.readProp(page, '#wcopy', 'textContent'), 'Copied');
  await page.clock.runFor(100);
  await h.waitProp(page, '#wcopy', 'Copy');
});

// Each kind of failure leads with its own sentence wherever it shows; the
// technical text is under Details.
test('every error kind reads in plain words, with its details one click away', async () => {
  const hub = 'https://kwiklube.example', printer = '10.0.0.9:9100 (network)';
  const cases = [
    {kind: 'connect', hub: `Can't reach Navo Hub at ${hub} — check the address and this PC's internet connection.`,
     printer: "The printer at 10.0.0.9:9100 didn't answer — is it switched on and on the same network?"},
    {kind: 'lookup', hub: `Can't find Navo Hub at ${hub} — check the address for typing mistakes and this PC's internet connection.`,
     printer: "Can't find the printer 10.0.0.9:9100 on the network — check its name or IP address in Navo Hub → Settings → Printers."},
    {kind: 'timeout', hub: `Navo Hub at ${hub} didn't answer in time — check this PC's internet connection. Navo Print keeps trying.`,
     printer: "The printer at 10.0.0.9:9100 didn't answer in time — is it switched on and on the same network?"},
    {kind: 'tls', hub: `Can't make a secure connection to Navo Hub at ${hub} — check the address, and that this PC's date and time are right.`},
    {kind: 'http', status: 503, hub: `Navo Hub at ${hub} had a problem answering — Navo Print keeps trying; if it lasts, contact Navo Hub support.`},
    {kind: 'http', status: 410, pair: "Navo Hub didn't accept that code — codes work once and for 10 minutes; get a new one in Navo Hub → Settings → Printers."},
  ];
  for (const c of cases) {
    const details = `technical text for ${c.kind} ${c.status || ''}`;
    const status = {...paired, connected: false, last_error: details, last_error_kind: c.kind,
                    jobs: [{id: 3, at, printer, ok: false, error: details, error_kind: c.kind}]};
    await pageWith(status);
    const what = c.kind + ' ' + (c.status || '');
    await h.waitProp(page, '#connErr p', c.hub || (await h.readProp(page, '#connErr p', 'textContent')));
    if (c.hub) assert.equal(await h.readProp(page, '#connErr code', 'textContent'), details, what);
    if (c.printer) {
      assert.equal(await h.readProp(page, '#jobs tr.more p', 'textContent'), c.printer, what);
      assert.equal(await h.readProp(page, '#jobs tr.more code', 'textContent'), details, what);
    }
    // The details stay open across the 2-second redraws.
    await page.click('#connErr summary');
    await tick();
    assert.equal(await h.readProp(page, '#connErr details', 'open'), 'true', what);
    await page.close();

    // The pairing form: the typed address in the sentence.
    await pageWith({...paired, paired: false});
    await page.route(agent.url + 'api/pair', r => r.fulfill({status: 400,
      json: {error: details, kind: c.kind, ...(c.status ? {status: c.status} : {})}}));
    await page.fill('#base', 'kwiklube.example');
    await page.fill('#code', 'ABCD-1234');
    await page.click('#pairBtn');
    await h.waitProp(page, '#pairErr', 'true', 'visible');
    const pairWant = c.pair || c.hub;
    assert.equal(await h.readProp(page, '#pairErr p', 'textContent'), pairWant, what);
    assert.equal(await h.readProp(page, '#pairErr code', 'textContent'), details, what);
    if (c.kind === 'connect') await h.shot(page, 'pairing-error');
    await page.close();
    page = null;
  }
  // The agent's own sentences about what was typed stand alone.
  await pageWith({...paired, paired: false});
  await page.route(agent.url + 'api/pair', r => r.fulfill({status: 400, json: {error: 'enter your Navo Hub address'}}));
  await page.fill('#code', 'ABCD-1234');
  await page.click('#pairBtn');
  await h.waitProp(page, '#pairErr p', 'enter your Navo Hub address');
  assert.equal(await page.locator('#pairErr details').count(), 0);
});

test('last contact counts up with the 2-second ticks', async () => {
  const now = new Date('2026-12-31T10:00:00Z');
  const status = {...paired, last_contact: '2026-12-31T10:59:48.250000000+01:00'};
  await pageWith(status, noSticker, {time: now});
  await h.waitProp(page, '#lastContact', 'Last contact 12 s ago');
  await tick();
  await h.waitProp(page, '#lastContact', 'Last contact 14 s ago');
  await page.clock.runFor(60000);
  await h.waitProp(page, '#lastContact', 'Last contact 1 min ago');
  await page.close();
  await pageWith({...paired, connected: false, last_contact: undefined});
  await h.waitProp(page, '#lastContact', 'No contact yet');
});

// A 200-character address in every error place: nothing may widen the page.
test('long errors wrap and the status words stay whole, narrow and wide', async () => {
  const long = 'Get "https://' + 'a'.repeat(180) + '.example/api": connect: connection refused';
  const status = {...paired, connected: false, last_error: long, last_error_kind: 'connect',
                  base_url: 'https://' + 'b'.repeat(200) + '.example',
                  printers: [{name: 'P'.repeat(200), is_default: true}],
                  jobs: [{id: 2, at, printer: 'c'.repeat(200) + ':9100 (network)', ok: false, error: long, error_kind: 'connect',
                          summary: 'Oil change · ' + 'd'.repeat(47) + '…'},
                         {id: 1, at, printer: 'Zebra', ok: true, summary: 'Oil change'}],
                  watch: {...paired.watch, dir: 'C:\\' + 'e'.repeat(200), error: long,
                          files: [{name: 'f'.repeat(200) + '.pdf', at, ok: false, error: long}]}};
  for (const width of [360, 1280]) {
    await pageWith(status, noSticker, {viewport: {width, height: 900}});
    await page.route(agent.url + 'api/sticker-printer/test', r => r.fulfill({status: 400, json: {error: long, kind: 'connect'}}));
    await page.route(agent.url + 'api/pair', r => r.fulfill({status: 400, json: {error: long, kind: 'connect'}}));
    await page.click('#stTest');
    await h.waitProp(page, '#stErr', 'true', 'visible');
    for (const d of await page.locator('details').all()) await d.locator('summary').click();
    const m = await page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth, view: window.innerWidth,
      // Each status word on one line: its text makes one line box.
      words: [...document.querySelectorAll('td.word')].map(td => {
        const r = document.createRange();
        r.selectNodeContents(td);
        return [td.textContent, r.getClientRects().length];
      }),
    }));
    assert.ok(m.scroll <= m.view, `${width} px: the page is ${m.scroll} px wide`);
    assert.ok(m.words.length >= 3);
    for (const [word, lines] of m.words) assert.equal(lines, 1, `${width} px: "${word}" is on ${lines} lines`);
    await h.shot(page, `long-errors-${width}`);
    await page.close();
    page = null;
  }
});

test('the pages in each state, for the record', async () => {
  const jobs = [{id: 3, at, printer: '10.0.0.9:9100 (network)', ok: false, error: 'couldn\'t reach the printer at 10.0.0.9:9100: connect: no route to host',
                 error_kind: 'connect', summary: 'Oil change · Next at 65,000 km'},
                {id: 2, at, printer: '10.0.0.9:9100 (network)', ok: true, summary: 'Oil change · Next at 60,000 km · 2026-06-30'},
                {id: 1, at, printer: '10.0.0.9:9100 (network)', ok: true, summary: 'VIN 1HGCM82633A004352'}];
  const shots = [
    {name: 'page-paired', viewport: {width: 760, height: 900},
     status: {...paired, printer_label: '10.0.0.9:9100 (network)', last_contact: '2026-12-31T10:59:58+01:00',
              label_printer_state: {state: 'ready', text: 'Ready', seen: at},
              printers: [{name: 'ZDesigner GK420d', is_default: true}, {name: 'Microsoft Print to PDF', is_default: false}],
              jobs, watch: {...paired.watch, sent_today: 2, files: [{name: 'invoice-1042.pdf', at, ok: true}]}}},
    {name: 'page-hub-lost', viewport: {width: 760, height: 900},
     status: {...paired, connected: false, last_contact: '2026-12-31T10:58:10+01:00', last_error_kind: 'connect',
              last_error: 'Get "https://kwiklube.example/api/print-agent/jobs?wait=25": connect to kwiklube.example:443: connection refused', jobs}},
    {name: 'page-narrow', viewport: {width: 360, height: 900}, status: {...paired, jobs}},
  ];
  for (const s of shots) {
    await pageWith(s.status, noSticker, {time: new Date('2026-12-31T10:00:00Z'), viewport: s.viewport});
    await h.waitProp(page, '#paired', 'true', 'visible');
    await h.shot(page, s.name);
    await page.close();
    page = null;
  }
});
