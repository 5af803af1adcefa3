// A stand-in for the agent's local web server, so the page and its browser
// tests can be worked on before the program serves the page itself. It takes
// the agent's options, speaks the same local API and guard, and talks to the
// Navo Hub simulator and to network label printers as the agent does.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const opts = {};
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i].replace(/^--?/, '');
  if (['background', 'no-install'].includes(a)) opts[a] = true;
  else opts[a] = process.argv[++i];
}
const port = Number(opts.port || 47291);
const configFile = opts.config;
const pageText = fs.readFileSync(path.join(__dirname, '../../../src/ui/page.html'), 'utf8');
const version = '1.2.0';
const quitMarker = '1';
const allowedHost = new Set([`127.0.0.1:${port}`, `localhost:${port}`]);
const allowedOrig = new Set([...allowedHost].map(h => 'http://' + h));

let config = {};
try { config = JSON.parse(fs.readFileSync(configFile, 'utf8')); } catch (e) { config = {}; }
const state = {connected: false, lastError: '', printer: null, jobs: [], note: '', session: null};

function save() {
  fs.writeFileSync(configFile + '.tmp', JSON.stringify(config, null, 2));
  fs.renameSync(configFile + '.tmp', configFile);
}
const paired = () => !!(config.base_url && config.token);
const describe = p => !p ? '' : p.kind === 'network' ? `${p.host}:${p.port || 9100} (network)` : p.name || '';

function status() {
  const s = {version, machine: os.hostname(), paired: paired()};
  if (config.base_url) s.base_url = config.base_url;
  if (config.shop_name) s.shop_name = config.shop_name;
  s.connected = paired() && state.connected;
  if (state.lastError) s.last_error = state.lastError;
  s.printer = state.printer;
  if (state.printer) s.printer_label = describe(state.printer);
  s.printers = [];
  s.jobs = state.jobs;
  if (state.note) s.unpaired_note = state.note;
  s.watch = {dir: opts['watch-dir'] || '', on: config.watch_off !== true, sent_today: 0, waiting: 0, files: []};
  return s;
}

function stickerStatus() {
  const p = config.sticker_printer || null;
  return {printer: p, label: describe(p), printers: []};
}

function printRaw(p, data) {
  return new Promise((resolve, reject) => {
    const sock = net.connect({host: p.host, port: p.port || 9100});
    sock.setTimeout(5000, () => sock.destroy(new Error('the printer did not answer in time')));
    sock.on('error', e => reject(new Error(`can't reach the printer at ${p.host}:${p.port || 9100}: ${e.message}`)));
    sock.on('connect', () => sock.end(data));
    sock.on('close', err => { if (!err) resolve(); });
  });
}

async function hub(method, p, body, signal, base = config.base_url, token = config.token) {
  const headers = {'User-Agent': 'NavoPrint/' + version};
  if (token) headers.Authorization = 'Agent ' + token;
  if (body) headers['Content-Type'] = 'application/json';
  const r = await fetch(base + p, {method, headers, body: body && JSON.stringify(body), signal});
  const text = await r.text();
  let reply = {};
  try { reply = JSON.parse(text); } catch (e) { reply = {}; }
  if (r.status === 401 && token) throw Object.assign(new Error('this PC is no longer paired with Navo Hub'), {gone: true});
  if (!r.ok) throw new Error(reply.error || `Navo Hub answered ${r.status}`);
  return reply;
}

function unpair(note) {
  if (state.session) state.session.abort();
  state.session = null;
  delete config.token;
  delete config.shop_name;
  save();
  Object.assign(state, {connected: false, lastError: '', printer: null, jobs: [], note});
}

// Hello, then long polls for jobs, each printed and reported; a failure
// marks the link down and tries again a second later.
function startSession() {
  const ac = new AbortController();
  state.session = ac;
  (async () => {
    while (!ac.signal.aborted) {
      try {
        const h = await hub('POST', '/api/print-agent/hello',
                            {version, os: 'windows', machine_name: os.hostname(), printers: []}, ac.signal);
        if (h.shop_name) config.shop_name = h.shop_name;
        state.printer = h.printer || null;
        Object.assign(state, {connected: true, lastError: ''});
        while (!ac.signal.aborted) {
          const {jobs = []} = await hub('GET', '/api/print-agent/jobs?wait=25', null, ac.signal);
          Object.assign(state, {connected: true, lastError: ''});
          for (const job of jobs) {
            let error = '';
            try { await printRaw(job.printer || state.printer, job.data); } catch (e) { error = e.message; }
            const rec = {id: job.id, at: new Date().toISOString(), printer: describe(job.printer || state.printer), ok: !error};
            if (error) rec.error = error;
            state.jobs = [rec, ...state.jobs].slice(0, 10);
            await hub('POST', `/api/print-agent/jobs/${job.id}`, error ? {status: 'failed', error} : {status: 'printed'}, ac.signal);
          }
        }
      } catch (e) {
        if (ac.signal.aborted) return;
        if (e.gone) return unpair('Navo Hub no longer accepts this PC. Pair it again to print labels.');
        Object.assign(state, {connected: false, lastError: e.message});
        await new Promise(r => setTimeout(r, 1000));
      }
    }
  })();
}

async function pair(base, code) {
  base = String(base).trim();
  if (!base) throw new Error('enter your Navo Hub address');
  if (!base.includes('://')) base = 'https://' + base;
  let u;
  try { u = new URL(base); } catch (e) { throw new Error("that doesn't look like a web address"); }
  if (!['http:', 'https:'].includes(u.protocol)) throw new Error('the address must start with https://');
  code = String(code).trim().replace(/[\s-]/g, '').toUpperCase();
  if (code.length < 6) throw new Error('enter the pairing code from Navo Hub → Settings → Printers');
  const r = await hub('POST', '/api/print-agent/pair', {code, machine_name: os.hostname(), os: 'windows', version},
                      null, u.protocol + '//' + u.host, '');
  if (!r.token) throw new Error("Navo Hub didn't return a pairing token");
  if (state.session) state.session.abort();
  Object.assign(config, {base_url: u.protocol + '//' + u.host, token: r.token, shop_name: r.shop_name || ''});
  save();
  Object.assign(state, {note: '', lastError: '', connected: false, jobs: [], printer: null});
  startSession();
}

function normalizeHost(h) {
  h = h.trim().replace(/^\[/, '').replace(/\]$/, '');
  if (!h || h.length > 253) return '';
  const parts = h.split('.');
  if (parts.length === 4 && parts.every(p => /^[0-9]+$/.test(p))) {
    if (parts.some(p => p.length > 3 || Number(p) > 255)) return '';
    return parts.map(Number).join('.');
  }
  if (net.isIPv6(h)) return new URL(`http://[${h}]/`).hostname.slice(1, -1);
  h = h.replace(/\.$/, '').toLowerCase();
  const ok = h.split('.').every(l => /^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$/.test(l)) && /[a-z-]/.test(h);
  return ok ? h : '';
}

function setSticker({kind, name, host, port: p}) {
  let ref;
  if (kind === 'system') throw new Error("pick a printer from this PC's list");
  if (kind !== 'network') throw new Error('choose a printer on this PC or a network printer');
  const h = normalizeHost(String(host || ''));
  if (!h) throw new Error("enter the printer's IP address (like 192.168.1.50) or its network name");
  p = Number(p) || 9100;
  if (p < 1 || p > 65535) throw new Error('the port must be between 1 and 65535 (label printers use 9100)');
  ref = {kind: 'network', host: h, port: p};
  config.sticker_printer = ref;
  save();
  return stickerStatus();
}

function send(res, code, body, type = 'application/json') {
  res.writeHead(code, {'Content-Type': type});
  res.end(type === 'application/json' ? JSON.stringify(body) + '\n' : body);
}

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    let data = '';
    req.on('data', c => { data += c; if (data.length > limit) reject(new Error('too long')); });
    req.on('end', () => {
      try {
        const v = JSON.parse(data);
        if (!v || typeof v !== 'object' || Array.isArray(v)) throw new Error('not an object');
        resolve(Object.fromEntries(Object.entries(v).map(([k, x]) => [k.toLowerCase(), x])));
      } catch (e) { reject(e); }
    });
  });
}

const routes = {
  'GET /': (req, res, url) => {
    let text = pageText;
    const s = status();
    if (url.searchParams.get('pair') !== '1' && !s.paired && !s.unpaired_note) {
      const a = text.indexOf('<!--pairing-->'), b = text.indexOf('<!--/pairing-->');
      if (a >= 0 && b > a) text = text.slice(0, a) + text.slice(b + '<!--/pairing-->'.length);
    }
    send(res, 200, text, 'text/html; charset=utf-8');
  },
  'GET /api/status': (req, res) => send(res, 200, status()),
  'POST /api/pair': async (req, res) => {
    let b;
    try { b = await readBody(req, 4096); } catch (e) { return send(res, 400, {error: 'bad request'}); }
    try { await pair(b.base || '', b.code || ''); } catch (e) { return send(res, 400, {error: e.message}); }
    send(res, 200, status());
  },
  'POST /api/unpair': (req, res) => {
    unpair('Unpaired on this PC. To remove it from Navo Hub too, click Unpair in Settings → Printers.');
    send(res, 200, status());
  },
  'POST /api/watch': async (req, res) => {
    let b;
    try { b = await readBody(req, 1024); } catch (e) { return send(res, 400, {error: 'bad request'}); }
    config.watch_off = !b.on;
    save();
    send(res, 200, status());
  },
  'GET /api/sticker-printer': (req, res) => send(res, 200, stickerStatus()),
  'POST /api/sticker-printer': async (req, res) => {
    let b;
    try { b = await readBody(req, 2048); } catch (e) { return send(res, 400, {error: 'bad request'}); }
    try { send(res, 200, setSticker(b)); } catch (e) { send(res, 400, {error: e.message}); }
  },
  'POST /api/sticker-printer/test': async (req, res) => {
    const p = config.sticker_printer;
    if (!p) return send(res, 400, {error: 'choose a sticker printer and save it first'});
    try {
      await printRaw(p, '^XA^CI28^PW305^LL406^FO24,40^A0N,40,40^FDNavo Sticker^FS^FO24,100^A0N,28,28^FDTest sticker^FS^FO24,150^A0N,22,22^FDThis printer is ready.^FS^XZ');
    } catch (e) { return send(res, 400, {error: e.message}); }
    send(res, 200, {ok: true});
  },
  'POST /quit': (req, res) => {
    send(res, 200, {ok: true});
    setTimeout(() => process.exit(0), 200);
  },
};

const server = http.createServer(async (req, res) => {
  const forbidden = () => {
    res.writeHead(403, {'Content-Type': 'text/plain; charset=utf-8', 'X-Content-Type-Options': 'nosniff'});
    res.end('forbidden\n');
  };
  const url = new URL(req.url, 'http://x');
  if (!allowedHost.has(req.headers.host || '')) return forbidden();
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    const origin = req.headers.origin || '';
    const marked = !origin && url.pathname === '/quit' && req.headers['x-navoprint'] === quitMarker;
    if (!allowedOrig.has(origin) && !marked) return forbidden();
  }
  res.setHeader('Cache-Control', 'no-store');
  res.setHeader('X-Frame-Options', 'DENY');
  res.setHeader('Content-Security-Policy',
                "default-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; frame-ancestors 'none'");
  const method = req.method === 'HEAD' ? 'GET' : req.method;
  const route = routes[`${method} ${url.pathname}`];
  if (route) return route(req, res, url);
  const methods = ['GET', 'POST'].filter(m => routes[`${m} ${url.pathname}`]);
  if (!methods.length) return send(res, 404, '404 page not found\n', 'text/plain; charset=utf-8');
  res.setHeader('Allow', methods.join(', '));
  send(res, 405, 'Method Not Allowed\n', 'text/plain; charset=utf-8');
});
server.listen(port, '127.0.0.1');
if (paired()) startSession();
process.on('SIGTERM', () => process.exit(0));
