// The site's server: a port that is no port or is taken is refused in one line, a request it
// cannot make sense of is answered 400 without ending the server, and it serves the site's
// regular files and nothing else, never waiting on what is not one.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const serve = resolve(dirname(fileURLToPath(import.meta.url)), '../../web/serve.mjs');
let folder, outside;
before(() => {
  outside = mkdtempSync(join(tmpdir(), 'scope-serve-outside-'));
  writeFileSync(join(outside, 'secret.txt'), 'not for the site\n');
  folder = mkdtempSync(join(tmpdir(), 'scope-serve-'));
  writeFileSync(join(folder, 'index.html'), 'the page\n');
  mkdirSync(join(folder, 'sub'));
  writeFileSync(join(folder, 'sub', 'inner.txt'), 'inside\n');
  writeFileSync(join(folder, 'big.wasm'), Buffer.alloc(24 << 20, 7));
  symlinkSync(join(outside, 'secret.txt'), join(folder, 'secret.txt'));
  symlinkSync(outside, join(folder, 'out'));
  symlinkSync('/dev/zero', join(folder, 'zero.js'));
  symlinkSync('sub/inner.txt', join(folder, 'inner.txt'));
  const made = spawnSync('mkfifo', [join(folder, 'fifo.js')]);
  assert.equal(made.status, 0, 'mkfifo');
});
after(() => {
  rmSync(folder, { recursive: true, force: true });
  rmSync(outside, { recursive: true, force: true });
});

// Starts the server on a free port; gives its address and the child.
async function started() {
  const child = spawn(process.execPath, [serve, folder, '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const url = await new Promise((found, failed) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) found(m[0]);
    });
    child.on('exit', (code) => failed(new Error(`the server ended with ${code}`)));
  });
  return { child, url };
}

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
  const { child, url } = await started();
  try {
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

test('only regular files inside the site are served, and nothing waits on the rest', async () => {
  const { child, url } = await started();
  try {
    // Links that lead out of the site, to a device, and a FIFO: not found, at once; four
    // clients at the FIFO hold up no one.
    const answers = await Promise.all(
      ['secret.txt', 'out/secret.txt', 'zero.js', 'sub', 'fifo.js', 'fifo.js', 'fifo.js',
        'fifo.js', 'fifo.js'].map(async (path) => [path, (await fetch(url + path,
        { signal: AbortSignal.timeout(5000) })).status]),
    );
    for (const [path, status] of answers) assert.equal(status, 404, path);
    assert.equal(await (await fetch(url + 'index.html')).text(), 'the page\n');
    // A link that stays inside is followed.
    assert.equal(await (await fetch(url + 'inner.txt')).text(), 'inside\n');
  } finally {
    process.kill(child.pid);
  }
});

test('a file is sent whole with its length, and HEAD sends the length alone', async () => {
  const { child, url } = await started();
  try {
    const big = await fetch(url + 'big.wasm');
    assert.equal(big.status, 200);
    assert.equal(big.headers.get('content-length'), String(24 << 20));
    const body = Buffer.from(await big.arrayBuffer());
    assert.equal(body.length, 24 << 20);
    assert.ok(body.every((b) => b === 7));
    const head = await fetch(url + 'big.wasm', { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(head.headers.get('content-length'), String(24 << 20));
    assert.equal((await head.arrayBuffer()).byteLength, 0);
  } finally {
    process.kill(child.pid);
  }
});

test('methods other than GET and HEAD get 405', async () => {
  const { child, url } = await started();
  try {
    for (const method of ['POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS']) {
      const answer = await fetch(url + 'index.html', { method });
      assert.equal(answer.status, 405, method);
      assert.equal(answer.headers.get('allow'), 'GET, HEAD', method);
    }
  } finally {
    process.kill(child.pid);
  }
});
