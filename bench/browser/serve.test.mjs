// node --test bench/browser/serve.test.mjs
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { serveFolders } from './serve.mjs';

// Raw request, so the path reaches the server exactly as written.
function get(url, rawPath, method = 'GET') {
  return new Promise((ok, fail) => {
    const req = http.request(url + rawPath, { method }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => ok({ status: res.statusCode, body }));
    });
    req.path = rawPath;
    req.on('error', fail);
    req.end();
  });
}

test('serves files inside its folders and nothing outside them', async () => {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-'));
  const graphs = path.join(top, 'graphs');
  fs.mkdirSync(path.join(graphs, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(graphs, 'a.json'), '{"ok":1}');
  fs.writeFileSync(path.join(graphs, 'sub', 'b.json'), '{"ok":2}');
  fs.writeFileSync(path.join(top, 'secret.txt'), 'secret');
  fs.symlinkSync(path.join(top, 'secret.txt'), path.join(graphs, 'link.json'));
  const server = await serveFolders({ graphs });
  try {
    assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.deepEqual(await get(server.url, '/graphs/a.json'), { status: 200, body: '{"ok":1}' });
    assert.equal((await get(server.url, '/graphs/sub/b.json')).status, 200);
    for (const bad of [
      '/graphs/../secret.txt',
      '/graphs/%2e%2e/secret.txt',
      '/graphs/sub%2f..%2f..%2fsecret.txt',
      '/graphs/..%5csecret.txt',
      '/graphs/%2fetc%2fpasswd',
      '/graphs//etc/passwd',
      '/graphs/link.json',
      '/graphs/sub',
      '/graphs/a.json%00',
      '/graphs/%e0%a4%a',
      '/other/a.json',
      '/a.json',
    ]) {
      const res = await get(server.url, bad);
      assert.equal(res.status, 404, bad);
      assert.doesNotMatch(res.body, /secret/, bad);
    }
    assert.equal((await get(server.url, '/graphs/a.json', 'POST')).status, 404);
  } finally {
    await server.close();
    fs.rmSync(top, { recursive: true });
  }
});
