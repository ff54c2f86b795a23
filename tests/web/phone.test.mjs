// The page on a phone (390 x 844, touch): all of it within the width, and every key the
// program knows as a button that a tap presses; on larger windows, the screen by whole factors.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import * as s from './scope_page.mjs';

const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };

let server;
let browser;
before(async () => {
  server = await s.startServer();
  browser = await s.launchBrowser();
});
after(async () => {
  await browser.close();
  server.stop();
});

// How the page lies in its window: how far it scrolls sideways, and the canvas's box.
const layout = (page) =>
  page.evaluate(() => {
    scrollTo(1000, 0); // nothing to scroll to, if it fits
    const box = document.getElementById('scope').getBoundingClientRect();
    const aside = document.querySelector('aside').getBoundingClientRect();
    return {
      scrollWidth: document.documentElement.scrollWidth, scrollX,
      left: box.left, right: box.right, width: box.width, height: box.height,
      smooth: document.getElementById('scope').classList.contains('smooth'),
      asideRight: aside.right, asideBelow: aside.top >= box.bottom, asideBeside: aside.left >= box.right,
    };
  });

test('on a phone nothing scrolls sideways: the screen is scaled smoothly to the width', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'scope-phone-'));
  const { page, errors } = await s.openScope(browser.browser, server.url, phone);
  try {
    const check = async (when) => {
      const l = await layout(page);
      assert.ok(l.scrollWidth <= phone.width, `${when}: the page is ${l.scrollWidth} pixels wide`);
      assert.equal(l.scrollX, 0, when);
      assert.ok(l.left >= 0 && l.right <= phone.width, `${when}: the screen spans ${l.left}..${l.right}`);
      assert.ok(l.width > phone.width * 0.9, `${when}: the screen is ${l.width} pixels wide`);
      assert.ok(Math.abs(l.height / l.width - 0.75) < 0.01 && l.smooth, when);
      assert.ok(l.asideBelow && l.asideRight <= phone.width, `${when}: the panel below, within`);
    };
    await check('at the start');
    // A long name without a space, and the status line that repeats it, must wrap.
    const wav = join(dir, 'a'.repeat(120) + '.wav');
    s.writeSine(wav, { hertz: 1000, amplitude: 0.5, rate: 8000, seconds: 1 });
    await (await page.$('#file')).uploadFile(wav);
    await page.waitForFunction(() => /^a{120}\.wav · .*sweeps/.test(document.getElementById('status').textContent));
    await check('with a long file name');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the screen by whole factors where the window has room, smoothly below; the panel beside it on a desktop', async () => {
  const cases = [
    [{ width: 844, height: 390, isMobile: true, hasTouch: true }, (390 - 32) / 600], // on its side
    [{ width: 1000, height: 800 }, 1, 'below'],
    [{ width: 1280, height: 800 }, 1, 'beside'],
    [{ width: 1400, height: 800 }, 1, 'beside'],
    [{ width: 2600, height: 1400 }, 2, 'beside'],
    [{ width: 3300, height: 2000 }, 3, 'beside'],
  ];
  for (const [viewport, factor, panel] of cases) {
    const { page, errors } = await s.openScope(browser.browser, server.url, viewport);
    try {
      const l = await layout(page);
      const name = `${viewport.width} x ${viewport.height}`;
      assert.ok(Math.abs(l.width - 800 * factor) < 0.5, `${name}: ${l.width} pixels wide`);
      assert.ok(Math.abs(l.height - 600 * factor) < 0.5, `${name}: ${l.height} pixels high`);
      assert.equal(l.smooth, factor < 1, name);
      assert.ok(l.scrollWidth <= viewport.width, `${name}: the page is ${l.scrollWidth} wide`);
      if (panel === 'beside') assert.ok(l.asideBeside, `${name}: the panel is not beside the screen`);
      if (panel === 'below') assert.ok(l.asideBelow, `${name}: the panel is not below the screen`);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  }
});

test('each key is a button that a tap presses, doing what the key does', async () => {
  const { page, errors } = await s.openScope(browser.browser, server.url, phone);
  // Taps only: the buttons count the touches that reach them.
  await page.evaluate(() => {
    window.touched = {};
    for (const b of document.querySelectorAll('#keys button')) {
      b.addEventListener('touchstart', () => { touched[b.textContent] = (touched[b.textContent] ?? 0) + 1; });
    }
  });
  const tap = async (...labels) => {
    for (const label of labels) {
      const [button] = await page.$$(`xpath/.//*[@id="keys"]//button[text()="${label}"]`);
      assert.ok(button, `a button ${label}`);
      await button.tap();
      await s.pause(150);
    }
  };
  const status = () => s.statusText(page);
  // A whole sweep in `colour`, held by p's button and let go by it again.
  const heldTrace = async (colour) => {
    await tap('p');
    await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
    const shot = await s.canvasPixels(page);
    await tap('p');
    await page.waitForFunction(() => !/held/.test(document.getElementById('status').textContent));
    return s.readTrace(shot, colour);
  };
  const delayShown = async () => {
    const shot = await s.canvasPixels(page);
    for (let y = s.readoutTop; y < s.readoutTop + 24; y++) {
      for (let x = 200; x < 400; x++) if (s.pixel(shot, x, y).some((v) => v)) return true;
    }
    return false;
  };
  try {
    await tap('−', 'r', 'g', 'b');
    const grey = await heldTrace([s.dac(62), s.dac(62), s.dac(62)]);
    assert.ok(s.periodInColumns(grey) > 10, '− then r, g, b: the trace in 62:62:62');
    await tap('+', 'g', 'b');
    const red = await heldTrace([s.dac(62), s.dac(63), s.dac(63)]);
    assert.ok(s.periodInColumns(red) > 10, '+ then g, b: the trace in 62:63:63');

    assert.equal(await delayShown(), false);
    await tap('d');
    await s.pause(200);
    assert.equal(await delayShown(), true, 'd shows the delay readout');

    const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
    assert.ok(mean(red.count) < 20, 'lines at first');
    await tap('style');
    const bars = await heldTrace([s.dac(62), s.dac(63), s.dac(63)]);
    assert.ok(mean(bars.count) > 60, `style: bars, ${mean(bars.count)} pixels a column`);

    // Let go, it runs on: the figure comes back once it has sweeps to count again.
    await page.waitForFunction(() => /sweeps\/s/.test(document.getElementById('status').textContent));
    await tap('Esc');
    await page.waitForFunction(() => /ended/.test(document.getElementById('message').textContent));
    assert.match(await s.messageText(page), /ended with return code 0/);
    const touched = await page.evaluate(() => window.touched);
    for (const label of ['r', 'g', 'b', '+', '−', 'd', 'p', 'style', 'Esc']) {
      assert.ok(touched[label] > 0, `${label} was pressed by touch`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
