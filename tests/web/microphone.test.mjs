// The fake microphone plays a sine (Chromium's from a WAV file, Firefox's its own at the
// frequency asked); the trace must show its period and swing.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import * as s from './scope_page.mjs';

let server;
before(async () => { server = await s.startServer(); });
after(() => server.stop());

// The trace's colour once '-' and 'r' have taken one step off its red: the axis stays white.
const traceColour = [s.dac(62), s.dac(63), s.dac(63)];

for (const { hertz, amplitude } of [{ hertz: 440, amplitude: 0.5 }, { hertz: 1000, amplitude: 0.9 }]) {
  test(`a ${hertz} Hz sine at ${s.firefox ? 'Firefox\'s own swing' : amplitude + ' of full scale'} from the microphone`, async () => {
    const { browser, close, amplitude: played } = await s.launchBrowser({ microphone: { hertz, amplitude } });
    try {
      const { page, errors } = await s.openScope(browser, server.url);
      await page.click('#microphone');
      await page.waitForFunction(() => / at \d+ Hz · /.test(document.getElementById('status').textContent));
      await s.press(page, '-', 'r');
      await s.pause(1500);
      assert.equal(await s.messageText(page), '');
      const interval = await s.sampleInterval(page);
      // A direct-mode conversion takes a card tens of microseconds; the loop cannot go faster.
      assert.ok(interval >= 20 && interval <= 100, `a sample every ${interval} us`);

      // Several sweeps, so that one torn by the capture's start or its loop does not decide.
      const periods = [];
      for (let i = 0; i < 5; i++) {
        await s.press(page, 'p');
        await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
        const trace = s.readTrace(await s.canvasPixels(page), traceColour);
        await s.press(page, 'p');
        assert.equal(trace.outsideBand, false);
        // Full scale is 128 rows either way of the axis; 127 in the page's conversion.
        const swing = 127 * played;
        assert.ok(Math.abs(trace.top - (s.axisRow - swing)) <= 3, `top row ${trace.top}`);
        assert.ok(Math.abs(trace.bottom - (s.axisRow + swing)) <= 3, `bottom row ${trace.bottom}`);
        periods.push(s.periodInColumns(trace));
        await s.pause(300);
      }
      const expected = 1e6 / (hertz * interval);
      const good = periods.filter((p) => p !== null && Math.abs(p - expected) <= 1);
      assert.ok(good.length >= 4, `periods ${periods.join(', ')} against ${expected.toFixed(2)}`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
}

// The context runs at the output's rate, not the microphone's; what the machine is told of it
// decides the frequency drawn.
test('with the output at 22050 or 96000 Hz, the microphone is heard at the context\'s rate',
     { skip: !s.firefox && 'only Firefox lets a test choose its output\'s rate' }, async () => {
  for (const outputRate of [22050, 96000]) {
    const { browser, close } = await s.launchBrowser({ microphone: { hertz: 440, amplitude: 0.5 }, outputRate });
    try {
      const { page, errors } = await s.openScope(browser, server.url);
      await page.click('#figures');
      await page.click('#microphone');
      await page.waitForFunction(() => / at \d+ Hz · /.test(document.getElementById('status').textContent));
      await s.pause(1500);
      // Several sweeps' figures, so that one torn where the capture closed up does not decide.
      const seen = [];
      for (let i = 0; i < 5; i++) {
        if (i) await s.pause(300);
        seen.push(await s.statusText(page));
      }
      assert.match(seen[0], new RegExp(` at ${outputRate} Hz · `));
      const hertz = seen.map((status) => Number(status.match(/ · ([0-9.]+) Hz, /)?.[1]))
        .sort((a, b) => a - b)[2];
      assert.ok(Math.abs(hertz - 440) <= 4.4, `${outputRate}: ${seen.join(' | ')}`);
      assert.equal(await s.messageText(page), '');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  }
});

const devices = (page) =>
  page.$$eval('#device option', (options) => options.map((o) => ({ id: o.value, label: o.textContent })));
const grantedText = (page) => page.$eval('#granted', (e) => e.textContent);
const processingText = (page) => page.$eval('#processing', (e) => e.textContent);

// The fake devices each browser lists, and how it reports the granted rate.
const fakeDevices = s.firefox ? ['Default Audio Device'] : ['Fake Default Audio Input', 'Fake Audio Input 1'];
const grantedRate = s.firefox ? 'rate not said' : '\\d+ Hz';

test('once the microphone is allowed, its devices to choose from and the settings granted', async () => {
  const { browser, close } = await s.launchBrowser({ microphone: { hertz: 1000, amplitude: 0.5 } });
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    assert.equal(await page.$eval('#devices', (e) => e.hidden), true, 'no list before it is allowed');
    await page.click('#microphone');
    await page.waitForFunction(() => !document.getElementById('devices').hidden);
    const labels = (await devices(page)).map((d) => d.label);
    for (const label of fakeDevices) assert.ok(labels.includes(label), labels.join(', '));
    assert.match(await s.statusText(page), new RegExp(`^${await page.$eval('#device', (e) => e.selectedOptions[0].textContent)} at `));
    assert.match(await grantedText(page), new RegExp(
      `^granted: echo cancellation off, noise suppression off, automatic gain off, ${grantedRate}$`));
    assert.equal(await processingText(page), '');

    // The granted settings are the microphone's: another input has none.
    await page.click('#tone');
    await page.waitForFunction(() => document.getElementById('granted').textContent === '');
    assert.equal(await page.$eval('#devices', (e) => e.hidden), false);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('another device chosen from the list opens the capture anew from it, and is heard',
     { skip: s.firefox && 'Firefox\'s fake streams offer one input device' }, async () => {
  const { browser, close } = await s.launchBrowser({ microphone: { hertz: 1000, amplitude: 0.5 } });
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await page.click('#microphone');
    await page.waitForFunction(() => !document.getElementById('devices').hidden);
    const listed = await devices(page);
    await page.select('#device', listed.find((d) => d.label === 'Fake Audio Input 1').id);
    await page.waitForFunction(() => /^Fake Audio Input 1 at \d+ Hz · /.test(document.getElementById('status').textContent));
    assert.equal(await s.messageText(page), '');
    await s.press(page, '-', 'r');
    await s.pause(800);
    await s.press(page, 'p');
    await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
    const trace = s.readTrace(await s.canvasPixels(page), traceColour);
    const expected = 1e6 / (1000 * (await s.sampleInterval(page)));
    assert.ok(Math.abs(s.periodInColumns(trace) - expected) <= 1, `period ${s.periodInColumns(trace)}`);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a processing step that the browser kept on is named in a warning', async () => {
  const { browser, close } = await s.launchBrowser({ microphone: { hertz: 440, amplitude: 0.5 } });
  try {
    const page = await browser.newPage();
    // A browser that grants echo cancellation and automatic gain whatever it is asked.
    await page.evaluateOnNewDocument(() => {
      const granted = MediaStreamTrack.prototype.getSettings;
      MediaStreamTrack.prototype.getSettings = function () {
        return { ...granted.call(this), echoCancellation: true, autoGainControl: true };
      };
    });
    await page.goto(server.url);
    await page.click('#microphone');
    await page.waitForFunction(() => document.getElementById('processing').textContent !== '');
    assert.match(await grantedText(page),
                 new RegExp(`^granted: echo cancellation on, noise suppression off, automatic gain on, ${grantedRate}$`));
    assert.match(await processingText(page), /^The browser kept echo cancellation and automatic gain on/);
  } finally {
    await close();
  }
});
