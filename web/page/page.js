// The page around the virtual PC: keys, inputs, the canvas and the status line. The machine
// takes what waits here each time it yields (see main.cpp); nothing here calls into it.
'use strict';

const canvas = document.getElementById('scope');
const context2d = canvas.getContext('2d');
const statusLine = document.getElementById('status');
const messageLine = document.getElementById('message');
const steadyBox = document.getElementById('steady');
const toneHertz = 440;

const keys = [];
let ended = false;
document.addEventListener('keydown', (event) => {
  if (ended || event.target instanceof HTMLInputElement) return;
  const word = biosWord(event);
  if (word === null) return;
  // Browser shortcuts keep working; everything else belongs to the scope.
  if (!event.ctrlKey && !event.metaKey && !event.altKey) event.preventDefault();
  keys.push(word);
});

// The input the machine is to switch to at its next look (page.source); the latest choice wins.
let inputName = 'tone ' + toneHertz + ' Hz';

let figures = [];
function showStatus() {
  if (!ended) statusLine.textContent = [inputName].concat(figures).join(' · ');
}

function chooseSource(name, kind, value, data = null) {
  inputName = name;
  showStatus();
  page.source = { kind, value, data };
  if (kind !== 1) page.audioBlocks.length = 0;
}

function say(text) { messageLine.textContent = text; }

let audioContext = null;
let worklet = null; // the capture processor, loaded once into the context
function audio() {
  if (!audioContext) audioContext = new AudioContext();
  return audioContext;
}

let microphone = null;
let microphoneStream = null;
async function useMicrophone() {
  if (!navigator.mediaDevices?.getUserMedia) throw new Error('this browser gives no microphone here');
  // Voice processing would flatten a steady tone to a few rows.
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
  });
  const ctx = audio();
  worklet ??= ctx.audioWorklet.addModule('capture.js');
  await worklet;
  await ctx.resume();
  stopMicrophone();
  const node = new AudioWorkletNode(ctx, 'capture', { numberOfOutputs: 1 });
  node.port.onmessage = (e) => { if (microphone === node) page.audioBlocks.push(e.data); };
  ctx.createMediaStreamSource(stream).connect(node);
  node.connect(ctx.destination); // silent, but it keeps the graph pulling the worklet
  microphone = node;
  microphoneStream = stream;
  const label = stream.getAudioTracks()[0]?.label || 'microphone';
  chooseSource(label + ' at ' + ctx.sampleRate + ' Hz', 1, ctx.sampleRate);
}

// Another input lets the microphone go, so that the browser no longer shows it recording.
function stopMicrophone() {
  if (microphone) microphone.disconnect();
  microphoneStream?.getTracks().forEach((t) => t.stop());
  microphone = null;
  microphoneStream = null;
}

document.getElementById('microphone').addEventListener('click', async () => {
  canvas.focus();
  try {
    await useMicrophone();
    say('');
  } catch (e) {
    stopMicrophone();
    chooseSource('tone ' + toneHertz + ' Hz', 0, toneHertz);
    say('No microphone (' + (e.message || e.name) + '): showing a ' + toneHertz + ' Hz tone.');
  }
});

document.getElementById('tone').addEventListener('click', () => {
  canvas.focus();
  stopMicrophone();
  chooseSource('tone ' + toneHertz + ' Hz', 0, toneHertz);
  say('');
});

// A sound file, decoded by the browser, mixed to mono and played looping at its own rate.
async function useFile(file) {
  try {
    const decoded = await audio().decodeAudioData(await file.arrayBuffer());
    const samples = new Uint8Array(decoded.length);
    const channels = [];
    for (let c = 0; c < decoded.numberOfChannels; c++) channels.push(decoded.getChannelData(c));
    for (let i = 0; i < samples.length; i++) {
      let sum = 0;
      for (const c of channels) sum += c[i];
      samples[i] = Math.max(0, Math.min(255, Math.round(128 + 127 * sum / channels.length)));
    }
    if (!samples.length) throw new Error('it holds no sound');
    stopMicrophone();
    chooseSource(file.name, 2, decoded.sampleRate, samples);
    say('');
  } catch (e) {
    say('Cannot play ' + file.name + ' (' + (e.message || e.name) + ').');
  }
}

document.getElementById('file').addEventListener('change', (e) => {
  canvas.focus();
  if (e.target.files[0]) useFile(e.target.files[0]);
  e.target.value = '';
});
document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dropping'); });
document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dropping');
  const file = e.dataTransfer.files[0];
  if (file) useFile(file);
});

steadyBox.addEventListener('change', () => canvas.focus());

document.getElementById('save').addEventListener('click', () => {
  canvas.focus();
  canvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'scope.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, 'image/png');
});

// The screen scaled by whole factors when the window has room for it with the panel beside.
function fit() {
  const room = innerWidth - 32 - document.querySelector('aside').offsetWidth - 16;
  const factor = Math.max(1, Math.floor(Math.min(room / canvas.width,
                                                 (innerHeight - 32) / canvas.height)));
  canvas.style.width = canvas.width * factor + 'px';
  canvas.style.height = canvas.height * factor + 'px';
}
addEventListener('resize', fit);
fit();
canvas.focus();

const page = {
  source: { kind: 0, value: toneHertz, data: null }, // taken by the machine, then null
  audioBlocks: [],
  takeKey: () => (keys.length ? keys.shift() : -1),
  takeSource: () => (page.source ? page.source.kind : -1),
  // The rows top..bottom of `image` have changed.
  show(image, top, bottom) {
    if (canvas.width !== image.width || canvas.height !== image.height) {
      canvas.width = image.width;
      canvas.height = image.height;
      fit();
    }
    context2d.putImageData(image, 0, 0, 0, top, image.width, bottom - top);
  },
  steady: () => steadyBox.checked,
  status(sweepsPerSecond, held, sweepMs, sampleMicroseconds) {
    statusLine.dataset.sampleInterval = sampleMicroseconds; // the loop's pace, for the tests
    figures = [held ? 'held' : sweepsPerSecond.toFixed(1) + ' sweeps/s']
      .concat(!sweepMs ? [] : sweepMs < 1000 ? [sweepMs.toFixed(1) + ' ms a sweep']
                                             : [(sweepMs / 1000).toFixed(1) + ' s a sweep']);
    showStatus();
  },
  ended(code) {
    ended = true;
    stopMicrophone();
    document.body.classList.add('ended');
    statusLine.textContent = inputName + ' · ended';
    say('SCOPE ended' + (code >= 0 ? ' with return code ' + code : '') +
        '. Reload the page to start it again.');
  },
};

// A virtual PC that stops (or never starts) says so instead of leaving a still picture.
const stopped = (what) => {
  ended = true;
  document.body.classList.add('ended');
  say('The virtual PC stopped: ' + what);
};
createScope({ page, onAbort: stopped }).catch((e) => stopped(e.message || String(e)));
