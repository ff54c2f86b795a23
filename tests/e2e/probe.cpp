// Prints, as one line, what a program run before it may have left changed: the video mode in
// the BIOS data area, the mode that VBE function 03h reports ("none" without VBE), interrupt
// vector 0Dh and the PIC's mask register. Run before and after SCOPE, the two lines must agree:
//   mode 03 vbe 0003 vector F000:1234 mask F8
#include "platform/platform.h"
#include "tests/dos/check_output.h"

extern "C" void probeMain() {
    // 0040:0049 holds the mode that INT 10h 00h set last.
    put("mode ");
    putHex(farReadWord({0x49, 0x40}) & 0xFF, 2);

    // The BIOS data area keeps only a byte, so 103h would read as 03 there; VBE knows better.
    VbeRegisters regs{0x4F03, 0, 0, 0};
    put(" vbe ");
    if (vbeCall(regs, nullptr) == 0x004F) {
        putHex(regs.bx, 4);
    } else {
        put("none");
    }

    FarAddress vector = dosGetVector(0x0D);
    put(" vector ");
    putHex(vector.segment, 4);
    put(":");
    putHex(vector.offset, 4);

    put(" mask ");
    putHex(portIn(0x21), 2);
    put("\r\n");
}
