// Key presses as the BIOS keyboard service gives them (INT 16h 00h): the scan code of the key
// (set 1) in the high byte, the character in the low byte, 0 there for keys that type none.
'use strict';

// Scan codes by key position (KeyboardEvent.code), as on a US keyboard.
const scanCodes = {
  Escape: 0x01, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, BracketLeft: 0x1A,
  BracketRight: 0x1B, Enter: 0x1C, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29,
  Backslash: 0x2B, Comma: 0x33, Period: 0x34, Slash: 0x35, NumpadMultiply: 0x37, Space: 0x39,
  Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B,
  Numpad5: 0x4C, Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51,
  Numpad0: 0x52, NumpadDecimal: 0x53, IntlBackslash: 0x56, NumpadEnter: 0x1C, NumpadDivide: 0x35,
};
['QWERTYUIOP', 'ASDFGHJKL', 'ZXCVBNM'].forEach((row, r) => {
  row.split('').forEach((c, i) => { scanCodes['Key' + c] = [0x10, 0x1E, 0x2C][r] + i; });
});
'1234567890'.split('').forEach((c, i) => { scanCodes['Digit' + c] = 0x02 + i; });

// Keys whose word depends on Shift, Ctrl and Alt rather than on a character: plain, Shift,
// Ctrl, Alt. The keypad without Num Lock reports the cursor keys by name (event.key).
const specialKeys = {
  Escape: [0x011B, 0x011B, 0x011B, 0x011B], Backspace: [0x0E08, 0x0E08, 0x0E7F, 0x0E08],
  Tab: [0x0F09, 0x0F00, 0x0F09, 0x0F09], Enter: [0x1C0D, 0x1C0D, 0x1C0A, 0x1C0D],
  Home: [0x4700, 0x4700, 0x7700, 0x4700], ArrowUp: [0x4800, 0x4800, 0x4800, 0x4800],
  PageUp: [0x4900, 0x4900, 0x8400, 0x4900], ArrowLeft: [0x4B00, 0x4B00, 0x7300, 0x4B00],
  ArrowRight: [0x4D00, 0x4D00, 0x7400, 0x4D00], End: [0x4F00, 0x4F00, 0x7500, 0x4F00],
  ArrowDown: [0x5000, 0x5000, 0x5000, 0x5000], PageDown: [0x5100, 0x5100, 0x7600, 0x5100],
  Insert: [0x5200, 0x5200, 0x5200, 0x5200], Delete: [0x5300, 0x5300, 0x5300, 0x5300],
  F11: [0x8500, 0x8700, 0x8900, 0x8B00], F12: [0x8600, 0x8800, 0x8A00, 0x8C00],
};
for (let i = 0; i < 10; i++) {
  specialKeys['F' + (i + 1)] = [0x3B00 + (i << 8), 0x5400 + (i << 8), 0x5E00 + (i << 8), 0x6800 + (i << 8)];
}

// The word for a keydown event, or null for keys the BIOS never reports (modifiers alone,
// the keypad's 5 without Num Lock).
function biosWord(event) {
  // AltGr types characters on many layouts: it is no Alt here.
  const alt = event.altKey && !event.getModifierState?.('AltGraph');
  const ctrl = event.ctrlKey && !alt;
  const special = specialKeys[event.code === 'NumpadEnter' ? 'Enter' : event.code] ??
                  (event.code.startsWith('Numpad') ? specialKeys[event.key] : undefined);
  if (special) return special[alt ? 3 : ctrl ? 2 : event.shiftKey ? 1 : 0];

  const scan = scanCodes[event.code] ?? 0;
  const letter = /^Key[A-Z]$/.test(event.code) ? event.code.charCodeAt(3) : 0;
  if (alt && scan) {
    // Alt with a letter gives the scan code alone; the digit row has codes of its own.
    if (event.code.startsWith('Digit')) return (0x78 + scan - 0x02) << 8;
    if (event.code === 'Minus') return 0x8200;
    if (event.code === 'Equal') return 0x8300;
    if (letter) return scan << 8;
  }
  // Ctrl with a letter: the layout's letter, or the US one on layouts without Latin letters.
  const typed = /^[a-z]$/i.test(event.key) ? event.key.toUpperCase().charCodeAt(0) : letter;
  if (ctrl && typed) return (scan << 8) | (typed - 0x40);
  const ascii = event.key.length === 1 && event.key.charCodeAt(0) < 0x80 ? event.key.charCodeAt(0) : 0;
  if (!ascii) return null;
  return (scan << 8) | ascii;
}

if (typeof module === 'object') module.exports = { biosWord };
