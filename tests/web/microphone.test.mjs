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
