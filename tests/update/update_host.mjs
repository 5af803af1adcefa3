// The https update host of the tests, on 127.0.0.1 with a certificate of the
// test PKI (named localhost). Started by the update tests on both systems
// (under Wine as a Linux program); ends on GET /quit or after ten minutes.
//
//   node update_host.mjs CERT KEY ROOT PORT PORTFILE
//
// PORT 0 takes a free port; the port is written to PORTFILE once listening.
//   /bytes?n=N[&len=none]   N bytes of "x", announced, or chunked with len=none
//   /big?n=N&len=L          N bytes of "x" with Content-Length L (a lie when L < N)
//   /json?b=TEXT[&pad=N][&len=none]  TEXT as the body, blanks added before its last
//                           character up to N bytes
//   /status?code=C          an empty reply with that status
//   /redirect?to=U&n=K      K redirects in a row, the last one to U
//   /requests               the paths asked for so far, as JSON
//   anything else           the file of that path under ROOT
import { createServer } from 'node:https';
import { readFileSync, writeFileSync, createReadStream, statSync } from 'node:fs';
import { join, normalize } from 'node:path';

const [cert, key, root, port, portFile] = process.argv.slice(2);
const seen = [];

function bytes(res, n, announced) {
  const headers = { 'Content-Type': 'application/octet-stream' };
  if (announced !== undefined) headers['Content-Length'] = String(announced);
  res.writeHead(200, headers);
  const chunk = Buffer.alloc(64 * 1024, 'x');
  let left = n;
  const more = () => {
    while (left > 0) {
      const part = left >= chunk.length ? chunk : chunk.subarray(0, left);
      left -= part.length;
      if (!res.write(part)) return res.once('drain', more);
    }
    res.end();
  };
  more();
}

const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (req, res) => {
  const url = new URL(req.url, 'https://localhost');
  const q = url.searchParams;
  if (url.pathname !== '/requests') seen.push(url.pathname + url.search);
  const n = Number(q.get('n') ?? 0);
  switch (url.pathname) {
    case '/bytes':
      return bytes(res, n, q.get('len') === 'none' ? undefined : n);
    case '/big':
      res.on('error', () => {});
      return bytes(res, n, Number(q.get('len')));
    case '/json': {
      let text = q.get('b') ?? '';
      const pad = Number(q.get('pad') ?? 0);
      if (text.length > 0 && text.length < pad)
        text = text.slice(0, -1) + ' '.repeat(pad - text.length) + text.slice(-1);
      const body = Buffer.from(text);
      const headers = { 'Content-Type': 'application/json' };
      if (q.get('len') !== 'none') headers['Content-Length'] = String(body.length);
      res.writeHead(200, headers);
      return res.end(body);
    }
    case '/status':
      res.writeHead(Number(q.get('code')), { 'Content-Length': '0' });
      return res.end();
    case '/redirect': {
      const to = n > 1 ? `/redirect?to=${encodeURIComponent(q.get('to'))}&n=${n - 1}` : q.get('to');
      res.writeHead(302, { Location: to, 'Content-Length': '0' });
      return res.end();
    }
    case '/requests':
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify(seen));
    case '/quit':
      res.writeHead(200, { 'Content-Length': '0', Connection: 'close' });
      res.end();
      return setImmediate(() => process.exit(0));
  }
  const file = join(root, normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[\/\\])+/, ''));
  let size;
  try {
    size = statSync(file).size;
  } catch {
    res.writeHead(404, { 'Content-Length': '0' });
    return res.end();
  }
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(size) });
  createReadStream(file).pipe(res);
});

server.keepAliveTimeout = 2000;
server.listen(Number(port), '127.0.0.1', () => {
  writeFileSync(portFile, String(server.address().port));
});
setTimeout(() => process.exit(0), 10 * 60 * 1000).unref();
