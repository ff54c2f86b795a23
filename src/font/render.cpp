// The glyph renderer: draws one character at the text cursor through the glyph plotter slot.
#include "font/font.h"
#include "video/video.h"

constinit uint16_t currentGlyph = 0;

namespace {

constexpr uint8_t carriageReturn = 0x0D;
constexpr uint8_t lineFeed = 0x0A;
constexpr uint8_t space = 0x20;

uint16_t scaled(uint16_t size) {
    return uint16_t((uint32_t(size) * textState.scalePercent) / 100);
}

// The font covers firstChar up to firstChar + glyphCount - 1, the end formed in 16 bits.
bool inFont(uint8_t character) {
    const uint16_t first = textState.fontHeader.firstChar;
    const uint16_t end = uint16_t(first + textState.fontHeader.glyphCount);
    return character >= first && character < end;
}

// Glyph offsets are summed anew for each character. A glyph that starts past the store is
// pinned to its end, so that every pixel of it reads as background.
uint16_t glyphOffset(uint16_t index) {
    uint32_t offset = 0;
    for (uint16_t i = 0; i < index && offset < glyphStoreSize; ++i) {
        offset += uint32_t(textState.widthTable[i]) * textState.glyphHeight;
    }
    return offset < glyphStoreSize ? uint16_t(offset) : glyphStoreSize;
}

} // namespace

void fontPutChar(uint8_t character) {
    TextState& text = textState;
    if (character == carriageReturn) {
        text.cursorX = 0;
        text.cursorY = int16_t(text.cursorY + scaled(text.fontHeader.fontHeight));
        return;
    }
    if (character == lineFeed) return;

    if (!inFont(character)) {
        // A font without the space has nothing to stand in: draw nothing, keep the cursor.
        if (!inFont(space)) return;
        character = space;
    }
    const uint16_t index = uint16_t(character - text.fontHeader.firstChar);

    // Index 255 lies past the width table: such a glyph has no width.
    text.glyphWidth = index < fontWidthEntries ? text.widthTable[index] : 0;
    text.glyphHeight = text.fontHeader.fontHeight;
    // An empty glyph draws nothing and leaves the cursor where it is.
    if (text.glyphWidth == 0 || text.glyphHeight == 0) return;

    // A glyph that would end at the right edge wraps too.
    if (int16_t(text.cursorX + text.glyphWidth) >= int16_t(videoMode.xResolution)) {
        text.cursorX = 0;
        text.cursorY = int16_t(text.cursorY + text.glyphHeight);
    }

    currentGlyph = glyphOffset(index);

    const uint16_t rows = scaled(text.glyphHeight);
    const uint16_t columns = scaled(text.glyphWidth);
    text.glyphColumn = 0;
    for (text.glyphRow = 0; text.glyphRow < rows; ++text.glyphRow) {
        const int16_t row = int16_t(text.cursorY + text.glyphRow);
        int16_t column = text.cursorX;
        for (; text.glyphColumn < columns; ++text.glyphColumn) {
            column = glyphPlotter(column, row, sampleGlyph());
        }
        text.glyphColumn = 0;
    }

    text.cursorX = int16_t(text.cursorX + columns);
}

uint8_t sampleGlyph() {
    const TextState& text = textState;
    const uint32_t fontColumn = (uint32_t(text.glyphColumn) * 100) / text.scalePercent;
    const uint32_t fontRow = (uint32_t(text.glyphRow) * 100) / text.scalePercent;
    const uint32_t offset = currentGlyph + fontRow * text.glyphWidth + fontColumn;
    // Never read past the loaded font: what lies beyond it is background.
    return offset < glyphStoreSize ? text.glyphStore[offset] : 0;
}

int16_t plotGlyphPixel8(int16_t column, int16_t row, uint8_t fontPixel) {
    if (fontPixel != 0) {
        videoMode.putPixel(uint16_t(column), uint16_t(row), textState.foreground & 0xFF);
    } else if (textState.opaqueBackground != 0) {
        videoMode.putPixel(uint16_t(column), uint16_t(row), textState.background & 0xFF);
    }
    return int16_t(column + 1);
}

int16_t plotGlyphPixel24(int16_t column, int16_t row, uint8_t fontPixel) {
    // putPixel24 takes only pixels on the screen: glyphs that run past an edge stop here.
    if (uint16_t(column) >= videoMode.xResolution || uint16_t(row) >= videoMode.yResolution) {
        return int16_t(column + 1);
    }
    if (fontPixel != 0) {
        videoMode.putPixel(uint16_t(column), uint16_t(row), textState.foreground);
    } else if (textState.opaqueBackground != 0) {
        videoMode.putPixel(uint16_t(column), uint16_t(row), textState.background);
    }
    return int16_t(column + 1);
}

int16_t plotGlyphPixelNone(int16_t column, int16_t, uint8_t) {
    return int16_t(column + 1);
}
