// The page's sound without a browser: the 8-bit conversion against the hosted edition's rule,
// and WAV headers of every kind the page reads itself, leaves to the browser or refuses.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const { unsigned8, openWav } = createRequire(import.meta.url)('../../web/page/sound.js');

test('the conversion: NaN is mid-scale, full scale and beyond the ends of the range', () => {
  const cases = [
    [NaN, 0x80], [0, 0x80], [1, 0xFF], [Infinity, 0xFF], [-1, 0x00], [-Infinity, 0x00],
    [0.5, 0xC0], [-0.5, 0x40], [1 / 256, 0x80], [-1 / 256, 0x7F], [0.999, 0xFF], [-0.999, 0x00],
  ];
  for (const [mean, expected] of cases) assert.equal(unsigned8(mean), expected, `mean ${mean}`);
});

// A WAV file's bytes: RIFF header, the chunks given, each padded to an even length.
function riff(chunks, magic = 'RIFF') {
  const parts = chunks.map(([id, body, size = body.length]) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, 'latin1');
    head.writeUInt32LE(size, 4);
    return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
  });
  const head = Buffer.from(magic + '\0\0\0\0WAVE', 'latin1');
  return Buffer.concat([head, ...parts]);
}
function fmt({ code = 1, channels = 1, rate = 8000, bits = 16, align, extensible }) {
  const b = Buffer.alloc(extensible ? 40 : 16);
  b.writeUInt16LE(extensible ? 0xFFFE : code, 0);
  b.writeUInt16LE(channels, 2);
  b.writeUInt32LE(rate, 4);
  b.writeUInt16LE(align ?? (channels * bits) / 8, 12);
  b.writeUInt16LE(bits, 14);
  if (extensible) b.writeUInt16LE(code, 24);
  return ['fmt ', b];
}
const samples = (write, width, values) => {
  const b = Buffer.alloc(width * values.length);
  values.forEach((v, i) => write(b, v, i * width));
  return b;
};
const s16 = (...v) => samples((b, x, o) => b.writeInt16LE(x, o), 2, v);
const f32 = (...v) => samples((b, x, o) => b.writeFloatLE(x, o), 4, v);

async function play(bytes) {
  const wav = await openWav(new Blob([bytes]));
  if (!wav) return null;
  return { rate: wav.rate, frames: wav.frames, samples: Array.from(await wav.read(0, wav.frames)) };
}

test('every encoding the page reads, to the same 8-bit samples', async () => {
  const cases = [
    ['8-bit', fmt({ bits: 8 }), Buffer.from([0x80, 0xC0, 0x00, 0xFF]), [0x80, 0xC0, 0x00, 0xFF]],
    ['16-bit', fmt({}), s16(0, 16384, -32768, 32767), [0x80, 0xC0, 0x00, 0xFF]],
    ['24-bit', fmt({ bits: 24 }), Buffer.from([0, 0, 0, 0, 0, 0x40, 0, 0, 0x80, 0xFF, 0xFF, 0xFF]),
     [0x80, 0xC0, 0x00, 0x7F]],
    ['32-bit', fmt({ bits: 32 }), samples((b, x, o) => b.writeInt32LE(x, o), 4, [0, 1 << 30, -(2 ** 31)]),
     [0x80, 0xC0, 0x00]],
    ['float', fmt({ code: 3, bits: 32 }), f32(0, 0.5, NaN, -Infinity, 2), [0x80, 0xC0, 0x80, 0x00, 0xFF]],
    ['double', fmt({ code: 3, bits: 64 }), samples((b, x, o) => b.writeDoubleLE(x, o), 8, [-0.5, NaN]),
     [0x40, 0x80]],
    ['extensible float', fmt({ code: 3, bits: 32, extensible: true }), f32(0.5), [0xC0]],
    // Stereo is the mean of the two; +inf with -inf is NaN, and so silence.
    ['stereo', fmt({ channels: 2 }), s16(16384, -16384, 32767, 32767), [0x80, 0xFF]],
    ['stereo infinities', fmt({ code: 3, bits: 32, channels: 2 }), f32(Infinity, -Infinity), [0x80]],
  ];
  for (const [name, format, data, expected] of cases) {
    const got = await play(riff([format, ['data', data]]));
    assert.deepEqual(got?.samples, expected, name);
  }
});

test('chunks before the sound are passed over, and the length comes from the file', async () => {
  const data = s16(0, 16384, -16384);
  const cases = [
    ['an odd chunk before fmt', [['LIST', Buffer.from('abc')], fmt({}), ['data', data]], 3],
    ['the length left 0 by a writer that could not know it', [fmt({}), ['data', data, 0]], 3],
    ['the length left all ones', [fmt({}), ['data', data, 0xFFFFFFFF]], 3],
    ['a file cut short of its length', [fmt({}), ['data', data, 600]], 3],
    ['a half frame at the end', [fmt({}), ['data', Buffer.concat([data, Buffer.from([1])])]], 3],
    ['a chunk after the sound', [fmt({}), ['data', data.subarray(0, 4)], ['LIST', data]], 2],
  ];
  for (const [name, chunks, frames] of cases) {
    assert.equal((await play(riff(chunks)))?.frames, frames, name);
  }
  assert.equal((await play(riff([fmt({ rate: 44100 }), ['data', data]], 'RF64'))).rate, 44100);
});

test('a frame is read wherever it is asked for', async () => {
  const wav = await openWav(new Blob([riff([fmt({}), ['data', s16(0, 16384, -16384, 32767)]])]));
  assert.deepEqual(Array.from(await wav.read(1, 2)), [0xC0, 0x40]);
  assert.deepEqual(Array.from(await wav.read(3, 5)), [0xFF], 'no further than the file');
});

test('what is no WAV, or an encoding the page leaves to the browser, is not read here', async () => {
  const cases = [
    ['text', Buffer.from('RIFF, but not really a sound\n')],
    ['empty', Buffer.alloc(0)],
    ['an AIFF', Buffer.from('FORM\0\0\0\x20AIFFCOMM', 'latin1')],
    ['mu-law', riff([fmt({ code: 7, bits: 8 }), ['data', Buffer.from([0xFF])]])],
    ['ADPCM', riff([fmt({ code: 2, bits: 4, align: 256 }), ['data', Buffer.alloc(256)]])],
    ['12-bit', riff([fmt({ bits: 12, align: 2 }), ['data', Buffer.alloc(2)]])],
  ];
  for (const [name, bytes] of cases) assert.equal(await play(bytes), null, name);
});

test('a WAV that cannot play is refused with the reason', async () => {
  const cases = [
    ['no fmt', [['data', s16(0)]], /before its format/],
    ['no data', [fmt({})], /no sound data/],
    ['nothing at all', [], /no format chunk/],
    ['a short fmt', [['fmt ', Buffer.alloc(8)], ['data', s16(0)]], /format chunk is cut short/],
    ['no channels', [fmt({ channels: 0, align: 0 }), ['data', s16(0)]], /no channels/],
    ['no rate', [fmt({ rate: 0 }), ['data', s16(0)]], /no sample rate/],
    ['a rate past the page', [fmt({ rate: 400000 }), ['data', s16(0)]], /rate is 400000 .* up to 384000/],
    ['a frame size that does not fit', [fmt({ align: 3 }), ['data', s16(0)]], /frame size/],
    ['no whole frame', [fmt({}), ['data', Buffer.from([1])]], /holds no sound/],
  ];
  for (const [name, chunks, reason] of cases) {
    await assert.rejects(openWav(new Blob([riff(chunks)])), reason, name);
  }
});
