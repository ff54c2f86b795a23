// What the browser tests share: the site's server, headless Chromium or Firefox, WAV files of
// known sines and the trace as the canvas shows it.
import { spawn } from 'node:child_process';
import {
  accessSync, constants, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync,
  truncateSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
export const site = process.env.SCOPE_WEB_SITE ?? join(root, 'build/web');

export const axisRow = 300;
export const bandTop = 172;
export const bandBottom = 427;
export const readoutTop = 460;

// The site on a free loopback port; stop() ends the server by its process id.
export async function startServer() {
  const child = spawn(process.execPath, [join(root, 'web/serve.mjs'), site, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolveUrl, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolveUrl(m[0]);
    });
    child.on('exit', (code) => reject(new Error(`the server ended with ${code}: ${out}`)));
  });
  return { url, stop: () => process.kill(child.pid) };
}

// The browser the tests drive: SCOPE_BROWSER=chromium (the default) or firefox, each the
// Debian package's binary on PATH unless SCOPE_CHROMIUM or SCOPE_FIREFOX names another.
export const browserName = process.env.SCOPE_BROWSER ?? 'chromium';
export const firefox = browserName === 'firefox';
if (!['chromium', 'firefox'].includes(browserName)) {
  throw new Error(`SCOPE_BROWSER is chromium or firefox, not "${browserName}"`);
}

function onPath(names, override) {
  if (override) return override;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of names) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {}
    }
  }
  throw new Error(`no ${names[0]} on PATH (or set SCOPE_${browserName.toUpperCase()})`);
}

// Firefox's fake microphone plays a sine of the frequency its preference names, at this part
// of full scale, which no preference changes.
export const firefoxFakeAmplitude = 0.1;

// The browser, headless, with a profile and a downloads folder of its own. `microphone`:
// { hertz, amplitude, rate } of a sine that the fake capture device plays, permission granted
// (Firefox plays its own sine at `firefoxFakeAmplitude`, which `amplitude` gives back);
// 'refused': the microphone is refused. `autoplay`: false lets sound start only from a click.
// `soundOutput`: false leaves Firefox without one, as on a machine with no sound server;
// `outputRate`: Firefox's output runs at that rate, which its audio contexts then take.
// take(name) waits for a download, reads it and removes it, so that the next one gets the same
// name.
export async function launchBrowser({ microphone, autoplay = true, soundOutput = true, outputRate } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'scope-web-'));
  const downloadDir = mkdtempSync(join(tmpdir(), 'scope-downloads-'));
  let amplitude = microphone?.amplitude;
  let browser;
  try {
    if (firefox) {
      const prefs = {
        'browser.download.dir': downloadDir, 'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.helperApps.neverAsk.saveToDisk': 'image/png,text/csv,audio/wav',
        // No sound server here: a mock output that pulls the graph at its own real-time pace.
        'media.cubeb.force_mock_context': soundOutput,
        // Without autoplay, sound starts only from the user's own input (blocking policy 2).
        'media.autoplay.default': autoplay ? 0 : 1, 'media.autoplay.blocking_policy': autoplay ? 0 : 2,
      };
      if (microphone) {
        Object.assign(prefs, { 'media.navigator.streams.fake': true, 'media.navigator.permission.disabled': true });
      }
      if (outputRate) prefs['media.cubeb.force_sample_rate'] = outputRate;
      if (microphone === 'refused') prefs['media.getusermedia.microphone.deny'] = true;
      else if (microphone) {
        prefs['media.navigator.audio.fake_frequency'] = microphone.hertz;
        amplitude = firefoxFakeAmplitude;
      }
      browser = await puppeteer.launch({
        browser: 'firefox', executablePath: onPath(['firefox-esr', 'firefox'], process.env.SCOPE_FIREFOX),
        headless: true, userDataDir: profile, extraPrefsFirefox: prefs,
      });
    } else {
      const args = [
        '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
      ];
      if (autoplay) args.push('--autoplay-policy=no-user-gesture-required');
      if (process.getuid?.() === 0) args.push('--no-sandbox');
      if (microphone === 'refused') {
        args.push('--use-fake-device-for-media-stream', '--deny-permission-prompts');
      } else if (microphone) {
        const wav = join(profile, 'microphone.wav');
        writeSine(wav, microphone);
        args.push('--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
                  `--use-file-for-fake-audio-capture=${wav}`);
      }
      browser = await puppeteer.launch({
        executablePath: onPath(['chromium', 'chromium-browser'], process.env.SCOPE_CHROMIUM),
        headless: true, userDataDir: profile, args,
        downloadBehavior: { policy: 'allow', downloadPath: downloadDir },
      });
    }
  } catch (e) {
    rmSync(profile, { recursive: true, force: true });
    rmSync(downloadDir, { recursive: true, force: true });
    throw e;
  }
  const close = async () => {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
    rmSync(downloadDir, { recursive: true, force: true });
  };
  // Firefox writes into NAME.part beside an empty NAME, and renames at the end.
  const take = async (name) => {
    const file = join(downloadDir, name);
    const done = () => existsSync(file) && !existsSync(file + '.part') && statSync(file).size > 0;
    for (let i = 0; i < 100 && !done(); i++) await pause(100);
    const bytes = readFileSync(file);
    rmSync(file);
    return bytes;
  };
  return { browser, profile, close, take, amplitude };
}

// Resident memory of the browser and every process below it, in bytes.
export function browserMemory(browser) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'latin1');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {} // gone meanwhile
  }
  let total = 0;
  const walk = (pid) => {
    try {
      const rss = readFileSync(`/proc/${pid}/status`, 'latin1').match(/^VmRSS:\s+(\d+) kB/m);
      if (rss) total += Number(rss[1]) * 1024;
    } catch {}
    (children.get(pid) ?? []).forEach(walk);
  };
  walk(browser.process().pid);
  return total;
}

// The page, loaded into a window of `viewport` and drawing its first sweeps; errors on the
// page fail the test. `script`: a function run in the page before its own scripts.
export async function openScope(browser, url, viewport = { width: 1400, height: 800 }, script) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport(viewport);
  if (script) await page.evaluateOnNewDocument(script);
  await page.goto(url);
  await page.waitForFunction(() => /sweeps\/s/.test(document.getElementById('status').textContent));
  return { page, errors };
}

export const statusText = (page) => page.$eval('#status', (e) => e.textContent);
export const messageText = (page) => page.$eval('#message', (e) => e.textContent);
export const sampleInterval = (page) =>
  page.$eval('#status', (e) => Number(e.dataset.sampleInterval));
export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Each key as the page's keyboard types it, with a moment for the machine to take it.
export async function press(page, ...keys) {
  for (const key of keys) {
    await page.keyboard.press(key);
    await pause(150);
  }
}

// The canvas's RGBA pixels, carried out of the page as base64: as an array of numbers, they
// cost a browser speaking WebDriver BiDi hundreds of megabytes to serialize.
export async function canvasPixels(page) {
  const { width, height, base64 } = await page.$eval('#scope', (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    let text = '';
    for (let i = 0; i < d.data.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, d.data.subarray(i, i + 0x8000));
    }
    return { width: d.width, height: d.height, base64: btoa(text) };
  });
  return { width, height, data: new Uint8Array(Buffer.from(base64, 'base64')) };
}

export function pixel(shot, x, y) {
  const i = (y * shot.width + x) * 4;
  return [shot.data[i], shot.data[i + 1], shot.data[i + 2]];
}

// The 8-bit value a monitor shows for a 6-bit DAC value.
export const dac = (v) => (v << 2) | (v >> 4);

// The trace in the colour `rgb`, column by column above the readouts: the mean row of its
// pixels (NaN where it has none), how many it has, its extent, and whether any lies outside
// the trace's band.
export function readTrace(shot, rgb) {
  const t = { centre: [], count: [], top: Infinity, bottom: -1, outsideBand: false };
  for (let x = 0; x < shot.width; x++) {
    let sum = 0;
    let n = 0;
    for (let y = 0; y < readoutTop; y++) {
      const [r, g, b] = pixel(shot, x, y);
      if (r !== rgb[0] || g !== rgb[1] || b !== rgb[2]) continue;
      sum += y;
      n++;
      t.top = Math.min(t.top, y);
      t.bottom = Math.max(t.bottom, y);
      if (y < bandTop || y > bandBottom) t.outsideBand = true;
    }
    t.centre.push(n ? sum / n : NaN);
    t.count.push(n);
  }
  return t;
}

// Columns per period: the median distance between the places where the trace crosses the axis
// going up the screen, so that one jump of phase does not count; null with fewer than three.
export function periodInColumns(t) {
  const crossings = [];
  let last = NaN;
  let lastX = -1;
  t.centre.forEach((c, x) => {
    if (Number.isNaN(c)) return;
    const below = c - axisRow;
    if (lastX >= 0 && last > 0 && below <= 0) crossings.push(lastX + ((x - lastX) * last) / (last - below));
    last = below;
    lastX = x;
  });
  if (crossings.length < 3) return null;
  const spans = crossings.slice(1).map((c, i) => c - crossings[i]).sort((a, b) => a - b);
  const n = spans.length;
  return n % 2 ? spans[(n - 1) / 2] : (spans[n / 2 - 1] + spans[n / 2]) / 2;
}

// A mono WAV of a sine at `hertz` and `amplitude` (of full scale), `seconds` long: 16-bit, or
// 32-bit float with every `nanEvery`th sample NaN. `sparseTo`: the file is that many bytes,
// its header says so, and what follows the sine is a hole (zeros that take no disk).
export function writeSine(path, { hertz, amplitude, rate = 48000, seconds = 4, float = false,
                                  nanEvery = 0, sparseTo = 0 }) {
  const frames = rate * seconds;
  const width = float ? 4 : 2;
  const dataSize = sparseTo ? sparseTo - 44 : frames * width;
  const bytes = Buffer.alloc(44 + frames * width);
  bytes.write('RIFF', 0);
  bytes.writeUInt32LE(36 + dataSize, 4);
  bytes.write('WAVEfmt ', 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(float ? 3 : 1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * width, 28);
  bytes.writeUInt16LE(width, 32);
  bytes.writeUInt16LE(width * 8, 34);
  bytes.write('data', 36);
  bytes.writeUInt32LE(dataSize, 40);
  for (let i = 0; i < frames; i++) {
    const v = amplitude * Math.sin((2 * Math.PI * hertz * i) / rate);
    if (float) bytes.writeFloatLE(nanEvery && i % nanEvery === 0 ? NaN : v, 44 + i * 4);
    else bytes.writeInt16LE(Math.round(32767 * v), 44 + i * 2);
  }
  writeFileSync(path, bytes);
  if (sparseTo) truncateSync(path, sparseTo);
}

// A mono µ-law WAV of a sine, an encoding that the page leaves to the browser.
export function writeMulaw(path, { hertz, amplitude, rate = 8000, seconds = 2 }) {
  const frames = rate * seconds;
  const bytes = Buffer.alloc(44 + frames);
  bytes.write('RIFFxxxxWAVEfmt ', 0);
  bytes.writeUInt32LE(36 + frames, 4);
  [16, 0x10007, rate, rate, 0x80001].forEach((v, i) => bytes.writeUInt32LE(v, 16 + 4 * i));
  bytes.write('data', 36);
  bytes.writeUInt32LE(frames, 40);
  // The continuous mu-law curve, close enough to the segmented one for a trace's rows.
  const mulaw = (x) => ~((x < 0 ? 0x80 : 0) | Math.round((127 * Math.log1p(255 * Math.abs(x))) / Math.log1p(255))) & 0xFF;
  for (let i = 0; i < frames; i++) bytes[44 + i] = mulaw(amplitude * Math.sin((2 * Math.PI * hertz * i) / rate));
  writeFileSync(path, bytes);
}

// The rows of a sweep's CSV: { value, microseconds } for each column; throws on any other form.
export function readSweepCsv(text) {
  const lines = text.toString().trimEnd().split('\n');
  if (lines[0] !== 'column,value,microseconds') throw new Error(`the header is "${lines[0]}"`);
  return lines.slice(1).map((line, column) => {
    const m = line.match(/^(\d+),(\d+),(\d+\.\d{3})$/);
    if (!m || Number(m[1]) !== column) throw new Error(`row ${column} is "${line}"`);
    return { value: Number(m[2]), microseconds: Number(m[3]) };
  });
}
