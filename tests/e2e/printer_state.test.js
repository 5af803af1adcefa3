// The printers' own states on the page: the word beside the label printer
// and the sticker printer, and what to do about a label that failed for
// one. The page comes from the agent, its status from the test; each state
// leaves a screenshot.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let agent, browser;

before(async () => {
  agent = await h.startAgent();
  browser = await h.openBrowser();
});

after(async () => {
  await browser?.close();
  await agent?.stop();
});

const at = '2026-12-31T09:15:00+01:00';
const base = {
  version: '1.2.0', machine: 'FRONT-DESK', paired: true, connected: true, base_url: 'https://kwiklube.example',
  shop_name: 'Kwik Lube', printer: {kind: 'network', host: '192.168.1.50', port: 9100},
  printer_label: '192.168.1.50:9100 (network)', printers: [], jobs: [],
  watch: {dir: 'C:\\Scans', on: false, sent_today: 0, waiting: 0, files: []},
};
const sticker = {printer: {kind: 'system', name: 'Zebra'}, label: 'Zebra', printers: [{name: 'Zebra', is_default: true}]};
const state = (s, cause, text, advice) => ({state: s, ...(cause && {cause}), text, ...(advice && {advice}), seen: at});

test('each printer state is shown in plain words', async () => {
  const advice = 'load labels, then print it again from Navo Hub';
  const cases = [
    {name: 'ready', label: state('ready', '', 'Ready'), sticker: state('ready', '', 'Ready'), word: 'Ready', cls: 'pstate'},
    {name: 'out-of-labels', label: state('attention', 'out_of_labels', 'Out of labels', advice),
     word: 'Out of labels', cls: 'pstate warn',
     jobs: [{id: 9, at, printer: '192.168.1.50:9100 (network)', ok: false,
             error: 'the label printer at 192.168.1.50:9100 is out of labels', advice}],
     failed: 'The label printer at 192.168.1.50:9100 is out of labels — ' + advice + '.'},
    {name: 'head-open', label: state('attention', 'head_open', 'Head open'), word: 'Head open', cls: 'pstate warn'},
    {name: 'paused', label: state('attention', 'paused', 'Paused'), sticker: state('attention', 'paused', 'Paused'),
     word: 'Paused', cls: 'pstate warn'},
    {name: 'offline', label: state('offline', '', 'Offline'), word: 'Offline', cls: 'pstate warn'},
    {name: 'unknown', word: '', cls: 'pstate'},
  ];
  for (const c of cases) {
    const page = await browser.context.newPage();
    try {
      page.setDefaultTimeout(5000);
      const status = {...base, jobs: c.jobs || [],
                      ...(c.label && {label_printer_state: c.label}),
                      ...(c.sticker && {sticker_printer_state: c.sticker})};
      await page.route(agent.url + 'api/status', r => r.fulfill({json: status}));
      await page.route(agent.url + 'api/sticker-printer', r => r.fulfill({json: sticker}));
      await page.goto(agent.url);
      await h.waitProp(page, '#paired', 'true', 'visible');
      await h.waitProp(page, '#printerState', c.word);
      assert.equal(await h.readProp(page, '#printerState', 'class'), c.cls, c.name);
      assert.equal(await h.readProp(page, '#stState', 'textContent'), c.sticker ? c.sticker.text : '', c.name);
      if (c.failed) {
        assert.equal(await h.readProp(page, '#jobs tr:nth-child(1) td:nth-child(3)', 'textContent'), 'Failed');
        assert.equal(await h.readProp(page, '#jobs tr.more', 'textContent'), c.failed);
      }
      await h.shot(page, 'printer-state-' + c.name);
    } finally {
      await page.close();
    }
  }
});
