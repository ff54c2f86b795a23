// SDL's key events turned into the words that INT 16h function 00h gives: the scan code of the
// key in the high byte, its ASCII code in the low byte, 0 there for keys without a character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SDL2/SDL_keyboard.h>

namespace hosted {

// The PC's scan code (set 1) of the key at a position, 0 for keys the BIOS does not know.
uint8_t pcScanCode(SDL_Scancode scancode);

// Pairs each key press with the text it types. A key without a character (Esc, Enter, cursor and
// function keys, Ctrl and Alt combinations) gives its word on the press; a character key waits
// for its text, which follows the press, so that the keyboard layout chooses the character.
class KeyTranslator {
  public:
    // The word for a press that needs no text, or nothing when text will bring it.
    std::optional<uint16_t> press(SDL_Scancode scancode, SDL_Keycode key, uint16_t modifiers);
    // The words for text typed by the last press; characters outside ASCII are dropped.
    std::vector<uint16_t> text(const std::string& utf8);

  private:
    bool pressConsumed_ = false;
    uint8_t pendingScan_ = 0;
};

} // namespace hosted
