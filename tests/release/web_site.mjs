// The web archive's site, unpacked into SCOPE_RELEASE_SITE, served by a plain static server
// (Python's http.server, which knows nothing of the site) and drawing the tone in Chromium.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import * as s from '../web/scope_page.mjs';

const site = process.env.SCOPE_RELEASE_SITE;
const version = process.env.SCOPE_VERSION;

let server;
let url;
before(async () => {
  assert.ok(site && version, 'SCOPE_RELEASE_SITE and SCOPE_VERSION name the site and its version');
  server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                             '--directory', site], { stdio: ['ignore', 'pipe', 'pipe'] });
  url = await new Promise((resolveUrl, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/port (\d+)/);
      if (m) resolveUrl(`http://127.0.0.1:${m[1]}/`);
    });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}: ${out}`)));
  });
});
after(() => { if (server) process.kill(server.pid); });

test('the unpacked site shows its version and draws the 440 Hz tone', async () => {
  const { browser, close } = await s.launchBrowser();
  try {
    const { page, errors } = await s.openScope(browser, url);
    assert.equal(await page.$eval('#version', (e) => e.textContent), `SCOPE ${version}`);
    assert.match(await s.statusText(page), /^tone 440 Hz · /);
    await s.press(page, '-', 'r', 'p'); // a colour of its own, then held still
    await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
    const trace = s.readTrace(await s.canvasPixels(page), [s.dac(62), s.dac(63), s.dac(63)]);
    const expected = 1e6 / (440 * (await s.sampleInterval(page)));
    const period = s.periodInColumns(trace);
    assert.ok(period !== null && Math.abs(period - expected) <= 1,
              `the trace's period is ${period} columns, the tone's ${expected}`);
    assert.ok(trace.bottom - trace.top > 50, 'and it swings about the axis');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
