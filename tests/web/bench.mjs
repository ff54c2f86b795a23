// The browser edition in headless Chromium for a while: the sweeps per second the page reports
// and the CPU its main thread spends (Chromium's own task accounting). Prints figures only.
// node tests/web/bench.mjs [SECONDS] [--microphone HERTZ]  (from the repository's root)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as s from './scope_page.mjs';

const args = process.argv.slice(2);
const seconds = Number(args.find((a) => /^\d+$/.test(a)) ?? 20);
const mic = args.includes('--microphone') ? Number(args[args.indexOf('--microphone') + 1]) : 0;

const dir = mkdtempSync(join(tmpdir(), 'scope-bench-'));
const server = await s.startServer();
let browser;
try {
  let microphone;
  if (mic) {
    microphone = join(dir, 'sine.wav');
    s.writeSine(microphone, { hertz: mic, amplitude: 0.5, seconds: 10 });
  }
  browser = await s.launchBrowser({ microphone });
  const { page } = await s.openScope(browser.browser, server.url);
  if (mic) {
    await page.click('#microphone');
    await page.waitForFunction(() => /Fake/.test(document.getElementById('status').textContent));
  }
  await s.pause(2000);
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const metric = async (name) =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
  const task0 = await metric('TaskDuration');
  const script0 = await metric('ScriptDuration');
  const wall0 = performance.now();
  const rates = [];
  for (let i = 0; i < seconds; i++) {
    await s.pause(1000);
    rates.push(Number((await s.statusText(page)).match(/([0-9.]+) sweeps\/s/)?.[1] ?? NaN));
  }
  const wall = (performance.now() - wall0) / 1000;
  const task = (await metric('TaskDuration')) - task0;
  const script = (await metric('ScriptDuration')) - script0;
  const sorted = [...rates].sort((a, b) => a - b);
  console.log(`bench: ${(await s.statusText(page)).split(' · ')[0]}, ${seconds} s`);
  console.log(`bench: sweeps/s min ${sorted[0]}, median ${sorted[sorted.length >> 1]}, ` +
              `max ${sorted[sorted.length - 1]}`);
  console.log(`bench: main thread busy ${(100 * task / wall).toFixed(1)} % of one core ` +
              `(script ${(100 * script / wall).toFixed(1)} %)`);
  console.log(`bench: a sample every ${await s.sampleInterval(page)} us`);
} finally {
  await browser?.close();
  server.stop();
  rmSync(dir, { recursive: true, force: true });
}
