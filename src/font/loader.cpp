// The font loader: reads a font file into textState and switches character output to it.
#include "font/font.h"
#include "video/video.h"

constinit TextState textState{};
constinit GlyphPlotter glyphPlotter = plotGlyphPixelNone;

namespace {

constexpr uint32_t white24 = 0x00FFFFFF;
constexpr uint32_t white8 = 0x0000000F; // palette index 15

// Only the failure flag counts: a file that ends early leaves the rest as it was.
bool readFailed(void* destination, uint16_t count) {
    uint16_t bytesRead = 0;
    return dosRead(textState.fileHandle, destination, count, bytesRead);
}

} // namespace

uint16_t loadFont(const char* fileName) {
    uint16_t handle = 0;
    if (dosOpenRead(fileName, handle)) return fontLoadFailed;
    textState.fileHandle = handle;

    // Constant sizes, whatever the header says: the layout of the file is fixed.
    if (readFailed(&textState.fontHeader, sizeof(FontHeader)) ||
        readFailed(textState.widthTable, fontWidthEntries) ||
        readFailed(textState.glyphStore, glyphStoreSize)) {
        // The load fails either way; closing keeps the DOS handle from leaking.
        dosClose(textState.fileHandle);
        return fontLoadFailed;
    }
    if (dosClose(textState.fileHandle)) return fontLoadFailed;

    putChar = fontPutChar;
    textState.glyphHeight = textState.fontHeader.fontHeight;
    textState.glyphWidth = textState.widthTable[0];
    textState.opaqueBackground = 1;
    if (videoMode.bitsPerPixel == 24) {
        glyphPlotter = plotGlyphPixel24;
        textState.foreground = white24;
    } else {
        glyphPlotter = plotGlyphPixel8;
        textState.foreground = white8;
    }
    textState.background = 0;
    return 0;
}
