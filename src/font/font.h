// The bitmap font: file format, loader, glyph renderer, the character slot and number printing.
#pragma once

#include "platform/platform.h"

struct __attribute__((packed)) FontHeader {
    char signature[4];
    uint16_t glyphCount;
    uint8_t firstChar;
    uint8_t fontHeight;
};
static_assert(sizeof(FontHeader) == 8, "one read of 8 bytes fills the header");

constexpr uint16_t fontWidthEntries = 255;
constexpr uint16_t glyphStoreSize = 32768;

struct TextState {
    uint16_t glyphHeight = 0;
    uint16_t glyphWidth = 0;
    int16_t cursorX = 0;
    int16_t cursorY = 0;
    uint32_t foreground = 0;
    uint32_t background = 0;
    uint8_t opaqueBackground = 0;
    FontHeader fontHeader = {{'F', 'O', 'N', 'T'}, 0, 0, 0};
    uint8_t widthTable[fontWidthEntries] = {};
    uint8_t glyphStore[glyphStoreSize] = {};
    uint16_t fileHandle = 0;
    uint16_t scalePercent = 100;
    uint16_t glyphColumn = 0;
    uint16_t glyphRow = 0;
};

extern TextState textState;

// The character output slot.
using CharOutput = void (*)(uint8_t character);
extern CharOutput putChar;

// The glyph plotter slot: writes at most one pixel, returns the next column.
using GlyphPlotter = int16_t (*)(int16_t column, int16_t row, uint8_t fontPixel);
extern GlyphPlotter glyphPlotter;

void dosPutChar(uint8_t character);
void printNumber(uint16_t value, uint16_t base);

// FFFFh when the font was not loaded.
uint16_t loadFont(const char* fileName);

void fontPutChar(uint8_t character);
uint8_t sampleGlyph();
int16_t plotGlyphPixel8(int16_t column, int16_t row, uint8_t fontPixel);
int16_t plotGlyphPixel24(int16_t column, int16_t row, uint8_t fontPixel);
extern uint16_t currentGlyph;
