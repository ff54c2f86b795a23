// The page around the virtual PC: keys, inputs, the canvas and the status line. The machine
// takes what waits here each time it yields (see main.cpp); nothing here calls into it.
'use strict';

const canvas = document.getElementById('scope');
const context2d = canvas.getContext('2d');
const statusLine = document.getElementById('status');
const messageLine = document.getElementById('message');
const steadyBox = document.getElementById('steady');
const toneHertz = 440;

// The scope's keys reach it while the screen has the focus, as a DOS machine's keyboard
// belongs to the program; Tab and Shift+Tab always move on to the controls, so that the
// keyboard is never caught there.
const keys = [];
let ended = false;
const focusLine = document.getElementById('focus');
function showFocus() {
  focusLine.textContent = ended ? ''
    : document.activeElement === canvas
      ? 'The screen has the keys; Tab moves on to the controls.'
      : 'Click the screen, or Tab to it, for the keys below.';
}
canvas.addEventListener('focus', showFocus);
canvas.addEventListener('blur', showFocus);
canvas.addEventListener('keydown', (event) => {
  if (ended || event.key === 'Tab') return;
  const word = biosWord(event);
  if (word === null) return;
  // Browser shortcuts keep working; everything else belongs to the scope.
  if (!event.ctrlKey && !event.metaKey && !event.altKey) event.preventDefault();
  keys.push(word);
});

// After a click on a control the keys go back to the screen, as a mouse user expects; a
// control reached with the keyboard keeps the focus, so that Tab goes on from there.
let pointing = false;
addEventListener('pointerdown', () => { pointing = true; }, true);
addEventListener('keydown', () => { pointing = false; }, true);
function backToScreen() {
  if (pointing) canvas.focus();
}

// The input the machine is to switch to at its next look (page.source); the latest choice wins.
let inputName = 'tone ' + toneHertz + ' Hz';

let figures = [];
let sweepFigures = []; // the sweep's figures and the trigger's state, as the machine gives them
function showStatus() {
  if (!ended) statusLine.textContent = [inputName].concat(figures, sweepFigures).join(' · ');
}

function chooseSource(name, kind, value) {
  inputName = name;
  showStatus();
  page.source = { kind, value };
  page.audioBlocks.length = 0;
}

function say(text) { messageLine.textContent = text; }

// What feeds page.audioBlocks now, the microphone or a sound file: { stop() }. Only the current
// one's blocks reach the machine.
let input = null;
function stopInput() {
  input?.stop();
  input = null;
}
function feed(owner, block) {
  if (input === owner) page.audioBlocks.push(block);
}

function useTone() {
  stopInput();
  showGranted(null);
  chooseSource('tone ' + toneHertz + ' Hz', 0, toneHertz);
}

// Every step that starts the page's sound has a bound: a browser may leave one unanswered
// for ever (Firefox without a sound output never starts its context), and the page then says
// which step did not start instead of waiting without a word. The browser's answer about the
// microphone may wait on its user, so it has longer.
const startBound = 4000;
const answerBound = 10000;
function bounded(promise, ms, why) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(typeof why === 'function' ? why() : why)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
const seconds = (ms) => ms / 1000 + ' s';

let audioContext = null;
let worklet = null; // the capture processor, loaded once into the context
function audio() {
  if (!audioContext) audioContext = new AudioContext();
  return audioContext;
}
// A browser that starts sound only after a click on the page starts it at the next one.
for (const kind of ['pointerdown', 'keydown']) {
  addEventListener(kind, () => {
    if (audioContext?.state === 'suspended') audioContext.resume().catch(() => {});
  }, true);
}
const clickFirst = 'the browser starts sound only after a click on the page: click it, then try again';
const notStarted = () =>
  navigator.userActivation && !navigator.userActivation.hasBeenActive
    ? clickFirst
    : `the browser's sound did not start within ${seconds(startBound)}; it may have no sound output`;

// A capture processor whose blocks, converted to the card's samples, go to `owner`'s feed.
async function captureNode(owner) {
  const ctx = audio();
  worklet ??= ctx.audioWorklet.addModule('capture.js').catch((e) => {
    worklet = null; // tried again next time
    throw e;
  });
  await bounded(worklet, startBound, `the capture processor did not load within ${seconds(startBound)}`);
  await bounded(ctx.resume(), startBound, notStarted);
  const node = new AudioWorkletNode(ctx, 'capture', { numberOfOutputs: 1 });
  node.port.onmessage = (e) => feed(owner, Uint8Array.from(e.data, unsigned8));
  node.connect(ctx.destination); // silent, but it keeps the graph pulling the worklet
  return node;
}

// The microphone, or the input device `deviceId` when one was chosen from the list.
async function useMicrophone(deviceId) {
  if (!navigator.mediaDevices?.getUserMedia) throw new Error('this browser gives no microphone here');
  // Voice processing would flatten a steady tone to a few rows.
  const audioConstraints = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
  if (deviceId) audioConstraints.deviceId = { exact: deviceId };
  const asked = navigator.mediaDevices.getUserMedia({ audio: audioConstraints });
  let stream;
  try {
    stream = await bounded(asked, answerBound,
                           `the browser gave no answer within ${seconds(answerBound)}; ` +
                           'once it is allowed, click Microphone again');
  } catch (e) {
    // Given too late, it is let go at once, so that the browser does not show it recording.
    asked.then((late) => late.getTracks().forEach((t) => t.stop()), () => {});
    throw e;
  }
  // Let go of the microphone as soon as it is no longer shown, so that the browser stops
  // showing it recording.
  const owner = { stop: () => stream.getTracks().forEach((t) => t.stop()) };
  try {
    const node = await captureNode(owner);
    owner.stop = () => {
      node.disconnect();
      stream.getTracks().forEach((t) => t.stop());
    };
    audio().createMediaStreamSource(stream).connect(node);
  } catch (e) {
    owner.stop();
    throw e;
  }
  stopInput();
  input = owner;
  const track = stream.getAudioTracks()[0];
  const label = track?.label || 'microphone';
  chooseSource(label + ' at ' + audio().sampleRate + ' Hz', 1, audio().sampleRate);
  const settings = track?.getSettings?.() ?? {};
  showGranted(settings);
  await listDevices(settings.deviceId);
}

// What the browser granted, which may differ from what the page asked for.
const grantedLine = document.getElementById('granted');
const processingLine = document.getElementById('processing');
const processingSteps = [
  ['echoCancellation', 'echo cancellation'],
  ['noiseSuppression', 'noise suppression'],
  ['autoGainControl', 'automatic gain'],
];
function showGranted(settings) {
  if (!settings) {
    grantedLine.textContent = '';
    processingLine.textContent = '';
    return;
  }
  const state = (v) => (v === true ? 'on' : v === false ? 'off' : 'not said');
  grantedLine.textContent = 'granted: ' +
    processingSteps.map(([key, name]) => name + ' ' + state(settings[key])).join(', ') +
    ', ' + (settings.sampleRate ? settings.sampleRate + ' Hz' : 'rate not said');
  const kept = processingSteps.filter(([key]) => settings[key] === true).map(([, name]) => name);
  processingLine.textContent = kept.length
    ? 'The browser kept ' + kept.join(' and ') + ' on: a steady signal may be bent or flattened.'
    : '';
}

// The audio inputs the browser lists, once the microphone was allowed (before that it names
// none); choosing one opens the capture anew from it.
const deviceBox = document.getElementById('devices');
const deviceList = document.getElementById('device');
async function listDevices(current) {
  const devices = (await navigator.mediaDevices.enumerateDevices())
    .filter((d) => d.kind === 'audioinput');
  deviceList.replaceChildren(...devices.map((d, i) => {
    const option = document.createElement('option');
    option.value = d.deviceId;
    option.textContent = d.label || 'input ' + (i + 1);
    return option;
  }));
  if (devices.some((d) => d.deviceId === current)) deviceList.value = current;
  deviceBox.hidden = devices.length === 0;
}
navigator.mediaDevices?.addEventListener?.('devicechange', () => {
  if (!deviceBox.hidden) listDevices(deviceList.value).catch(() => {});
});

async function openMicrophone(deviceId) {
  say('Asking the browser for the microphone…');
  try {
    await useMicrophone(deviceId);
    say('');
  } catch (e) {
    useTone();
    say('No microphone (' + (e.message || e.name) + '): showing a ' + toneHertz + ' Hz tone.');
  }
}
document.getElementById('microphone').addEventListener('click', () => {
  backToScreen();
  openMicrophone(deviceBox.hidden ? undefined : deviceList.value);
});
deviceList.addEventListener('change', () => {
  backToScreen();
  openMicrophone(deviceList.value);
});

document.getElementById('tone').addEventListener('click', () => {
  backToScreen();
  useTone();
  say('');
});

// Other kinds of file are played by the browser itself, which streams them as it plays, and
// heard through the capture processor at the context's rate.
async function playInBrowser(file) {
  const url = URL.createObjectURL(file);
  const element = new Audio();
  element.loop = true;
  const owner = { stop: () => URL.revokeObjectURL(url) };
  try {
    await bounded(new Promise((resolve, reject) => {
      element.oncanplay = resolve;
      element.onerror = () => reject(new Error('the browser cannot decode it'));
      element.src = url;
    }), startBound, `the browser did not start decoding it within ${seconds(startBound)}`);
    const node = await captureNode(owner);
    owner.stop = () => {
      element.pause();
      node.disconnect();
      URL.revokeObjectURL(url);
    };
    audio().createMediaElementSource(element).connect(node);
    const played = element.play().catch((e) => {
      throw e.name === 'NotAllowedError' ? new Error(clickFirst) : e;
    });
    await bounded(played, startBound, `the browser did not start playing it within ${seconds(startBound)}`);
  } catch (e) {
    owner.stop();
    throw e;
  }
  return owner;
}

// A sound file, mixed to mono and played looping at its own rate. WAV files are read here a
// piece at a time; nothing holds a whole file, whatever its length.
async function useFile(file) {
  try {
    const wav = await bounded(openWav(file), startBound, `reading it took longer than ${seconds(startBound)}`);
    let owner;
    let rate;
    if (wav) {
      owner = new WavStream(wav, (block) => feed(owner, block), (e) => {
        if (input !== owner) return;
        useTone();
        say('Cannot read ' + file.name + ' (' + (e.message || e.name) + '): showing the tone.');
      });
      rate = owner.rate;
    } else {
      owner = await playInBrowser(file);
      rate = audio().sampleRate;
    }
    stopInput();
    input = owner;
    showGranted(null);
    chooseSource(file.name, 1, rate);
    owner.start?.();
    say('');
  } catch (e) {
    say('Cannot play ' + file.name + ' (' + (e.message || e.name) + '): still showing ' + inputName + '.');
  }
}

document.getElementById('file').addEventListener('change', (e) => {
  backToScreen();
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

steadyBox.addEventListener('change', backToScreen);

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

document.getElementById('save').addEventListener('click', () => {
  backToScreen();
  canvas.toBlob((blob) => download(blob, 'scope.png'), 'image/png');
});

// The sweep's files are written by the machine at its next look (page.takeExport, page.save).
const exportKinds = { 1: ['scope.csv', 'text/csv'], 2: ['scope.wav', 'audio/wav'] };
let exportWanted = 0;
document.getElementById('save-csv').addEventListener('click', () => {
  backToScreen();
  exportWanted = 1;
});
document.getElementById('save-wav').addEventListener('click', () => {
  backToScreen();
  exportWanted = 2;
});

// The trigger and the figures: off by default, as in the hosted edition. The machine takes a
// new choice at its next look.
const slopeList = document.getElementById('trigger');
const levelBox = document.getElementById('level');
const figuresBox = document.getElementById('figures');
let triggerWanted = -1;
function chooseTrigger() {
  let level = Math.round(Number(levelBox.value));
  if (levelBox.value.trim() === '' || !Number.isFinite(level)) level = 128;
  level = Math.min(255, Math.max(0, level));
  levelBox.value = level; // what the trigger uses, shown
  triggerWanted = slopeList.selectedIndex * 256 + level;
}
slopeList.addEventListener('change', () => {
  backToScreen();
  chooseTrigger();
});
levelBox.addEventListener('change', chooseTrigger);
figuresBox.addEventListener('change', backToScreen);

// Each key as a button, for screens without a keyboard: the word its key would give.
for (const button of document.querySelectorAll('#keys button')) {
  const word = biosWord({ code: button.dataset.code, key: button.dataset.key,
                          shiftKey: 'shift' in button.dataset, ctrlKey: false, altKey: false });
  button.addEventListener('click', () => {
    backToScreen();
    if (!ended) keys.push(word);
  });
}

// The screen scaled by whole factors where the window has room for them (beside the panel if
// it fits there, above it if not), and smoothly below that, so that a phone shows all of it.
const main = document.getElementById('page');
function fit() {
  const style = getComputedStyle(main);
  const px = (name) => parseFloat(style[name]) || 0;
  const width = document.documentElement.clientWidth - px('paddingLeft') - px('paddingRight');
  const height = innerHeight - px('paddingTop') - px('paddingBottom');
  const beside = width - document.querySelector('aside').offsetWidth - px('columnGap');
  let factor = Math.floor(Math.min(beside / canvas.width, height / canvas.height));
  if (factor < 1) {
    const room = Math.min(width / canvas.width, height / canvas.height);
    factor = room >= 1 ? Math.floor(room) : room;
  }
  canvas.classList.toggle('smooth', factor < 1);
  canvas.style.width = canvas.width * factor + 'px';
  canvas.style.height = canvas.height * factor + 'px';
}
addEventListener('resize', fit);
fit();
canvas.focus();

const page = {
  source: { kind: 0, value: toneHertz }, // taken by the machine, then null
  audioBlocks: [],
  takeKey: () => (keys.length ? keys.shift() : -1),
  takeSource: () => (page.source ? page.source.kind : -1),
  takeTrigger() {
    const wanted = triggerWanted;
    triggerWanted = -1;
    return wanted;
  },
  figuresShown: () => figuresBox.checked,
  // The last sweep's figures ('' when not shown) and the trigger's state ('' when off).
  sweepStatus(text, state) {
    sweepFigures = [text, state].filter(Boolean);
    showStatus();
  },
  takeExport() {
    const wanted = exportWanted;
    exportWanted = 0;
    return wanted;
  },
  save(kind, bytes) {
    if (!bytes.length) {
      say('No sweep is finished yet: nothing to save.');
      return;
    }
    const [name, type] = exportKinds[kind];
    download(new Blob([bytes], { type }), name);
  },
  // `rows` have changed, from row `top` of a screen `height` rows high.
  show(rows, height, top) {
    if (canvas.width !== rows.width || canvas.height !== height) {
      canvas.width = rows.width;
      canvas.height = height;
      fit();
    }
    context2d.putImageData(rows, 0, top);
  },
  steady: () => steadyBox.checked,
  status(sweepsPerSecond, held, sweepMs, sampleMicroseconds) {
    statusLine.dataset.sampleInterval = sampleMicroseconds; // the loop's pace, for the tests
    figures = (held ? ['held'] : sweepsPerSecond ? [sweepsPerSecond.toFixed(1) + ' sweeps/s'] : [])
      .concat(!sweepMs ? [] : sweepMs < 1000 ? [sweepMs.toFixed(1) + ' ms a sweep']
                                             : [(sweepMs / 1000).toFixed(1) + ' s a sweep']);
    showStatus();
  },
  ended(code) {
    ended = true;
    stopInput();
    document.body.classList.add('ended');
    statusLine.textContent = inputName + ' · ended';
    showFocus();
    say('SCOPE ended' + (code >= 0 ? ' with return code ' + code : '') +
        '. Reload the page to start it again.');
  },
};

// A virtual PC that stops (or never starts) says so instead of leaving a still picture.
const stopped = (what) => {
  ended = true;
  showFocus();
  document.body.classList.add('ended');
  say('The virtual PC stopped: ' + what);
};
createScope({ page, onAbort: stopped }).catch((e) => stopped(e.message || String(e)));
