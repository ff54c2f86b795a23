// The page's keys reach the program as on DOS: r, g, b, +, -, d, p, Space and Esc, on the tone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import * as s from './scope_page.mjs';

let server;
let browser;
let page;
let errors;
before(async () => {
  server = await s.startServer();
  browser = await s.launchBrowser();
  ({ page, errors } = await s.openScope(browser.browser, server.url));
});
after(async () => {
  await browser.close();
  server.stop();
});

const readoutRows = [s.readoutTop, s.readoutTop + 24];
function region(shot, x0, x1) {
  const values = [];
  for (let y = readoutRows[0]; y < readoutRows[1]; y++) {
    for (let x = x0; x < x1; x++) values.push(...s.pixel(shot, x, y));
  }
  return values;
}
const lit = (values) => values.some((v) => v !== 0);
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

// A whole sweep in `colour`, read while the display is held.
async function heldTrace(colour) {
  await s.press(page, 'p');
  await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
  const shot = await s.canvasPixels(page);
  await s.press(page, 'x'); // resumes, and is used up by it
  await page.waitForFunction(() => !/held/.test(document.getElementById('status').textContent));
  return { shot, trace: s.readTrace(shot, colour) };
}

test('the tone runs in real time at the 60 Hz retrace pace', async () => {
  assert.match(await s.statusText(page), /^tone 440 Hz · /);
  await s.pause(1500);
  // A browser held up for a moment catches up after it, so that one reading may fall either
  // side of the pace: the median of five.
  const rates = [];
  for (let i = 0; i < 5; i++, await s.pause(300)) {
    rates.push(Number((await s.statusText(page)).match(/([0-9.]+) sweeps\/s/)[1]));
  }
  const rate = rates.sort((a, b) => a - b)[2];
  assert.ok(rate > 5 && rate <= 21, `${rates.join(', ')} sweeps/s`);
});

test('r, g, b step the colour by the step that - and + choose, and reprint it', async () => {
  const before = region(await s.canvasPixels(page), 0, 150);
  assert.ok(lit(before), 'the colour readout is there from the start');
  await s.press(page, '-', 'r', 'g', 'b');
  const { trace, shot } = await heldTrace([s.dac(62), s.dac(62), s.dac(62)]);
  assert.ok(s.periodInColumns(trace) > 10, 'the trace is drawn in 62:62:62');
  assert.notDeepEqual(region(shot, 0, 150), before, 'the readout shows the new colour');
  await s.press(page, '+', 'g');
  const after = await heldTrace([s.dac(62), s.dac(63), s.dac(62)]);
  assert.ok(s.periodInColumns(after.trace) > 10, 'the trace is drawn in 62:63:62');
});

test('d shows the delay readout', async () => {
  assert.equal(lit(region(await s.canvasPixels(page), 200, 400)), false);
  await s.press(page, 'd');
  await s.pause(200);
  assert.equal(lit(region(await s.canvasPixels(page), 200, 400)), true);
});

test('Space, and R as any other key, switch between lines and bars about the axis', async () => {
  const colour = [s.dac(62), s.dac(63), s.dac(62)];
  const lines = (await heldTrace(colour)).trace;
  await s.press(page, ' ');
  const bars = (await heldTrace(colour)).trace;
  await s.press(page, 'R'); // upper case: not a colour key, so it switches the style too
  const linesAgain = (await heldTrace(colour)).trace;
  // A line walks a few rows a column; a bar spans twice the sample's distance from the axis.
  assert.ok(mean(lines.count) < 20, `lines: ${mean(lines.count)} pixels a column`);
  assert.ok(mean(bars.count) > 60, `bars: ${mean(bars.count)} pixels a column`);
  assert.ok(mean(linesAgain.count) < 20);
  // Bars are mirrored about the axis.
  assert.ok(bars.centre.filter((c) => !Number.isNaN(c)).every((c) => Math.abs(c - s.axisRow) <= 1));
});

test('p holds the display until the next key, which it uses up', async () => {
  await s.press(page, 'p');
  await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
  const first = await s.canvasPixels(page);
  await s.pause(500);
  assert.deepEqual(await s.canvasPixels(page), first, 'nothing moves while held');
  await s.press(page, 'r'); // resumes without stepping the red
  await page.waitForFunction(() => !/held/.test(document.getElementById('status').textContent));
  await s.pause(300);
  const moving = await s.canvasPixels(page);
  assert.notDeepEqual(moving.data, first.data, 'sweeps are drawn again');
  const { trace } = await heldTrace([s.dac(62), s.dac(63), s.dac(62)]);
  assert.ok(s.periodInColumns(trace) > 10, 'the colour is as before the hold');
});

test('Esc ends the program, and the page says so', async () => {
  await s.press(page, 'Escape');
  await page.waitForFunction(() => /ended/.test(document.getElementById('message').textContent));
  assert.match(await s.messageText(page), /ended with return code 0/);
  assert.match(await s.statusText(page), /ended/);
  assert.deepEqual(errors, []);
});
