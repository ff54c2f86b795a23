// The page's side of tools/bench latency (bench/latency.py): Chromium with a window filling the
// X display that DISPLAY names, capturing through the PulseAudio server that PULSE_SERVER names,
// the microphone granted without a prompt.
// node bench/latency_page.mjs URL CHROMIUM PROFILE WIDTH HEIGHT (PROFILE: a folder of its own)
// Once the page draws it prints a line of JSON: where the canvas stands on the screen, and
// Chromium's process id. Then it takes a command a line and answers each in a line:
//   reload           the page loaded anew; answered at once
//   microphone       the page's Microphone; answered once the page shows the capture, or why not
//   trigger SLOPE    the page's trigger set to off, rising or falling
//   watch            from now on the page notes when a loud block (a burst's) reaches its
//                    script, and when it next hands the canvas rows away from the flat line
//   seen             those two moments since the last `seen`, as [ms, ms] since the epoch, 0
//                    for what did not come
// The end of its input closes Chromium.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const puppeteer = createRequire(join(root, 'tests/web/package.json'))('puppeteer-core');
const [url, chromium, profile, width, height] = process.argv.slice(2);
// Kiosk: no frame and no bars, so the page's coordinates are the screen's.
const args = [
  '--kiosk', `--window-size=${width},${height}`, '--window-position=0,0', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required',
  '--disable-features=Translate,MediaRouter', '--password-store=basic',
];
if (process.getuid?.() === 0) args.push('--no-sandbox');
// Run in the page: wraps the array its capture fills and the function that draws the canvas.
// The flat line and the axis lie about row 300, the readouts below row 440.
function watch() {
  const now = () => performance.timeOrigin + performance.now();
  window.seen = { heard: 0, shown: 0 };
  const blocks = page.audioBlocks;
  const push = blocks.push;
  blocks.push = function (block) {
    if (!seen.heard && block.some((v) => v < 0x40 || v > 0xC0)) seen.heard = now();
    return push.apply(this, arguments);
  };
  const show = page.show;
  page.show = function (rows, height, top) {
    for (let y = 0; seen.heard && !seen.shown && y < rows.height; y++) {
      if (Math.abs(top + y - 300) < 20 || top + y >= 440) continue;
      const line = new Uint32Array(rows.data.buffer, rows.data.byteOffset + y * rows.width * 4,
                                   rows.width);
      if (line.some((pixel) => pixel & 0xFFFFFF)) seen.shown = now();
    }
    return show.apply(this, arguments);
  };
}

let browser;
try {
  browser = await puppeteer.launch({
    executablePath: chromium, headless: false, userDataDir: profile, args, defaultViewport: null,
    ignoreDefaultArgs: ['--enable-automation'], // its bar would push the page down
  });
  const [page] = await browser.pages();
  await page.goto(url);
  await page.waitForFunction(() => /sweeps\/s/.test(document.getElementById('status').textContent));
  const place = await page.$eval('#scope', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left + screenX, y: r.top + screenY, width: r.width, height: r.height,
             scale: devicePixelRatio };
  });
  console.log(JSON.stringify({ ...place, pid: browser.process().pid }));
  for await (const line of createInterface({ input: process.stdin })) {
    const [command, value] = line.trim().split(/\s+/);
    if (command === 'microphone') {
      await page.$eval('#microphone', (b) => b.click());
      await page.waitForFunction(
        () => !/^tone/.test(document.getElementById('status').textContent) ||
              /^No microphone/.test(document.getElementById('message').textContent));
      const status = await page.$eval('#status', (e) => e.textContent);
      const message = await page.$eval('#message', (e) => e.textContent);
      console.log(/^tone/.test(status) ? `no capture: ${message}` : `capture: ${status}`);
    } else if (command === 'trigger') {
      await page.select('#trigger', value);
      console.log('trigger ' + value);
    } else if (command === 'watch') {
      await page.evaluate(watch);
      console.log('watching');
    } else if (command === 'seen') {
      console.log(JSON.stringify(await page.evaluate(() => {
        const moments = [seen.heard, seen.shown];
        seen.heard = seen.shown = 0;
        return moments;
      })));
    } else if (command === 'reload') {
      page.reload().catch(() => {});
      console.log('reloading');
    } else {
      console.log('no command ' + command);
    }
  }
} catch (e) {
  console.error(`latency_page: ${String(e.message ?? e).split('\n')[0]}`);
  process.exitCode = 1;
} finally {
  await browser?.close();
}
