// Key presses and the text they type, as the words INT 16h function 00h would give.
#include <ostream>

#include <gtest/gtest.h>

#include "hosted/keys.h"

namespace {

struct KeyCase {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode key;
    uint16_t modifiers;
    const char* text; // what SDL's text input brings after the press; null: none
    std::vector<uint16_t> words;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyWords : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyWords, AreTheBiosWords) {
    const KeyCase& c = GetParam();
    hosted::KeyTranslator keys;
    std::vector<uint16_t> words;
    if (auto w = keys.press(c.scancode, c.key, c.modifiers)) words.push_back(*w);
    if (c.text) {
        for (uint16_t w : keys.text(c.text)) words.push_back(w);
    }
    EXPECT_EQ(words, c.words);
}

constexpr uint16_t numLock = KMOD_NUM;

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyWords,
    ::testing::Values(
        // Keys without a character give scan code and 0, or their control code.
        KeyCase{"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, nullptr, {0x011B}},
        KeyCase{"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, nullptr, {0x1C0D}},
        KeyCase{"CtrlEnter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, nullptr, {0x1C0A}},
        KeyCase{"KeypadEnter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, numLock, nullptr, {0x1C0D}},
        KeyCase{"Up", SDL_SCANCODE_UP, SDLK_UP, 0, nullptr, {0x4800}},
        KeyCase{"CtrlLeft", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_RCTRL, nullptr, {0x7300}},
        KeyCase{"F1", SDL_SCANCODE_F1, SDLK_F1, 0, nullptr, {0x3B00}},
        KeyCase{"ShiftF1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, nullptr, {0x5400}},
        KeyCase{"AltF10", SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT, nullptr, {0x7100}},
        KeyCase{"F11", SDL_SCANCODE_F11, SDLK_F11, 0, nullptr, {0x8500}},
        KeyCase{"Keypad8WithoutNumLock", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, nullptr, {0x4800}},
        KeyCase{"Keypad5WithoutNumLock", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, nullptr, {}},
        KeyCase{"CtrlC", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, nullptr, {0x2E03}},
        // Alt with a letter: the scan code alone, and the text that X still types is dropped.
        KeyCase{"AltX", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, "x", {0x2D00}},
        KeyCase{"Alt1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, "1", {0x7800}},
        // Character keys: the layout's character, the key's own scan code.
        KeyCase{"LetterR", SDL_SCANCODE_R, SDLK_r, 0, "r", {0x1372}},
        KeyCase{"ShiftR", SDL_SCANCODE_R, SDLK_r, KMOD_LSHIFT, "R", {0x1352}},
        KeyCase{"PlusOnTheEqualsKey", SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LSHIFT, "+", {0x0D2B}},
        KeyCase{"KeypadPlus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, numLock, "+", {0x4E2B}},
        KeyCase{"Keypad1WithNumLock", SDL_SCANCODE_KP_1, SDLK_KP_1, numLock, "1", {0x4F31}},
        KeyCase{"AzertyA", SDL_SCANCODE_Q, SDLK_a, 0, "a", {0x1061}},
        KeyCase{"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, " ", {0x3920}},
        KeyCase{"AltGrTypesItsCharacter", SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, "@", {0x1040}},
        KeyCase{"OutsideAscii", SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, 0, "\xC3\xA4", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyWords, TextOfAnInputMethodTakesTheUsKeysOfItsCharacters) {
    hosted::KeyTranslator keys;
    EXPECT_FALSE(keys.press(SDL_SCANCODE_K, SDLK_k, 0));
    EXPECT_EQ(keys.text("kd"), (std::vector<uint16_t>{0x256B, 0x2064}));
    // Text with no press before it still gets a key.
    EXPECT_EQ(keys.text("p"), (std::vector<uint16_t>{0x1970}));
}

} // namespace
