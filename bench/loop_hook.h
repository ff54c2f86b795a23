// The answer of keyboardService to the INT 16h entry in loop_hook.S; plain macros, since the
// assembly reads them too.
#pragma once

// Pass the call on to the BIOS, registers as they came.
#define KEYBOARD_CHAIN 0x10000
// Function 01h: a key waits (ZF clear). The low 16 bits are AX in every answer but a chain.
#define KEYBOARD_KEY_WAITING 0x20000
