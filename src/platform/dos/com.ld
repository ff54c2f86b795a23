/* A tiny-model .COM: code, data, bss and stack share one 64 KiB segment, and DOS loads the file
   at offset 100h, right after the program segment prefix. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The least stack the program keeps free between its bss and FFFEh; the build may ask for more. */
__stack_reserve = DEFINED(__stack_reserve_request) ? __stack_reserve_request : 0x1000;

SECTIONS
{
    . = 0x100;

    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }

    .rodata : {
        /* The start-up's table of the zero runs left out of the file, below all of them. */
        KEEP(*(.rodata.start))
        __zero_runs_end = .;
        *(.rodata .rodata.*)
    }

    .data : {
        *(.data .data.*)
        /* Nothing runs constructors: a global that needs one would stay unbuilt. */
        __constructors_start = .;
        *(.init_array .init_array.* .ctors .ctors.* .preinit_array)
        __constructors_end = .;
    }
    /* The end of what the file holds, with the zero runs put back. */
    __image_end = .;

    /* DOS does not clear memory past the file; the start-up code zeroes this. */
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }

    /DISCARD/ : {
        *(.comment)
        *(.note .note.*)
        *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
        *(.debug .debug_*)
    }

    /* Read by the build's size report. */
    __code_size = SIZEOF(.text);
    __data_size = SIZEOF(.rodata) + SIZEOF(.data);
    __bss_size = __bss_end - __bss_start;
    __free_below_fffe = 0xFFFE - __bss_end - __stack_reserve;
}

ASSERT(__constructors_end == __constructors_start,
       "DOS program has global constructors: make every global constant-initialized")
ASSERT(__bss_end + __stack_reserve <= 0xFFFE,
       "DOS program too large: code + data + bss + stack reserve must end below FFFEh")
