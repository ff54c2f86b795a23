// Nothing waits without a word: each step that starts the page's sound, held back for ever,
// is named in the message line within its bound, and the tone goes on being drawn.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import * as s from './scope_page.mjs';

const startBound = 4000; // the page's bounds
const answerBound = 10000;

let server;
let dir;
let mulaw;
before(async () => {
  server = await s.startServer();
  dir = mkdtempSync(join(tmpdir(), 'scope-start-'));
  mulaw = join(dir, 'mulaw.wav');
  s.writeMulaw(mulaw, { hertz: 1000, amplitude: 0.7 });
});
after(() => {
  server.stop();
  rmSync(dir, { recursive: true, force: true });
});

const microphone = (page) => page.click('#microphone');
const file = async (page) => (await page.$('#file')).uploadFile(mulaw);
const toneShown = ': showing a 440 Hz tone.';
const toneKept = ': still showing tone 440 Hz.';

// Each step held back by a script run before the page's own, what starts it, how long the
// page may wait, and the message.
const cases = [
  ['the audio context\'s start', () => { AudioContext.prototype.resume = () => new Promise(() => {}); }, microphone, startBound,
   `No microphone (the browser's sound did not start within 4 s; it may have no sound output)${toneShown}`],
  ['the capture processor\'s loading', () => { AudioWorklet.prototype.addModule = () => new Promise(() => {}); }, microphone,
   startBound, `No microphone (the capture processor did not load within 4 s)${toneShown}`],
  ['the browser\'s answer about the microphone', () => { MediaDevices.prototype.getUserMedia = () => new Promise(() => {}); },
   microphone, answerBound,
   `No microphone (the browser gave no answer within 10 s; once it is allowed, click Microphone again)${toneShown}`],
  ['a file\'s decoding', () => {
    Object.defineProperty(HTMLMediaElement.prototype, 'oncanplay', { set() {}, get() { return null; } });
  }, file, startBound, `Cannot play mulaw.wav (the browser did not start decoding it within 4 s)${toneKept}`],
  ['the audio context\'s start, for a file', () => { AudioContext.prototype.resume = () => new Promise(() => {}); }, file, startBound,
   `Cannot play mulaw.wav (the browser's sound did not start within 4 s; it may have no sound output)${toneKept}`],
];

// The message, after the wait of `bound` (0: at once) from `start`; then the tone, still drawn
// at its pace.
async function expectMessage(page, start, bound, message) {
  const begun = Date.now();
  await start(page);
  await page.waitForFunction(() => !/^(|Asking .*)$/.test(document.getElementById('message').textContent),
                             { timeout: bound + 5000 });
  const waited = Date.now() - begun;
  assert.equal(await s.messageText(page), message);
  assert.ok(waited >= bound - 500 && waited <= bound + 1500, `the message came after ${waited} ms`);
  await s.pause(1200);
  const status = await s.statusText(page);
  assert.match(status, /^tone 440 Hz · /);
  const rate = Number(status.match(/([0-9.]+) sweeps\/s/)[1]);
  assert.ok(rate >= 15, `${rate} sweeps/s`);
  await s.press(page, '-', 'r', 'p');
  await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
  const trace = s.readTrace(await s.canvasPixels(page), [s.dac(62), s.dac(63), s.dac(63)]);
  const expected = 1e6 / (440 * (await s.sampleInterval(page)));
  assert.ok(Math.abs(s.periodInColumns(trace) - expected) <= 1, 'the trace is the 440 Hz tone');
}

test('each step of the sound\'s start, held back, is named within its bound; the tone goes on', async () => {
  const { browser, close } = await s.launchBrowser({ microphone: { hertz: 1000, amplitude: 0.5 } });
  try {
    for (const [step, hold, start, bound, message] of cases) {
      const { page, errors } = await s.openScope(browser, server.url, undefined, hold);
      try {
        await expectMessage(page, start, bound, message).catch((e) => {
          e.message = `${step}: ${e.message}`;
          throw e;
        });
        assert.deepEqual(errors, [], step);
      } finally {
        await page.close();
      }
    }
  } finally {
    await close();
  }
});

test('while the browser answers about the microphone, the page says it is asking', async () => {
  const { browser, close } = await s.launchBrowser({ microphone: { hertz: 1000, amplitude: 0.5 } });
  try {
    const { page } = await s.openScope(browser, server.url, undefined, () => {
      MediaDevices.prototype.getUserMedia = () => new Promise(() => {});
    });
    await page.click('#microphone');
    assert.equal(await s.messageText(page), 'Asking the browser for the microphone…');
  } finally {
    await close();
  }
});

test('Firefox without a sound output says so and shows the tone',
     { skip: !s.firefox && 'headless Chromium always has a sound output of its own' }, async () => {
  const { browser, close } = await s.launchBrowser({
    microphone: { hertz: 1000, amplitude: 0.5 }, soundOutput: false,
  });
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await expectMessage(page, microphone, startBound,
      `No microphone (the browser's sound did not start within 4 s; it may have no sound output)${toneShown}`);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// Firefox set to let sound start only from the user's own input refuses the play at once.
test('where the browser starts sound only after a click, the page says so and shows the tone',
     { skip: !s.firefox && 'Chromium takes the scripts that puppeteer runs for clicks: its page has always had one' }, async () => {
  const { browser, close } = await s.launchBrowser({ autoplay: false });
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await expectMessage(page, file, 0,
      `Cannot play mulaw.wav (the browser starts sound only after a click on the page: click it, then try again)${toneKept}`);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
