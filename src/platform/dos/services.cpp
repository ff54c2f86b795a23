// The DOS build's BIOS and DOS services: software interrupts with their registers in and out.
#include "platform/platform.h"

namespace {

// 32-bit fields: the compiled code keeps whole registers, and a BIOS may leave any half changed.
struct Registers {
    uint32_t ax = 0;
    uint32_t bx = 0;
    uint32_t cx = 0;
    uint32_t dx = 0;
    uint32_t di = 0;
};

constexpr uint32_t carryFlag = 0x0001;

// Pointers are offsets in our one segment, which DS, ES and SS all hold.
inline uint32_t offsetOf(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// One software interrupt; returns the flags it left. BP is saved by hand, since the compiler
// cannot always give it up as a clobber; SI and the flags are taken as changed and DF is cleared,
// because a careless BIOS changes them. ES points at our segment during the call (the ES:DI
// buffers of VBE) and gets its value back afterwards; FS, which holds the display window for
// the pixel writers, is kept too.
template <uint8_t vector> uint32_t softwareInterrupt(Registers& r) {
    uint32_t flags;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%fs\n\t"
                 "pushw %%es\n\t"
                 "pushw %%ds\n\t"
                 "popw %%es\n\t"
                 "int %[vector]\n\t"
                 "pushfl\n\t"
                 "popl %%esi\n\t"
                 "popw %%es\n\t"
                 "popw %%fs\n\t"
                 "popl %%ebp\n\t"
                 "cld"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+D"(r.di), "=S"(flags)
                 : [vector] "i"(vector)
                 : "cc", "memory");
    return flags;
}

} // namespace

void biosSetVideoMode(uint8_t mode) {
    Registers r;
    r.ax = mode;
    softwareInterrupt<0x10>(r);
}

uint16_t vbeCall(VbeRegisters& regs, void* buffer) {
    Registers r;
    r.ax = regs.ax;
    r.bx = regs.bx;
    r.cx = regs.cx;
    r.dx = regs.dx;
    r.di = offsetOf(buffer);
    softwareInterrupt<0x10>(r);
    regs.ax = static_cast<uint16_t>(r.ax);
    regs.bx = static_cast<uint16_t>(r.bx);
    regs.cx = static_cast<uint16_t>(r.cx);
    regs.dx = static_cast<uint16_t>(r.dx);
    return regs.ax;
}

uint16_t biosReadKey() {
    Registers r;
    softwareInterrupt<0x16>(r);
    return static_cast<uint16_t>(r.ax);
}

bool dosOpenRead(const char* fileName, uint16_t& handle) {
    Registers r;
    r.ax = 0x3D00;
    r.dx = offsetOf(fileName);
    if (softwareInterrupt<0x21>(r) & carryFlag) return true;
    handle = static_cast<uint16_t>(r.ax);
    return false;
}

bool dosRead(uint16_t handle, void* destination, uint16_t count, uint16_t& bytesRead) {
    Registers r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = count;
    r.dx = offsetOf(destination);
    // On failure AX holds the error code, not a count.
    bool failed = softwareInterrupt<0x21>(r) & carryFlag;
    bytesRead = failed ? 0 : static_cast<uint16_t>(r.ax);
    return failed;
}

bool dosClose(uint16_t handle) {
    Registers r;
    r.ax = 0x3E00;
    r.bx = handle;
    return softwareInterrupt<0x21>(r) & carryFlag;
}

void dosWriteChar(uint8_t character) {
    Registers r;
    r.ax = 0x0200;
    r.dx = character;
    softwareInterrupt<0x21>(r);
}

// 35h answers in ES:BX, so ES is saved around it rather than pointed at our segment.
FarAddress dosGetVector(uint8_t vectorNumber) {
    uint32_t ax = 0x3500u | vectorNumber;
    uint32_t bx;
    uint16_t segment;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%fs\n\t"
                 "pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %w[segment]\n\t"
                 "popw %%es\n\t"
                 "popw %%fs\n\t"
                 "popl %%ebp\n\t"
                 "cld"
                 : "+a"(ax), "=b"(bx), [segment] "=c"(segment)
                 :
                 : "edx", "esi", "edi", "cc", "memory");
    return {static_cast<uint16_t>(bx), segment};
}

// 25h takes the handler in DS:DX; nothing between the two segment moves touches memory.
void dosSetVector(uint8_t vectorNumber, FarAddress handler) {
    uint32_t ax = 0x2500u | vectorNumber;
    uint32_t dx = handler.offset;
    uint32_t segment = handler.segment;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%fs\n\t"
                 "pushw %%ds\n\t"
                 "movw %w[segment], %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds\n\t"
                 "popw %%fs\n\t"
                 "popl %%ebp\n\t"
                 "cld"
                 : "+a"(ax), "+d"(dx), [segment] "+b"(segment)
                 :
                 : "ecx", "esi", "edi", "cc", "memory");
}

void dosTerminate(uint8_t returnCode) {
    Registers r;
    r.ax = 0x4C00u | returnCode;
    softwareInterrupt<0x21>(r);
    for (;;) asm volatile("hlt");
}

uint16_t farReadWord(FarAddress address) {
    uint32_t value;
    // A word at FFFFh would run past the segment's end, which a 386 answers with exception 0Dh
    // (the vector of IRQ 5): read it as two bytes that wrap around as on an 8086.
    if (address.offset == 0xFFFF) {
        uint32_t high;
        asm volatile("movw %w[segment], %%gs\n\t"
                     "movzbl %%gs:0xFFFF, %[low]\n\t"
                     "movzbl %%gs:0, %[high]"
                     : [low] "=r"(value), [high] "=r"(high)
                     : [segment] "r"(address.segment)
                     : "memory");
        return static_cast<uint16_t>(value | high << 8);
    }
    asm volatile("movw %w[segment], %%gs\n\t"
                 "movzwl %%gs:(%k[offset]), %[value]"
                 : [value] "=r"(value)
                 : [segment] "r"(address.segment), [offset] "r"(uint32_t{address.offset})
                 : "memory");
    return static_cast<uint16_t>(value);
}

FarAddress interruptEntryAddress(InterruptEntry entry) {
    uint16_t codeSegment;
    asm("movw %%cs, %w0" : "=r"(codeSegment));
    return {static_cast<uint16_t>(offsetOf(reinterpret_cast<const void*>(entry))), codeSegment};
}
