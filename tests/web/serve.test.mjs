// The site's server: a port that is no port or is taken is refused in one line, and a request
// it cannot make sense of is answered 400 without ending the server.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const serve = resolve(dirname(fileURLToPath(import.meta.url)), '../../web/serve.mjs');
let folder;
before(() => {
  folder = mkdtempSync(join(tmpdir(), 'scope-serve-'));
  writeFileSync(join(folder, 'index.html'), 'the page\n');
});
after(() => rmSync(folder, { recursive: true, force: true }));

function refused(port) {
  const run = spawnSync(process.execPath, [serve, folder, port], {
    encoding: 'utf8',
    timeout: 10000,
  });
  return { code: run.status, out: run.stdout, err: run.stderr };
}

test('a port that is no port is refused in one line', () => {
  for (const port of ['80000', 'abc', '-1', '', '1e3', '8080x']) {
    const run = refused(port);
    assert.equal(run.code, 2, `port "${port}": ${run.err}`);
    assert.equal(run.out, '');
    assert.match(run.err, /^serve: the port is a whole number from 0 to 65535, not "[^\n]*"\n$/);
  }
});

test('a port in use is refused in one line', async () => {
  const holder = createServer();
  await new Promise((done) => holder.listen(0, '127.0.0.1', done));
  const port = holder.address().port;
  try {
    const run = refused(String(port));
    assert.equal(run.code, 1, run.err);
    assert.equal(run.err, `serve: port ${port} is in use\n`);
  } finally {
    holder.close();
  }
});

test('a malformed request gets 400 and the server goes on serving', async () => {
  const child = spawn(process.execPath, [serve, folder, '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  try {
    const url = await new Promise((found, failed) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
        if (m) found(m[0]);
      });
      child.on('exit', (code) => failed(new Error(`the server ended with ${code}`)));
    });
    for (const path of ['%E0%A4%A', '%', 'a%00b']) {
      const bad = await fetch(url + path);
      assert.equal(bad.status, 400, path);
    }
    const page = await fetch(url);
    assert.equal(page.status, 200);
    assert.equal(await page.text(), 'the page\n');
    assert.equal((await fetch(url + 'missing.js')).status, 404);
    assert.equal(child.exitCode, null, 'the server has ended');
  } finally {
    process.kill(child.pid);
  }
});
