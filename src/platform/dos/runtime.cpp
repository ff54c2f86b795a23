// What the compiler expects of a C library: it may call these to copy, fill or compare records.
// Copies and fills are string instructions, not loops, so that the compiler cannot turn a loop
// back into a call to the very function it sits in; it makes no such call of a compare loop.
// Counts stay below 64 KiB in a one-segment program, so the 16-bit forms (SI, DI, CX) do; ES
// equals DS throughout the program.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    auto d = reinterpret_cast<uintptr_t>(destination);
    auto s = reinterpret_cast<uintptr_t>(source);
    if (d - s >= count) return memcpy(destination, source, count);
    // The destination overlaps the source's end: copy from the last byte down.
    d += count - 1;
    s += count - 1;
    asm volatile("std\n\t"
                 "rep movsb\n\t"
                 "cld"
                 : "+D"(d), "+S"(s), "+c"(count)
                 :
                 : "cc", "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    auto p = static_cast<const uint8_t*>(a);
    auto q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i)
        if (p[i] != q[i]) return p[i] - q[i];
    return 0;
}

// Only reached through a broken object; ends the program with a code of its own.
[[noreturn]] void __cxa_pure_virtual() {
    asm volatile("movw $0x4CFF, %%ax\n\t"
                 "int $0x21" ::
                     : "eax", "cc", "memory");
    for (;;) asm volatile("hlt");
}
}
