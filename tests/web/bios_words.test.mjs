// The page's key presses as INT 16h 00h gives them, without a browser: a table of keydown
// events (code, key, modifiers) against the BIOS's words.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const { biosWord } = createRequire(import.meta.url)('../../web/page/keys.js');

function press(code, key, modifiers = '') {
  const has = (m) => modifiers.split('+').includes(m);
  return biosWord({
    code, key, shiftKey: has('Shift'), ctrlKey: has('Ctrl'), altKey: has('Alt') || has('AltGr'),
    getModifierState: (m) => m === 'AltGraph' && has('AltGr'),
  });
}

const cases = [
  ['r', 'KeyR', 'r', '', 0x1372],
  ['R', 'KeyR', 'R', 'Shift', 0x1352],
  ['+ on the main keys', 'Equal', '+', 'Shift', 0x0D2B],
  ['- on the keypad', 'NumpadSubtract', '-', '', 0x4A2D],
  ['Space', 'Space', ' ', '', 0x3920],
  ['Esc', 'Escape', 'Escape', '', 0x011B],
  ['Enter', 'Enter', 'Enter', '', 0x1C0D],
  ['Ctrl+Enter', 'Enter', 'Enter', 'Ctrl', 0x1C0A],
  ['the keypad Enter', 'NumpadEnter', 'Enter', '', 0x1C0D],
  ['Shift+Tab', 'Tab', 'Tab', 'Shift', 0x0F00],
  ['Ctrl+C', 'KeyC', 'c', 'Ctrl', 0x2E03],
  ['Ctrl+A on AZERTY (the Q position)', 'KeyQ', 'a', 'Ctrl', 0x1001],
  ['Alt+X', 'KeyX', 'x', 'Alt', 0x2D00],
  ['Alt+1', 'Digit1', '1', 'Alt', 0x7800],
  ['AltGr+Q typing @', 'KeyQ', '@', 'AltGr', 0x1040],
  ['F1', 'F1', 'F1', '', 0x3B00],
  ['Shift+F10', 'F10', 'F10', 'Shift', 0x5D00],
  ['F12', 'F12', 'F12', '', 0x8600],
  ['cursor up', 'ArrowUp', 'ArrowUp', '', 0x4800],
  ['Ctrl+Home', 'Home', 'Home', 'Ctrl', 0x7700],
  ['keypad 8 with Num Lock', 'Numpad8', '8', '', 0x4838],
  ['keypad 8 without Num Lock', 'Numpad8', 'ArrowUp', '', 0x4800],
  ['keypad 5 without Num Lock', 'Numpad5', 'Clear', '', null],
  ['Shift alone', 'ShiftLeft', 'Shift', 'Shift', null],
  ['a letter outside ASCII', 'Semicolon', 'ö', '', null],
];

for (const [name, code, key, modifiers, word] of cases) {
  test(name, () => assert.equal(press(code, key, modifiers), word));
}
