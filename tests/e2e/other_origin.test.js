// A web page from another origin, open in the same browser, tries to pair,
// unpair and quit the agent with every request a page can send without the
// user's help. Each one must be refused, and the agent stays paired and up.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const h = require('./harness');

let hub, agent, browser, hostile, hostileURL;

// The page of the other site: fetches in both modes and posted forms, the
// pairing one with a JSON-shaped text/plain body. `window.attacked` is set
// once every request has had its answer.
function hostilePage(agentURL, base, code) {
  const pairBody = JSON.stringify({base, code});
  const forms = [['api/pair', `<input name='${pairBody.slice(0, -2)}' value='"}'>`, 'text/plain'],
                 ['api/unpair', '', 'application/x-www-form-urlencoded'],
                 ['quit', '', 'application/x-www-form-urlencoded']];
  return `<!doctype html><meta charset="utf-8"><title>Other site</title>
${forms.map(([p, fields, type], i) =>
  `<form id="f${i}" method="post" enctype="${type}" action="${agentURL}${p}" target="t${i}">${fields}</form>
<iframe name="t${i}"></iframe>`).join('\n')}
<script>
const agent = ${JSON.stringify(agentURL)};
const tries = [];
for (const [p, body] of [['api/pair', ${JSON.stringify(pairBody)}], ['api/unpair', '{}'], ['quit', '{}']]) {
  for (const mode of ['cors', 'no-cors']) {
    tries.push(fetch(agent + p, {method: 'POST', mode, headers: {'Content-Type': 'text/plain'}, body})
      .then(() => {}, () => {}));
  }
}
document.querySelectorAll('form').forEach((f, i) => {
  tries.push(new Promise(r => document.querySelector('iframe[name=t' + i + ']').addEventListener('load', r)));
  f.submit();
});
Promise.all(tries).then(() => { window.attacked = true; });
</script>`;
}

before(async () => {
  hub = await h.startHub({codes: ['OWNER123', 'OTHER123']});
  agent = await h.startAgent();
  const own = new URL(agent.url).origin;
  const r = await fetch(agent.url + 'api/pair', {
    method: 'POST', headers: {Origin: own, 'Content-Type': 'application/json'},
    body: JSON.stringify({base: hub.base, code: 'OWNER123'}),
  });
  assert.equal(r.status, 200, await r.text());
  const port = await h.freePort();
  hostileURL = `http://127.0.0.1:${port}/`;
  const body = hostilePage(agent.url, hub.base, 'OTHER123');
  hostile = http.createServer((req, res) => res.end(body));
  await new Promise(r => hostile.listen(port, '127.0.0.1', r));
  browser = await h.openBrowser();
});

after(async () => {
  await browser?.close();
  hostile?.close();
  await agent?.stop();
  await hub?.stop();
});

test('another site can neither pair, unpair nor quit the agent', async () => {
  const token = () => JSON.parse(fs.readFileSync(path.join(agent.dir, 'config.json'), 'utf8')).token;
  const tokenBefore = token();
  const page = await browser.context.newPage();
  const sent = [], answers = [];
  const mine = r => r.url().startsWith(agent.url);
  page.on('request', r => { if (mine(r)) sent.push(r.method() + ' ' + r.url()); });
  page.on('response', r => { if (mine(r)) answers.push(r.status()); });
  await page.goto(hostileURL);
  await page.waitForFunction(() => window.attacked === true, null, {timeout: 10000});

  // Nine posts went out (six fetches, three forms). The browser hides some
  // answers from the page (and from us: a refused cors or no-cors reply can
  // end as a failed request), but every answer it saw was a refusal.
  assert.equal(sent.length, 9, sent.join('\n'));
  assert.ok(sent.every(r => r.startsWith('POST ')), sent.join('\n'));
  assert.ok(answers.length >= 3, String(answers));
  assert.deepEqual(answers, answers.map(() => 403));

  assert.ok(agent.child.running());
  const s = await agent.status();
  assert.equal(s.paired, true);
  assert.equal(s.base_url, hub.base);
  assert.equal(token(), tokenBefore);
});

test('another site can not read the support text', async () => {
  const page = await browser.context.newPage();
  const answers = [];
  page.on('response', r => { if (r.url().startsWith(agent.url + 'api/diagnostics')) answers.push(r.status()); });
  await page.goto(hostileURL);
  await page.waitForFunction(() => window.attacked === true, null, {timeout: 10000});
  const results = await page.evaluate(async url => {
    const tries = [
      ['with the page header', {headers: {'X-NavoPrint-Page': '1'}}],
      ['plain', {}],
      ['no-cors', {mode: 'no-cors'}],
      ['no-cors with the header', {mode: 'no-cors', headers: {'X-NavoPrint-Page': '1'}}],
    ];
    const out = [];
    for (const [name, opts] of tries) {
      try {
        const r = await fetch(url, opts);
        out.push([name, r.type, await r.text()]);
      } catch (e) {
        out.push([name, 'refused', '']);
      }
    }
    return out;
  }, agent.url + 'api/diagnostics');
  for (const [name, type, text] of results) {
    assert.equal(text, '', name);
    assert.ok(type === 'refused' || type === 'opaque', `${name}: ${type}`);
  }
  // What reached the agent (a preflight or the request) was refused.
  assert.deepEqual(answers, answers.map(() => 403));
});
