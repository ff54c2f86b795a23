// VBE mode set-up, banked pixel writing and line drawing.
#pragma once

#include "platform/platform.h"

// VBE function 00h block, laid out as the VBE standard has it (512 bytes).
struct __attribute__((packed)) VbeInfoBlock {
    char VbeSignature[4];
    uint16_t VbeVersion;
    FarAddress OemStringPtr;
    uint32_t Capabilities;
    FarAddress VideoModePtr;
    uint16_t TotalMemory;
    uint8_t Reserved[492];
};
static_assert(sizeof(VbeInfoBlock) == 512, "VbeInfoBlock is 512 bytes");

// VBE function 01h block (256 bytes).
struct __attribute__((packed)) ModeInfoBlock {
    uint16_t ModeAttributes;
    uint8_t WinAAttributes;
    uint8_t WinBAttributes;
    uint16_t WinGranularity;
    uint16_t WinSize;
    uint16_t WinASegment;
    uint16_t WinBSegment;
    FarAddress WinFuncPtr;
    uint16_t BytesPerScanLine;
    uint16_t XResolution;
    uint16_t YResolution;
    uint8_t XCharSize;
    uint8_t YCharSize;
    uint8_t NumberOfPlanes;
    uint8_t BitsPerPixel;
    uint8_t NumberOfBanks;
    uint8_t MemoryModel;
    uint8_t BankSize;
    uint8_t NumberOfImagePages;
    uint8_t Reserved;
    uint8_t Rest[225];
};
static_assert(sizeof(ModeInfoBlock) == 256, "ModeInfoBlock is 256 bytes");

// The pixel-writer slot's type: column, row, colour (low byte = palette index at 8 bits).
using PixelWriter = void (*)(uint16_t column, uint16_t row, uint32_t colour);

// Window-A positions, one per 64 KiB bank.
struct BankTable {
    uint16_t entry[30];
};

// The writer that an empty slot holds: it writes nothing.
void putPixelNone(uint16_t column, uint16_t row, uint32_t colour);

struct VideoMode {
    uint16_t requestedMode = 0;
    uint16_t currentBank = 0;
    VbeInfoBlock controllerInfo = {{'V', 'E', 'S', 'A'}, 0, {0, 0}, 0, {0, 0}, 0, {}};
    ModeInfoBlock modeInfo = {};
    uint16_t bytesPerScanLine = 0;
    uint8_t bitsPerPixel = 0;
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    PixelWriter putPixel = putPixelNone;
    BankTable bankTable = {};
};

extern VideoMode videoMode;

// Flag and code of the mode set-up; the code is 0 on success, else one of these.
struct ModeSetResult {
    bool failed;
    uint16_t code;
};

constexpr uint16_t modeSetNoVbe = 1;         // 4F00h failed
constexpr uint16_t modeSetNoModeInfo = 2;    // 4F01h failed
constexpr uint16_t modeSetNotListed = 3;     // the mode is not in the controller's list
constexpr uint16_t modeSetNoCurrentMode = 4; // 4F03h failed
constexpr uint16_t modeSetSwitchFailed = 5;  // 4F02h failed
constexpr uint16_t modeSetBadWindow = 6;     // a window the bank table cannot serve
constexpr uint16_t modeSetBadDepth = 0xFFFF; // neither 8 nor 24 bits per pixel

uint16_t vbeGetControllerInfo();
uint16_t vbeGetModeInfo(uint16_t mode);
uint16_t vbeGetCurrentMode();
uint16_t vbeSetMode(uint16_t mode);
ModeSetResult probeVesaMode(uint16_t mode);
ModeSetResult setVesaMode(uint16_t mode);

// A pixel's place in display memory: row x bytes per line + column (or 3 x column), the full
// 32-bit value, split into its bank (high 16 bits) and its offset in window A (low 16 bits).
struct PixelOffset {
    uint16_t window;
    uint16_t bank;
};

inline PixelOffset pixelOffset(uint16_t row, uint16_t bytesPerScanLine, uint16_t column) {
#if defined(SCOPE_DOS)
    // One 16-bit MUL gives the product in DX:AX, bank and window at once. MUL writes DX before
    // the ADD reads the column, so DX is early-clobber: no input may be handed DX.
    uint32_t window = row;
    uint16_t bank;
    asm("mulw %[line]\n\t"
        "addw %[column], %%ax\n\t"
        "adcw $0, %%dx"
        : "+a"(window), "=&d"(bank)
        : [line] "rm"(bytesPerScanLine), [column] "rm"(column)
        : "cc");
    return {uint16_t(window), bank};
#else
    uint32_t offset = uint32_t(row) * bytesPerScanLine + column;
    return {uint16_t(offset), uint16_t(offset >> 16)};
#endif
}

void selectBank(uint16_t position);
void putPixel8(uint16_t column, uint16_t row, uint32_t colour);
void putPixel24(uint16_t column, uint16_t row, uint32_t colour);

struct LineRequest {
    int16_t x1 = 0;
    int16_t x2 = 0;
    int16_t y1 = 0;
    int16_t y2 = 0;
    uint8_t colour = 0;
};

struct LineState {
    int16_t startColumn = 0;
    int16_t startRow = 0;
    int16_t decision = 0;
    int16_t majorExtent = 0;
    int16_t minorExtent = 0;
    int16_t columnStep = 0;
    int16_t rowStep = 0;
    int16_t straightColumnStep = 0;
    int16_t straightRowStep = 0;
    int16_t diagonalIncrement = 0;
    int16_t straightIncrement = 0;
};

extern LineRequest lineRequest;
extern LineState lineState;

void drawLine();
