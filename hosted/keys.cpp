#include "hosted/keys.h"

#include "pc/machine.h"

namespace hosted {

namespace {

uint16_t word(uint8_t scan, uint8_t ascii) {
    return uint16_t(scan << 8 | ascii);
}

// Keys that type no character: the word alone, with Shift, with Ctrl, with Alt, as the BIOS
// of an AT gives them through function 00h (the grey keys answer like their keypad twins).
struct SpecialKey {
    SDL_Scancode scancode;
    uint16_t plain, shift, ctrl, alt;
};

constexpr SpecialKey specialKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x011B, 0x011B, 0x011B, 0x011B},
    {SDL_SCANCODE_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E08},
    {SDL_SCANCODE_TAB, 0x0F09, 0x0F00, 0x0F09, 0x0F09},
    {SDL_SCANCODE_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C0D},
    {SDL_SCANCODE_KP_ENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C0D},
    {SDL_SCANCODE_F1, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {SDL_SCANCODE_F2, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {SDL_SCANCODE_F3, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {SDL_SCANCODE_F4, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {SDL_SCANCODE_F5, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {SDL_SCANCODE_F6, 0x4000, 0x5900, 0x6300, 0x6D00},
    {SDL_SCANCODE_F7, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {SDL_SCANCODE_F8, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {SDL_SCANCODE_F9, 0x4300, 0x5C00, 0x6600, 0x7000},
    {SDL_SCANCODE_F10, 0x4400, 0x5D00, 0x6700, 0x7100},
    {SDL_SCANCODE_F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDL_SCANCODE_F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    {SDL_SCANCODE_HOME, 0x4700, 0x4700, 0x7700, 0x4700},
    {SDL_SCANCODE_UP, 0x4800, 0x4800, 0x4800, 0x4800},
    {SDL_SCANCODE_PAGEUP, 0x4900, 0x4900, 0x8400, 0x4900},
    {SDL_SCANCODE_LEFT, 0x4B00, 0x4B00, 0x7300, 0x4B00},
    {SDL_SCANCODE_RIGHT, 0x4D00, 0x4D00, 0x7400, 0x4D00},
    {SDL_SCANCODE_END, 0x4F00, 0x4F00, 0x7500, 0x4F00},
    {SDL_SCANCODE_DOWN, 0x5000, 0x5000, 0x5000, 0x5000},
    {SDL_SCANCODE_PAGEDOWN, 0x5100, 0x5100, 0x7600, 0x5100},
    {SDL_SCANCODE_INSERT, 0x5200, 0x5200, 0x5200, 0x5200},
    {SDL_SCANCODE_DELETE, 0x5300, 0x5300, 0x5300, 0x5300},
};

// The keypad without Num Lock: the cursor block on the digits (5 gives nothing).
struct KeypadKey {
    SDL_Scancode scancode;
    SDL_Scancode twin;
};

constexpr KeypadKey keypadKeys[] = {
    {SDL_SCANCODE_KP_7, SDL_SCANCODE_HOME},   {SDL_SCANCODE_KP_8, SDL_SCANCODE_UP},
    {SDL_SCANCODE_KP_9, SDL_SCANCODE_PAGEUP}, {SDL_SCANCODE_KP_4, SDL_SCANCODE_LEFT},
    {SDL_SCANCODE_KP_6, SDL_SCANCODE_RIGHT},  {SDL_SCANCODE_KP_1, SDL_SCANCODE_END},
    {SDL_SCANCODE_KP_2, SDL_SCANCODE_DOWN},   {SDL_SCANCODE_KP_3, SDL_SCANCODE_PAGEDOWN},
    {SDL_SCANCODE_KP_0, SDL_SCANCODE_INSERT}, {SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_DELETE},
};

const SpecialKey* findSpecial(SDL_Scancode scancode) {
    for (const SpecialKey& k : specialKeys) {
        if (k.scancode == scancode) return &k;
    }
    return nullptr;
}

// The US letter at a key position, for Ctrl combinations on layouts without Latin letters.
char usLetter(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return char('a' + (scancode - SDL_SCANCODE_A));
    }
    return 0;
}

} // namespace

uint8_t pcScanCode(SDL_Scancode scancode) {
    // Set 1 by key position: SDL numbers keys by their USB usage, in the order of this string.
    static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return letters[scancode - SDL_SCANCODE_A];
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        return uint8_t(0x02 + (scancode - SDL_SCANCODE_1));
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
        return uint8_t(0x3B + (scancode - SDL_SCANCODE_F1));
    }
    switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return 0x1C;
    case SDL_SCANCODE_ESCAPE:
        return 0x01;
    case SDL_SCANCODE_BACKSPACE:
        return 0x0E;
    case SDL_SCANCODE_TAB:
        return 0x0F;
    case SDL_SCANCODE_SPACE:
        return 0x39;
    case SDL_SCANCODE_MINUS:
        return 0x0C;
    case SDL_SCANCODE_EQUALS:
        return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET:
        return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET:
        return 0x1B;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
        return 0x2B;
    case SDL_SCANCODE_SEMICOLON:
        return 0x27;
    case SDL_SCANCODE_APOSTROPHE:
        return 0x28;
    case SDL_SCANCODE_GRAVE:
        return 0x29;
    case SDL_SCANCODE_COMMA:
        return 0x33;
    case SDL_SCANCODE_PERIOD:
        return 0x34;
    case SDL_SCANCODE_SLASH:
    case SDL_SCANCODE_KP_DIVIDE:
        return 0x35;
    case SDL_SCANCODE_NONUSBACKSLASH:
        return 0x56;
    case SDL_SCANCODE_KP_MULTIPLY:
        return 0x37;
    case SDL_SCANCODE_KP_MINUS:
        return 0x4A;
    case SDL_SCANCODE_KP_PLUS:
        return 0x4E;
    case SDL_SCANCODE_F11:
        return 0x57;
    case SDL_SCANCODE_F12:
        return 0x58;
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_KP_7:
        return 0x47;
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_8:
        return 0x48;
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_KP_9:
        return 0x49;
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4:
        return 0x4B;
    case SDL_SCANCODE_KP_5:
        return 0x4C;
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6:
        return 0x4D;
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_KP_1:
        return 0x4F;
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2:
        return 0x50;
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_KP_3:
        return 0x51;
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_KP_0:
        return 0x52;
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD:
        return 0x53;
    default:
        return 0;
    }
}

std::optional<uint16_t> KeyTranslator::press(SDL_Scancode scancode, SDL_Keycode key,
                                             uint16_t modifiers) {
    pressConsumed_ = true;
    pendingScan_ = 0;
    bool shift = modifiers & KMOD_SHIFT;
    bool ctrl = modifiers & KMOD_CTRL;
    // The right Alt is AltGr on many layouts: it types characters, so it stays with the text.
    bool alt = modifiers & KMOD_LALT;

    if (!(modifiers & KMOD_NUM)) {
        for (const KeypadKey& k : keypadKeys) {
            if (k.scancode == scancode) scancode = k.twin;
        }
        if (scancode == SDL_SCANCODE_KP_5) return std::nullopt;
    }
    if (const SpecialKey* k = findSpecial(scancode)) {
        return alt ? k->alt : ctrl ? k->ctrl : shift ? k->shift : k->plain;
    }

    uint8_t scan = pcScanCode(scancode);
    if (alt && scan) {
        // Alt with a letter gives the scan code alone; the digit row has codes of its own.
        if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
            return word(uint8_t(0x78 + (scancode - SDL_SCANCODE_1)), 0);
        }
        if (scancode == SDL_SCANCODE_MINUS) return word(0x82, 0);
        if (scancode == SDL_SCANCODE_EQUALS) return word(0x83, 0);
        if (usLetter(scancode)) return word(scan, 0);
    }
    if (ctrl && !alt) {
        char letter = key >= SDLK_a && key <= SDLK_z ? char(key) : usLetter(scancode);
        if (letter) return word(scan, uint8_t(letter - 'a' + 1));
    }
    // Everything else types a character, which comes as text.
    pressConsumed_ = false;
    pendingScan_ = scan;
    return std::nullopt;
}

std::vector<uint16_t> KeyTranslator::text(const std::string& utf8) {
    std::vector<uint16_t> words;
    if (pressConsumed_) return words; // the press gave its word already
    for (unsigned char c : utf8) {
        if (c < 0x20 || c >= 0x7F) {
            pendingScan_ = 0; // a character outside ASCII uses the press up
            continue;
        }
        // The first character belongs to the key just pressed; any further ones (an input
        // method's) get the key a US keyboard would type them with.
        words.push_back(pendingScan_ ? word(pendingScan_, c) : pc::Keyboard::key(char(c)));
        pendingScan_ = 0;
    }
    return words;
}

} // namespace hosted
