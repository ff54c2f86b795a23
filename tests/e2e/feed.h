// Shared by FEED's C++, its INT 16h entry in feed_hook.S and the boot disk's loader; plain macros,
// since the assembly reads them too.
#pragma once

// Key reads logged with the sample they came at; a script types far fewer.
#define FEED_KEY_LOG_SIZE 256
// The most samples FEED.DAT may hold: twenty sweeps.
#define FEED_TABLE_SIZE 16000

#ifdef __ASSEMBLER__
// As a careless BIOS may, a key check leaves FS, BP, SI and DI changed: SCOPE must keep what
// it needs. AX is kept.
.macro leaveRegistersChanged
    pushw %ax
    movw $0x5A5A, %ax
    movw %ax, %fs
    popw %ax
    movl $0x5A5A5A5A, %ebp
    movl %ebp, %esi
    movl %ebp, %edi
.endm
#endif
