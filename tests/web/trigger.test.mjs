// The trigger, the figures and the sweep's files on the page: the live room's code,
// reached through the page's controls, on the tone and on the browser's fake microphone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import * as s from './scope_page.mjs';

let server;
before(async () => { server = await s.startServer(); });
after(() => server.stop());

// The trace's colour once '-' and 'r' have taken one step off its red: the axis stays white.
const traceColour = [s.dac(62), s.dac(63), s.dac(63)];
const white = [s.dac(63), s.dac(63), s.dac(63)];
const same = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

// The columns where the CSV's value does not put the trace on the canvas: its row must hold
// the trace (or the axis over it), and the column's trace reach no further than the lines to
// its neighbours' rows.
function offTheRows(shot, rows) {
  const bad = [];
  rows.forEach(({ value }, x) => {
    const row = value + s.bandTop;
    const at = s.pixel(shot, x, row);
    let ok = same(at, traceColour) || (row === s.axisRow && same(at, white));
    const neighbours = [rows[x - 1], rows[x + 1]].filter(Boolean).map((r) => r.value + s.bandTop);
    const low = Math.min(row, ...neighbours);
    const high = Math.max(row, ...neighbours);
    for (let y = 0; y < s.readoutTop; y++) {
      if (same(s.pixel(shot, x, y), traceColour) && (y < low || y > high)) ok = false;
    }
    if (!ok) bad.push(x);
  });
  return bad;
}

// "440.0 Hz, 128 p-p, mean 128.9" in the status, or null.
function statusFigures(text) {
  const m = text.match(/ · ([0-9.]+|-) Hz, (\d+) p-p, mean ([0-9.]+)/);
  return m && { hertz: m[1] === '-' ? 0 : Number(m[1]), peakToPeak: Number(m[2]), mean: Number(m[3]) };
}

async function chooseTrigger(page, slope, level) {
  await page.$eval('#level', (e, v) => {
    e.value = v;
    e.dispatchEvent(new Event('change'));
  }, String(level));
  await page.select('#trigger', slope);
}

// A held picture of the finished sweep, with the CSV that Save CSV gives of it and the status.
async function heldSweep(page, take) {
  await s.press(page, 'p');
  await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
  const shot = await s.canvasPixels(page);
  await page.click('#save-csv');
  const rows = s.readSweepCsv(await take('scope.csv'));
  const status = await s.statusText(page);
  return { shot, rows, status };
}

async function resume(page) {
  await s.press(page, 'x'); // resumes, and is used up by it
  await page.waitForFunction(() => !/held/.test(document.getElementById('status').textContent));
}

// The fake microphone plays 440 Hz at half of full scale, 64 steps either way in the page's
// conversion; the page's own tone swings 100.
const hertz = 440;

// Each sweep starts where the line between two captured samples meets the level, and each
// conversion hears the line at its own moment. Where a period is no whole number of samples
// (440 Hz at the capture's 44.1 or 48 kHz) two sweeps meet 8-bit samples taken at other
// moments of the sine, so they may lie up to two steps apart; the tone is the sine itself at
// each moment, so its sweeps agree exactly, as in the hosted edition.
const cases = [
  { name: 'the fake microphone, rising at 128', microphone: true, swing: 64, slope: 'rising', level: 128 },
  { name: 'the fake microphone, falling at 120', microphone: true, swing: 64, slope: 'falling', level: 120 },
  { name: 'the tone, rising at 128', microphone: false, swing: 100, slope: 'rising', level: 128 },
];

for (const c of cases) {
  test(`triggered on ${c.name}: sweeps at one phase, the first column on the level, 440 Hz`, async () => {
    const microphone = c.microphone ? { hertz, amplitude: 64 / 128, rate: 44100 } : undefined;
    const { browser, close, take, amplitude } = await s.launchBrowser({ microphone });
    const swing = c.microphone ? Math.floor(128 * amplitude) : c.swing;
    try {
      const { page, errors } = await s.openScope(browser, server.url);
      const step = c.microphone ? 2 : 0; // how far two sweeps may lie apart where they agree in time
      if (c.microphone) {
        await page.click('#microphone');
        await page.waitForFunction(() => / at \d+ Hz · /.test(document.getElementById('status').textContent));
      }
      await chooseTrigger(page, c.slope, c.level);
      await page.click('#figures');
      await s.press(page, '-', 'r');
      await s.pause(1500); // the capture moves to its look-ahead's distance once

      const sweeps = [];
      for (let i = 0; i < 3; i++) {
        if (i) await s.pause(300 + 200 * i); // six sweeps and more apart
        const sweep = await heldSweep(page, take);
        await resume(page);
        sweeps.push(sweep);
        const { rows, shot, status } = sweep;
        assert.equal(rows.length, 800);
        assert.deepEqual(offTheRows(shot, rows), [], 'columns whose CSV value is off the trace');
        assert.match(status, / · locked$/);
        const figures = statusFigures(status);
        assert.ok(figures, status);
        assert.ok(Math.abs(figures.hertz - hertz) <= hertz / 100, status);
        assert.ok(Math.abs(figures.peakToPeak - 2 * swing) <= 2, status);
        // The way it goes, a few columns on: a small swing moves less than a step a column.
        const [first, later] = [rows[0].value, rows[4].value];
        assert.equal(first, c.level, 'the first column on the level');
        if (c.slope === 'rising') {
          assert.ok(later > first, `columns 0 and 4: ${first}, ${later}`);
        } else {
          assert.ok(later < first, `columns 0 and 4: ${first}, ${later}`);
        }
      }

      // Where two sweeps' samples came at the same moments of their sweeps (and their
      // neighbours' too, whose lines the column also holds), the trace lies on the same rows.
      for (let i = 1; i < sweeps.length; i++) {
        const [a, b] = [sweeps[0], sweeps[i]];
        const at = (x) => a.rows[x].microseconds === b.rows[x].microseconds;
        // A column without the trace's colour has it all under the axis, which is drawn over it.
        const rows = (shot) => s.readTrace(shot, traceColour).centre.map((c) => (Number.isNaN(c) ? s.axisRow : c));
        const ta = rows(a.shot);
        const tb = rows(b.shot);
        let compared = 0;
        const apart = [];
        for (let x = 1; x + 1 < 800; x++) {
          if (!at(x - 1) || !at(x) || !at(x + 1)) continue;
          compared++;
          // The axis hides the trace's pixel on its row, which moves a column's mean by a row.
          const nearAxis = [ta[x], tb[x]].some((c) => Math.abs(c - s.axisRow) <= 2);
          const d = Math.abs(ta[x] - tb[x]);
          if (!(d <= step + (nearAxis ? 1 : 0))) apart.push(`${x}: ${ta[x]} against ${tb[x]}`);
        }
        assert.ok(compared > 150, `only ${compared} columns came at the same moments`);
        assert.deepEqual(apart, [], `sweeps 1 and ${i + 1}`);
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
}

test('Save WAV gives the sweep on the screen as an 8-bit mono WAV of 800 samples', async () => {
  const { browser, close, take } = await s.launchBrowser();
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await s.press(page, '-', 'r');
    await s.pause(300);
    const { shot, rows } = await heldSweep(page, take);
    await page.click('#save-wav');
    const wav = await take('scope.wav');
    assert.equal(wav.length, 44 + 800);
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
    assert.equal(wav.readUInt32LE(4), 36 + 800);
    assert.equal(wav.toString('latin1', 8, 16), 'WAVEfmt ');
    assert.equal(wav.readUInt32LE(16), 16);
    assert.deepEqual([wav.readUInt16LE(20), wav.readUInt16LE(22)], [1, 1], 'PCM, mono');
    const rate = wav.readUInt32LE(24);
    assert.equal(wav.readUInt32LE(28), rate, 'a byte a sample');
    assert.deepEqual([wav.readUInt16LE(32), wav.readUInt16LE(34)], [1, 8]);
    assert.equal(wav.toString('latin1', 36, 40), 'data');
    assert.equal(wav.readUInt32LE(40), 800);
    // The sweep's own rate: one over the usual time between its samples.
    const gaps = rows.slice(1).map((r, i) => r.microseconds - rows[i].microseconds).sort((a, b) => a - b);
    assert.equal(rate, Math.round(1e6 / gaps[400]));
    assert.ok(Math.abs(rate - 1e6 / (await s.sampleInterval(page))) < 100, `rate ${rate}`);
    // The same sweep as the CSV, so the one on the screen.
    assert.deepEqual(Array.from(wav.subarray(44)), rows.map((r) => r.value));
    assert.deepEqual(offTheRows(shot, rows), []);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the trigger and the figures are off at first; a level beyond the signal starts sweeps anyway', async () => {
  const { browser, close } = await s.launchBrowser();
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await s.pause(1200); // past the status's first rates
    assert.match(await s.statusText(page), /^tone 440 Hz · [0-9.]+ sweeps\/s · [0-9.]+ ms a sweep$/);
    assert.equal(await page.$eval('#trigger', (e) => e.value), 'off');
    assert.equal(await page.$eval('#level', (e) => e.value), '128');
    assert.equal(await page.$eval('#figures', (e) => e.checked), false);

    // The tone swings 100 steps about 128: it never comes near 250.
    await chooseTrigger(page, 'rising', 250);
    await page.waitForFunction(() => / · auto$/.test(document.getElementById('status').textContent));
    // A level past the range is taken as its end, and shown so.
    await chooseTrigger(page, 'falling', 300);
    assert.equal(await page.$eval('#level', (e) => e.value), '255');
    await page.select('#trigger', 'off');
    await page.waitForFunction(() => /ms a sweep$/.test(document.getElementById('status').textContent));

    await page.click('#figures');
    await page.waitForFunction(() => / · 4[0-9.]+ Hz, \d+ p-p, mean [0-9.]+$/.test(document.getElementById('status').textContent));
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
