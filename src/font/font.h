// The bitmap font: file format, loader, glyph renderer, the character slot and number printing.
#pragma once

#include "platform/platform.h"

// The first 8 bytes of a font file; one read fills it.
struct __attribute__((packed)) FontHeader {
    char signature[4];
    uint16_t glyphCount;
    uint8_t firstChar;
    uint8_t fontHeight;
};
static_assert(sizeof(FontHeader) == 8, "one read of 8 bytes fills the header");

// A font file: header, always 255 widths, then the bitmaps (one byte per pixel, 0 background).
constexpr uint16_t fontWidthEntries = 255;
constexpr uint16_t glyphStoreSize = 32768;
constexpr uint16_t fontBitmapOffset = sizeof(FontHeader) + fontWidthEntries; // 263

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

// The character output slot: dosPutChar until a font is loaded, fontPutChar from then on.
using CharOutput = void (*)(uint8_t character);
extern CharOutput putChar;

// The glyph plotter slot: writes at most one pixel, returns the next column.
using GlyphPlotter = int16_t (*)(int16_t column, int16_t row, uint8_t fontPixel);
extern GlyphPlotter glyphPlotter;

// What the plotter slot holds before a font is loaded: it writes nothing.
int16_t plotGlyphPixelNone(int16_t column, int16_t row, uint8_t fontPixel);

void dosPutChar(uint8_t character);
// Set once dosPutChar has written: a line of DOS output is begun and not ended.
extern bool dosLineOpen;
// Digits of `value` in `base` (2..16) through putChar; any other base prints nothing.
void printNumber(uint16_t value, uint16_t base);

// What loadFont gives back when the font was not loaded; anything else means it was.
constexpr uint16_t fontLoadFailed = 0xFFFF;
uint16_t loadFont(const char* fileName);

void fontPutChar(uint8_t character);
uint8_t sampleGlyph();
int16_t plotGlyphPixel8(int16_t column, int16_t row, uint8_t fontPixel);
int16_t plotGlyphPixel24(int16_t column, int16_t row, uint8_t fontPixel);
// Offset in glyphStore of the glyph being drawn.
extern uint16_t currentGlyph;
