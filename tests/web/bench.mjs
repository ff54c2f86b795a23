// The browser edition in headless Chromium for a while: the sweeps per second the page reports
// and the CPU its main thread spends (Chromium's own task accounting) and all of Chromium's
// processes together (from /proc). Prints figures only.
// node tests/web/bench.mjs [SECONDS] [--microphone HERTZ]  (from the repository's root)
import { readdirSync, readFileSync } from 'node:fs';
import * as s from './scope_page.mjs';

const args = process.argv.slice(2);
const seconds = Number(args.find((a) => /^\d+$/.test(a)) ?? 20);
const mic = args.includes('--microphone') ? Number(args[args.indexOf('--microphone') + 1]) : 0;

// CPU seconds of the process `root` and all its descendants, from /proc (Linux).
function treeCpuSeconds(root) {
  const stats = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const f = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(name), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {}
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = stats.get(p)?.parent ?? 0) if (p === root) return true;
    return false;
  };
  let ticks = 0;
  for (const [pid, st] of stats) if (inTree(pid)) ticks += st.ticks;
  return ticks / 100; // USER_HZ
}

if (s.firefox) throw new Error('the benchmark reads Chromium\'s own task accounting: run it with SCOPE_BROWSER=chromium');
const server = await s.startServer();
let browser;
try {
  const microphone = mic ? { hertz: mic, amplitude: 0.5, seconds: 10 } : undefined;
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
  const chromium = browser.browser.process().pid;
  const cpu0 = treeCpuSeconds(chromium);
  const wall0 = performance.now();
  const rates = [];
  for (let i = 0; i < seconds; i++) {
    await s.pause(1000);
    rates.push(Number((await s.statusText(page)).match(/([0-9.]+) sweeps\/s/)?.[1] ?? NaN));
  }
  const wall = (performance.now() - wall0) / 1000;
  const cpu = treeCpuSeconds(chromium) - cpu0;
  const task = (await metric('TaskDuration')) - task0;
  const script = (await metric('ScriptDuration')) - script0;
  const sorted = [...rates].sort((a, b) => a - b);
  console.log(`bench: ${(await s.statusText(page)).split(' · ')[0]}, ${seconds} s`);
  console.log(`bench: sweeps/s min ${sorted[0]}, median ${sorted[sorted.length >> 1]}, ` +
              `max ${sorted[sorted.length - 1]}`);
  console.log(`bench: main thread busy ${(100 * task / wall).toFixed(1)} % of one core ` +
              `(script ${(100 * script / wall).toFixed(1)} %)`);
  console.log(`bench: all of Chromium's processes ${(100 * cpu / wall).toFixed(1)} % of one core`);
  console.log(`bench: a sample every ${await s.sampleInterval(page)} us`);
} finally {
  await browser?.close();
  server.stop();
}
