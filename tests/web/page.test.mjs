// The page's own parts: the PNG button, the tone when the microphone is refused, sound files,
// the steady view.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import * as s from './scope_page.mjs';

let server;
before(async () => { server = await s.startServer(); });
after(() => server.stop());

test('Save PNG gives the canvas\'s pixels as an 800 x 600 PNG', async () => {
  const { browser, close, take } = await s.launchBrowser();
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await s.press(page, '-', 'b', 'p'); // a colour of its own, then held still
    await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
    const shown = await s.canvasPixels(page);
    await page.click('#save');
    const png = await take('scope.png');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [800, 600]);
    // The browser's own decoder reads it back.
    const decoded = await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const c = new OffscreenCanvas(image.width, image.height).getContext('2d');
      c.drawImage(image, 0, 0);
      return Array.from(c.getImageData(0, 0, image.width, image.height).data);
    }, png.toString('base64'));
    assert.ok(Buffer.from(Uint8Array.from(decoded)).equals(Buffer.from(shown.data)),
              'the PNG holds the canvas pixel for pixel');
    const trace = s.readTrace({ ...shown }, [s.dac(63), s.dac(63), s.dac(62)]);
    assert.ok(s.periodInColumns(trace) > 10, 'and the canvas held the trace');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('with the microphone refused the page says so in one line and shows the tone', async () => {
  const { browser, close } = await s.launchBrowser({ microphone: 'refused' });
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await page.click('#microphone');
    // The page says it is asking, then what came of it.
    await page.waitForFunction(() => !/^(|Asking .*)$/.test(document.getElementById('message').textContent));
    const message = await s.messageText(page);
    assert.match(message, /^No microphone \(.+\): showing a 440 Hz tone\.$/);
    assert.match(await s.statusText(page), /^tone 440 Hz · /);
    await s.press(page, '-', 'g', 'p');
    await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
    const trace = s.readTrace(await s.canvasPixels(page), [s.dac(63), s.dac(62), s.dac(63)]);
    const expected = 1e6 / (440 * (await s.sampleInterval(page)));
    assert.ok(Math.abs(s.periodInColumns(trace) - expected) <= 1, 'the trace is the 440 Hz tone');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// The two ways a file reaches the page: its file button, or a drop anywhere on it.
const giveFile = {
  picked: async (page, wav) => (await page.$('#file')).uploadFile(wav),
  dropped: (page, wav) =>
    page.evaluate((base64, name) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const dataTransfer = new DataTransfer();
      dataTransfer.items.add(new File([bytes], name, { type: 'audio/wav' }));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer, bubbles: true }));
    }, readFileSync(wav).toString('base64'), 'sine 1000.wav'),
};

for (const [how, give] of Object.entries(giveFile)) {
  test(`a sound file ${how} on the page plays looping at its own rate`, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'scope-file-'));
    const wav = join(dir, 'sine 1000.wav');
    s.writeSine(wav, { hertz: 1000, amplitude: 0.7, rate: 22050, seconds: 1 });
    const { browser, close } = await s.launchBrowser();
    try {
      const { page, errors } = await s.openScope(browser, server.url);
      await give(page, wav);
      await page.waitForFunction(() => /^sine 1000\.wav · /.test(document.getElementById('status').textContent));
      await s.pause(1500); // past the file's first loop
      await s.press(page, '-', 'r', 'p');
      await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
      const trace = s.readTrace(await s.canvasPixels(page), [s.dac(62), s.dac(63), s.dac(63)]);
      const expected = 1e6 / (1000 * (await s.sampleInterval(page)));
      assert.ok(Math.abs(s.periodInColumns(trace) - expected) <= 1, `period ${s.periodInColumns(trace)}`);
      assert.ok(Math.abs(trace.top - (s.axisRow - 127 * 0.7)) <= 3, `top row ${trace.top}`);
      assert.equal(await s.messageText(page), '');
      assert.deepEqual(errors, []);
    } finally {
      await close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
}

// The first seconds of a file of 3 GB (past what a page could hold) hold the sine; the rest
// is a hole on disk. The page reads only what it plays.
test('a WAV file of 3 GB plays at once, in the memory the page had before', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'scope-file-'));
  const wav = join(dir, 'long.wav');
  s.writeSine(wav, { hertz: 1000, amplitude: 0.7, rate: 48000, seconds: 3, sparseTo: 3e9 });
  const { browser, close } = await s.launchBrowser();
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await s.pause(500);
    const before = s.browserMemory(browser);
    const picked = Date.now();
    await giveFile.picked(page, wav);
    await page.waitForFunction(() => /^long\.wav · /.test(document.getElementById('status').textContent));
    assert.ok(Date.now() - picked < 3000, `it took ${Date.now() - picked} ms to start`);
    await s.pause(1000);
    await s.press(page, '-', 'r', 'p');
    await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
    const trace = s.readTrace(await s.canvasPixels(page), [s.dac(62), s.dac(63), s.dac(63)]);
    const expected = 1e6 / (1000 * (await s.sampleInterval(page)));
    assert.ok(Math.abs(s.periodInColumns(trace) - expected) <= 1, `period ${s.periodInColumns(trace)}`);
    const grown = (s.browserMemory(browser) - before) / 2 ** 20;
    assert.ok(grown < 100, `the browser's processes grew by ${grown.toFixed(1)} MB`);
    assert.equal(await s.messageText(page), '');
    assert.deepEqual(errors, []);
  } finally {
    await close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('NaN in a float WAV is drawn at mid-scale, as the hosted edition draws it', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'scope-file-'));
  const wav = join(dir, 'nan.wav');
  // A sine with every third sample NaN: each NaN is a spike to the axis, within the swing.
  s.writeSine(wav, { hertz: 500, amplitude: 0.5, rate: 22050, seconds: 1, float: true, nanEvery: 3 });
  const { browser, close } = await s.launchBrowser();
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await giveFile.picked(page, wav);
    await page.waitForFunction(() => /^nan\.wav · /.test(document.getElementById('status').textContent));
    await s.pause(500);
    await s.press(page, '-', 'r', 'p');
    await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
    const trace = s.readTrace(await s.canvasPixels(page), [s.dac(62), s.dac(63), s.dac(63)]);
    const swing = 128 * 0.5;
    assert.ok(trace.top >= s.axisRow - swing - 2, `top row ${trace.top}`);
    assert.ok(trace.top <= s.axisRow - swing + 4, `the sine is drawn: top row ${trace.top}`);
    assert.ok(trace.bottom <= s.axisRow + swing + 2, `bottom row ${trace.bottom}`);
    assert.deepEqual(errors, []);
  } finally {
    await close();
    rmSync(dir, { recursive: true, force: true });
  }
});

// Encodings the page does not read itself are the browser's to play; mu-law is one it has.
test('a WAV in an encoding left to the browser streams through it at the context\'s rate', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'scope-file-'));
  const wav = join(dir, 'mulaw.wav');
  s.writeMulaw(wav, { hertz: 1000, amplitude: 0.7 });
  const { browser, close } = await s.launchBrowser();
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await giveFile.picked(page, wav);
    await page.waitForFunction(() => /^mulaw\.wav · /.test(document.getElementById('status').textContent));
    await s.pause(1000);
    await s.press(page, '-', 'r', 'p');
    await page.waitForFunction(() => /held/.test(document.getElementById('status').textContent));
    const trace = s.readTrace(await s.canvasPixels(page), [s.dac(62), s.dac(63), s.dac(63)]);
    const expected = 1e6 / (1000 * (await s.sampleInterval(page)));
    assert.ok(Math.abs(s.periodInColumns(trace) - expected) <= 1, `period ${s.periodInColumns(trace)}`);
    assert.ok(Math.abs(trace.top - (s.axisRow - 128 * 0.7)) <= 6, `top row ${trace.top}`);
    assert.equal(await s.messageText(page), '');
    assert.deepEqual(errors, []);
  } finally {
    await close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a file the browser cannot decode is refused in one line, and the input stays', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'scope-file-'));
  const junk = join(dir, 'junk.wav');
  writeFileSync(junk, 'RIFF, but not really a sound\n');
  const { browser, close } = await s.launchBrowser();
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await giveFile.picked(page, junk);
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    assert.match(await s.messageText(page), /^Cannot play junk\.wav \(.+\): still showing tone 440 Hz\.$/);
    assert.match(await s.statusText(page), /^tone 440 Hz · /);
    assert.deepEqual(errors, []);
  } finally {
    await close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the steady view shows finished sweeps only, over many quick looks', async () => {
  const { browser, close } = await s.launchBrowser();
  try {
    const { page, errors } = await s.openScope(browser, server.url);
    await s.press(page, '-', 'r');
    await page.click('#steady');
    await s.pause(300);
    const colour = [s.dac(62), s.dac(63), s.dac(63)];
    // Each look in the page itself, so that looks come quickly: the columns without the trace
    // (a sweep caught between its erase and its drawing lacks it in some) and its top row.
    const looks = await page.evaluate(async (rgb) => {
      const c = document.getElementById('scope').getContext('2d');
      const results = [];
      for (let look = 0; look < 60; look++) {
        const d = c.getImageData(0, 0, 800, 460).data;
        let missing = 0;
        let top = 460;
        for (let x = 0; x < 800; x++) {
          let found = false;
          for (let y = 0; y < 460; y++) {
            const i = (y * 800 + x) * 4;
            if (d[i] === rgb[0] && d[i + 1] === rgb[1] && d[i + 2] === rgb[2]) {
              found = true;
              top = Math.min(top, y);
            }
          }
          if (!found) missing++;
        }
        results.push({ missing, top });
        await new Promise((r) => setTimeout(r, 7 + (look % 5) * 3));
      }
      return results;
    }, colour);
    looks.forEach(({ missing, top }, look) => {
      assert.equal(missing, 0, `look ${look}: ${missing} columns without the trace`);
      assert.ok(Math.abs(top - (s.axisRow - 100)) <= 2, `look ${look}: top row ${top}`);
    });
    assert.match(await s.statusText(page), /sweeps\/s · [0-9.]+ ms a sweep$/);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
