// The fake microphone plays a sine from a WAV file; the trace must show its period and swing.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import * as s from './scope_page.mjs';

let server;
before(async () => { server = await s.startServer(); });
after(() => server.stop());

// The trace's colour once '-' and 'r' have taken one step off its red: the axis stays white.
const traceColour = [s.dac(62), s.dac(63), s.dac(63)];

for (const { hertz, amplitude } of [{ hertz: 440, amplitude: 0.5 }, { hertz: 1000, amplitude: 0.9 }]) {
  test(`a ${hertz} Hz sine at ${amplitude} of full scale from the microphone`, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'scope-sine-'));
    const wav = join(dir, 'sine.wav');
    s.writeSine(wav, { hertz, amplitude });
    const { browser, close } = await s.launchBrowser({ microphone: wav });
    try {
      const { page, errors } = await s.openScope(browser, server.url);
      await page.click('#microphone');
      await page.waitForFunction(() => /Fake|microphone/i.test(document.getElementById('status').textContent));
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
        const swing = 127 * amplitude;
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
      rmSync(dir, { recursive: true, force: true });
    }
  });
}

const devices = (page) =>
  page.$$eval('#device option', (options) => options.map((o) => ({ id: o.value, label: o.textContent })));
const grantedText = (page) => page.$eval('#granted', (e) => e.textContent);
const processingText = (page) => page.$eval('#processing', (e) => e.textContent);

test('once the microphone is allowed, its devices to choose from and the settings granted', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'scope-sine-'));
  const wav = join(dir, 'sine.wav');
  s.writeSine(wav, { hertz: 1000, amplitude: 0.5 });
  const { browser, close } = await s.launchBrowser({ microphone: wav });
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    assert.equal(await page.$eval('#devices', (e) => e.hidden), true, 'no list before it is allowed');
    await page.click('#microphone');
    await page.waitForFunction(() => !document.getElementById('devices').hidden);
    const listed = await devices(page);
    const labels = listed.map((d) => d.label);
    assert.ok(labels.includes('Fake Default Audio Input'), labels.join(', '));
    assert.ok(labels.includes('Fake Audio Input 1'), labels.join(', '));
    assert.match(await s.statusText(page), new RegExp(`^${await page.$eval('#device', (e) => e.selectedOptions[0].textContent)} at `));
    assert.match(await grantedText(page),
                 /^granted: echo cancellation off, noise suppression off, automatic gain off, \d+ Hz$/);
    assert.equal(await processingText(page), '');

    // Another device: the capture opens anew from it, and the trace is its sound.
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
    await s.press(page, 'p');

    // The granted settings are the microphone's: another input has none.
    await page.click('#tone');
    await page.waitForFunction(() => document.getElementById('granted').textContent === '');
    assert.equal(await page.$eval('#devices', (e) => e.hidden), false);
    assert.deepEqual(errors, []);
  } finally {
    await close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a processing step that the browser kept on is named in a warning', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'scope-sine-'));
  const wav = join(dir, 'sine.wav');
  s.writeSine(wav, { hertz: 440, amplitude: 0.5 });
  const { browser, close } = await s.launchBrowser({ microphone: wav });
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
                 /^granted: echo cancellation on, noise suppression off, automatic gain on, \d+ Hz$/);
    assert.match(await processingText(page), /^The browser kept echo cancellation and automatic gain on/);
  } finally {
    await close();
    rmSync(dir, { recursive: true, force: true });
  }
});
