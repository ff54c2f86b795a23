// The microphone's samples, block by block, to the page: mixed to mono, as unsigned 8-bit
// samples with 80h as silence, the form the card's converter gives.
class Capture extends AudioWorkletProcessor {
  process(inputs) {
    const channels = inputs[0];
    if (channels && channels.length) {
      const n = channels[0].length;
      const out = new Uint8Array(n);
      for (let i = 0; i < n; i++) {
        let sum = 0;
        for (const c of channels) sum += c[i];
        const v = Math.round(128 + 127 * (sum / channels.length));
        out[i] = v < 0 ? 0 : v > 255 ? 255 : v;
      }
      this.port.postMessage(out, [out.buffer]);
    }
    return true;
  }
}
registerProcessor('capture', Capture);
