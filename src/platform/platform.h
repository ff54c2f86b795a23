// The one door between the oscilloscope and the machine: DOS, the BIOS, ports and memory.
// Everything else in src/ reaches the PC only through these calls, so that the same sources
// build as a real-mode .COM and, on Linux, against the virtual PC.
#pragma once

#include <stdint.h>

// A real-mode address. The offset comes first, as DOS and the BIOS lay such pointers out.
struct FarAddress {
    uint16_t offset;
    uint16_t segment;
};

// Registers of a VBE call (INT 10h, AX = 4F0xh). The call reads all four and gives back
// what the BIOS left in them.
struct VbeRegisters {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
};

// An interrupt entry: code that the hardware enters through a vector, never called directly.
using InterruptEntry = void (*)();

#if defined(SCOPE_DOS)
// The hot calls (port I/O, the window store) are inline assembly in the DOS build.
#include "dos/inline.h"
#else
// One byte from a port: the retrace waits, the DSP's status polls and answers, the PIC's mask at
// shutdown. Called in every poll, so it must stay cheap.
uint8_t portIn(uint16_t port);
// One byte to a port: DSP commands and resets, the trace colour's DAC entry, the PIC at
// shutdown and in the interrupt entry.
void portOut(uint16_t port, uint8_t value);

// CLI / STI: around the PIC mask's read and write at shutdown, so no handler gets between them.
void interruptsOff();
void interruptsOn();

// One byte to display memory at A000h:offset (window A): the pixel writers, once per byte.
void videoStoreByte(uint16_t offset, uint8_t value);
#endif

// INT 10h function 00h: the exit paths, to leave the display in text mode 03h.
void biosSetVideoMode(uint8_t mode);

// INT 10h with AX = 4F0xh: the mode set-up at start-up (00h to 03h), and the pixel writers
// (05h) when a pixel lies in another bank than the byte before it. `buffer` is passed as ES:DI
// for the functions that fill or read a block (00h, 01h); it may be null for the others.
// Returns the status word left in AX.
uint16_t vbeCall(VbeRegisters& regs, void* buffer);

#if !defined(SCOPE_DOS)
// INT 16h function 01h: the sampling loop, once per sample. True when a key waits; the key
// stays in the buffer.
bool biosKeyWaiting();
#endif
// INT 16h function 00h: the sampling loop when a key waits, and the pause. Waits for a key,
// removes it and returns scan code (high) and ASCII (low).
uint16_t biosReadKey();

// INT 21h file services: the font loader at start-up. Each returns the DOS failure flag
// (carry): true means the call failed.
bool dosOpenRead(const char* fileName, uint16_t& handle); // 3Dh, mode 0
bool dosRead(uint16_t handle, void* destination, uint16_t count, uint16_t& bytesRead); // 3Fh
bool dosClose(uint16_t handle);                                                        // 3Eh

// INT 21h function 02h: the readouts while no font is loaded, and the program's messages.
void dosWriteChar(uint8_t character);

// INT 21h functions 35h and 25h: the IRQ 5 hook at start-up and its removal at exit.
FarAddress dosGetVector(uint8_t vectorNumber);
void dosSetVector(uint8_t vectorNumber, FarAddress handler);

// INT 21h function 4Ch: the exit paths, last of all. Never comes back.
[[noreturn]] void dosTerminate(uint8_t returnCode);

// A 16-bit word at segment:offset: the mode set-up, walking the VBE mode list, which lives in
// the BIOS's memory, not the program's.
uint16_t farReadWord(FarAddress address);

// The far address at which the hardware enters `entry`: the IRQ 5 hook, for its vector.
FarAddress interruptEntryAddress(InterruptEntry entry);

// Entries for DOS's Ctrl-C/Ctrl-Break exit (vector 23h) and critical-error exit (vector 24h).
// breakHandler returns, so DOS goes on with the call in which it saw the break;
// criticalErrorHandler answers "fail", so the call that met the error reports failure.
extern "C" void breakHandler();
extern "C" void criticalErrorHandler();
