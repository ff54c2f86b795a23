/* The boot disk's loader: the BIOS loads its first sector at 0000:7C00, which loads the rest.
   All of it runs with CS = DS = 0, so offsets are linear addresses. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(bootStart)

SECTIONS
{
    . = 0x7C00;
    .boot : { KEEP(*(.boot)) }
    . = 0x7DFE;
    .signature : { SHORT(0xAA55) }
    .text : { *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) }
    __loader_end = .;
    /* The first sector reads the loader's sectors that follow it; the disk's header is next. */
    ASSERT(__loader_end <= 0x7C00 + loaderSectors * 512, "the loader outgrew its sectors")
    .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) __bss_end = .; }
    ASSERT(. <= 0xF000, "the loader's data reaches the program's segment")
    /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) }
}
