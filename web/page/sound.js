// Sound for the card: the 8-bit conversion that every input shares, and WAV files read a piece
// at a time, so that a file of any length costs the page the same memory.
'use strict';

// A frame's mean (full scale at +-1) as the card's converter gives it, 80h as silence; the
// hosted edition's rule, NaN included.
function unsigned8(mean) {
  if (Number.isNaN(mean)) return 0x80;
  if (mean >= 1) return 0xFF;
  if (mean <= -1) return 0x00;
  return Math.min(255, Math.max(0, Math.floor(mean * 128) + 128));
}

// Past this the ring the machine reads from could not hold the 50 ms it keeps behind.
const highestRate = 384000;

async function bytesOf(blob, start, end) {
  return new DataView(await blob.slice(start, end).arrayBuffer());
}
const fourCC = (view, at) => String.fromCharCode(...[0, 1, 2, 3].map((i) => view.getUint8(at + i)));

// How one sample of each encoding the page reads itself becomes a number at full scale +-1.
const sampleReaders = {
  '1/8': [1, (v, o) => (v.getUint8(o) - 128) / 128],
  '1/16': [2, (v, o) => v.getInt16(o, true) / 32768],
  '1/24': [3, (v, o) => (v.getUint8(o) | (v.getUint8(o + 1) << 8) | (v.getInt8(o + 2) << 16)) / 8388608],
  '1/32': [4, (v, o) => v.getInt32(o, true) / 2147483648],
  '3/32': [4, (v, o) => v.getFloat32(o, true)],
  '3/64': [8, (v, o) => v.getFloat64(o, true)],
};

// The sound of a WAV (or RF64) file as { rate, channels, frames, read(frame, count) }, where
// read gives the 8-bit samples of those frames. Null for files that are no WAV or hold an
// encoding left to the browser; an Error with the reason for a WAV that cannot play.
async function openWav(blob) {
  const head = await bytesOf(blob, 0, 12);
  if (head.byteLength < 12) return null;
  if (!['RIFF', 'RF64'].includes(fourCC(head, 0)) || fourCC(head, 8) !== 'WAVE') return null;
  let format = null;
  // A bound on the chunks walked, so that a file of empty chunks cannot keep the page reading.
  for (let at = 12, chunks = 0; at + 8 <= blob.size && chunks < 10000; chunks++) {
    const chunk = await bytesOf(blob, at, at + 8);
    const id = fourCC(chunk, 0);
    const size = chunk.getUint32(4, true);
    const body = at + 8;
    if (id === 'fmt ') {
      const f = await bytesOf(blob, body, body + Math.min(size, 40));
      if (size < 16 || f.byteLength < 16) throw new Error('its format chunk is cut short');
      let code = f.getUint16(0, true);
      if (code === 0xFFFE && f.byteLength >= 26) code = f.getUint16(24, true); // extensible
      format = {
        code, channels: f.getUint16(2, true), rate: f.getUint32(4, true),
        align: f.getUint16(12, true), bits: f.getUint16(14, true),
      };
    } else if (id === 'data') {
      if (!format) throw new Error('its sound comes before its format');
      const reader = sampleReaders[format.code + '/' + format.bits];
      if (!reader) return null;
      const [width, sample] = reader;
      const { channels, rate, align } = format;
      if (!channels) throw new Error('it names no channels');
      if (!rate) throw new Error('it names no sample rate');
      if (rate > highestRate) {
        throw new Error(`its rate is ${rate} samples a second; the page plays up to ${highestRate}`);
      }
      if (align !== channels * width) throw new Error('its frame size does not fit its channels');
      // Writers that could not know the length leave 0 or all ones; a cut file holds less.
      let end = body + size;
      if (size === 0 || size === 0xFFFFFFFF || end > blob.size) end = blob.size;
      const frames = Math.floor((end - body) / align);
      if (!frames) throw new Error('it holds no sound');
      const read = async (frame, count) => {
        const view = await bytesOf(blob, body + frame * align, body + (frame + count) * align);
        const n = Math.floor(view.byteLength / align);
        const out = new Uint8Array(n);
        for (let i = 0, o = 0; i < n; i++) {
          let sum = 0;
          for (let c = 0; c < channels; c++, o += width) sum += sample(view, o);
          out[i] = unsigned8(sum / channels);
        }
        return out;
      };
      return { rate, channels, frames, read };
    }
    at = body + size + (size & 1);
  }
  throw new Error(format ? 'it has no sound data' : 'it has no format chunk');
}

// Plays `wav` looping at its own rate, handing `push` blocks of samples as the clock advances,
// a little at a time: half a second is read ahead, no more. Rates below a thousand are sent
// with each sample repeated, which the card hears the same, so that the 50 ms the machine
// keeps behind holds a few samples.
class WavStream {
  static blockSize = 4096; // what the machine takes in one piece

  constructor(wav, push, fail) {
    this.wav = wav;
    this.push = push;
    this.fail = fail;
    this.repeat = Math.ceil(1000 / wav.rate);
    this.rate = wav.rate * this.repeat;
    this.ready = []; // converted blocks not yet sent
    this.readyCount = 0;
    this.nextFrame = 0;
    this.reading = false;
    this.sent = 0;
    this.timer = null;
  }

  start() {
    this.begun = performance.now();
    this.timer = setInterval(() => this.pump(), 10);
    this.pump();
  }

  stop() {
    clearInterval(this.timer);
    this.timer = null;
  }

  pump() {
    if (!this.timer) return;
    const due = ((performance.now() - this.begun) / 1000) * this.rate;
    // Time the page could not keep up with is given up, as the machine gives it up.
    if (due - this.sent > this.rate / 4 && this.readyCount === 0) {
      this.begun = performance.now() - (this.sent / this.rate) * 1000;
    }
    while (this.ready.length && this.sent < due) {
      const block = this.ready[0];
      const n = Math.min(block.length, WavStream.blockSize, Math.ceil(due - this.sent));
      this.push(block.subarray(0, n));
      this.sent += n;
      this.readyCount -= n;
      if (n === block.length) this.ready.shift();
      else this.ready[0] = block.subarray(n);
    }
    if (!this.reading && this.readyCount < this.rate / 2) this.readAhead();
  }

  async readAhead() {
    this.reading = true;
    const { wav } = this;
    // Half a second, or fewer frames where they are wide, from where the last read ended.
    const count = Math.max(1, Math.min(Math.ceil(wav.rate / 2), wav.frames - this.nextFrame,
                                       Math.floor((4 << 20) / (wav.channels * 8))));
    try {
      let samples = await wav.read(this.nextFrame, count);
      if (!this.timer) return;
      if (!samples.length) throw new Error('it ended early');
      this.nextFrame = (this.nextFrame + samples.length) % wav.frames;
      if (this.repeat > 1) {
        const wide = new Uint8Array(samples.length * this.repeat);
        samples.forEach((v, i) => wide.fill(v, i * this.repeat, (i + 1) * this.repeat));
        samples = wide;
      }
      this.ready.push(samples);
      this.readyCount += samples.length;
    } catch (e) {
      if (this.timer) {
        this.stop();
        this.fail(e);
      }
    } finally {
      this.reading = false;
    }
  }
}

if (typeof module === 'object') module.exports = { unsigned8, openWav, highestRate };
