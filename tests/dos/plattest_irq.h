// The C++ side of plattest_irq.S, shared by the programs that link it.
#pragma once

#include "check_output.h"

// The layout that spinWithKnownState stores.
struct InterruptedState {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, flags;
    uint16_t ds, es, fs, gs;
};
static_assert(sizeof(InterruptedState) == 40);

extern "C" {
// Counted by testOldHandler, the stand-in for the handler that vector 0Dh held before the hook.
inline constinit volatile uint16_t oldHandlerCalls = 0;
void testOldHandler();
// Written in assembly, which takes its arguments from the stack whatever the build's convention.
__attribute__((regparm(0))) void spinWithKnownState(uint32_t spins, InterruptedState* state);
}

// What an interrupt during spinWithKnownState must have left: the patterns it loaded. Reports the
// first register that differs, unless `ok` is already false.
inline void checkInterruptedState(const char* name, const InterruptedState& s, bool& ok) {
    if (!ok) return;
    const Expected table[] = {
        {"EAX", s.eax, 0x11223344},
        {"EBX", s.ebx, 0x55667788},
        {"ECX", s.ecx, 0},
        {"EDX", s.edx, 0x99AABBCC},
        {"ESI", s.esi, 0xDDEEFF01},
        {"EDI", s.edi, 0x23456789},
        {"EBP", s.ebp, 0x3456789A},
        // CF PF AF ZF SF TF IF DF OF
        {"flags", s.flags & 0x0FD5, 0x0AD5},
        {"DS", s.ds, 0xF000},
        {"ES", s.es, 0xF100},
        {"FS", s.fs, 0xF200},
        {"GS", s.gs, 0xF300},
    };
    ok = expectAll(name, table, 8);
}
