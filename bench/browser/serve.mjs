// A static file server on the loopback interface for the benchmark page and
// the graph files. Each URL prefix maps to one folder; a request resolves to a
// regular file inside that folder (after links are followed) or gets 404.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
};

// roots: { prefix: folder }, e.g. { page: '/repo/bench/browser', graphs: '/tmp/scenes' }.
// Resolves to { url, close() } once listening on 127.0.0.1 at a free port.
export async function serveFolders(roots) {
  const real = {};
  for (const [prefix, dir] of Object.entries(roots)) real[prefix] = fs.realpathSync(dir);

  const resolve = (urlPath) => {
    const m = /^\/([^/]+)\/(.+)$/.exec(urlPath);
    if (!m || !Object.prototype.hasOwnProperty.call(real, m[1])) return null;
    let rel;
    try {
      rel = decodeURIComponent(m[2]);
    } catch {
      return null;
    }
    if (rel.includes('\0') || rel.split(/[\\/]/).some((part) => part === '..' || part === '')) return null;
    const root = real[m[1]];
    let file;
    try {
      file = fs.realpathSync(path.join(root, rel));
    } catch {
      return null;
    }
    if (!file.startsWith(root + path.sep)) return null;
    return fs.statSync(file).isFile() ? file : null;
  };

  const server = http.createServer((req, res) => {
    const file = req.method === 'GET' || req.method === 'HEAD' ? resolve(new URL(req.url, 'http://127.0.0.1').pathname) : null;
    if (!file) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
      return;
    }
    res.writeHead(200, {
      'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'content-length': fs.statSync(file).size,
      'cache-control': 'no-store',
    });
    if (req.method === 'HEAD') res.end();
    else fs.createReadStream(file).pipe(res);
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}
