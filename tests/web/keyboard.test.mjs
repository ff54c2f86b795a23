// The page without a mouse: Tab reaches every control in order, each shown with the focus; the
// screen takes the scope's keys only while it has the focus, says so, and never keeps Tab;
// axe-core finds no violation.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';
import * as s from './scope_page.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let server;
let browser;
before(async () => {
  server = await s.startServer();
  browser = await s.launchBrowser({ microphone: { hertz: 440, amplitude: 0.5 } });
});
after(async () => {
  await browser.close();
  server.stop();
});

// Every control, in the order Tab reaches them once the microphone is allowed.
const controls = [
  'scope', 'microphone', 'tone', 'file', 'save', 'save-csv', 'save-wav', 'device', 'steady',
  'trigger', 'level', 'figures', 'KeyR', 'KeyG', 'KeyB', 'Equal', 'Minus', 'KeyD', 'KeyP', 'Escape', 'Space',
];

// The focused control's name, and whether an outline of 2 pixels or more shows it (for the
// file's input, which is out of sight, its label's).
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    const shown = e.classList.contains('hidden-input') ? e.parentElement : e;
    const style = getComputedStyle(shown);
    return {
      name: e.id || e.dataset.code || e.tagName,
      visible: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
    };
  });
const focusLine = (page) => page.$eval('#focus', (e) => e.textContent);
const delayShown = async (page) => {
  const shot = await s.canvasPixels(page);
  for (let y = s.readoutTop; y < s.readoutTop + 24; y++) {
    for (let x = 200; x < 400; x++) if (s.pixel(shot, x, y).some((v) => v)) return true;
  }
  return false;
};

async function allowedPage() {
  const opened = await s.openScope(browser.browser, server.url, { width: 1280, height: 800 });
  await opened.page.click('#microphone');
  await opened.page.waitForFunction(() => !document.getElementById('devices').hidden);
  await opened.page.focus('#scope');
  return opened;
}

test('Tab reaches every control in order, each with a visible focus, and Shift+Tab goes back', async () => {
  const { page, errors } = await allowedPage();
  try {
    const forward = [];
    for (let i = 0; i < controls.length; i++) {
      const f = await focused(page);
      forward.push(f.name);
      assert.ok(f.visible, `${f.name} shows no focus`);
      await page.keyboard.press('Tab');
    }
    assert.deepEqual(forward, controls);
    // Past the last, where Tab goes is the browser's own: back from the last instead.
    await page.focus('#keys button[data-code="Space"]');
    const backward = [];
    for (let i = 0; i < controls.length - 1; i++) {
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
      backward.push((await focused(page)).name);
    }
    assert.deepEqual(backward, controls.slice(0, -1).reverse());
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test('the screen takes the keys while it has the focus and says so; Tab and Esc never keep it', async () => {
  const { page, errors } = await allowedPage();
  try {
    assert.match(await focusLine(page), /^The screen has the keys/);
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).name, 'microphone');
    assert.match(await focusLine(page), /^Click the screen, or Tab to it/);
    await s.press(page, 'd');
    assert.equal(await delayShown(page), false, 'd away from the screen reached the scope');
    // A control reached with the keyboard keeps the focus when it is pressed.
    await page.keyboard.press('Tab');
    await s.press(page, 'Enter');
    assert.equal((await focused(page)).name, 'tone');
    await page.waitForFunction(() => /^tone 440 Hz · /.test(document.getElementById('status').textContent));
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal((await focused(page)).name, 'scope');
    await s.press(page, 'd');
    assert.equal(await delayShown(page), true, 'd on the screen shows the delay readout');
    await s.press(page, 'Escape');
    await page.waitForFunction(() => /ended/.test(document.getElementById('message').textContent));
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).name, 'microphone', 'Tab moves on after Esc');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test('axe-core finds no violation, with the microphone allowed and at the start', async () => {
  for (const [when, open] of [
    ['allowed', allowedPage],
    ['at the start', () => s.openScope(browser.browser, server.url, { width: 1280, height: 800 })],
  ]) {
    const { page, errors } = await open();
    try {
      await page.evaluate(axeSource);
      const violations = await page.evaluate(async () =>
        (await axe.run(document)).violations.map((v) =>
          `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
      assert.deepEqual(violations, [], when);
      assert.deepEqual(errors, [], when);
    } finally {
      await page.close();
    }
  }
});
