// A program for testing the DOSBox runner. Its command line says what it does:
//   <number>  prints "exit <number>" and ends with that return code (0..255)
//   return    prints "return" and returns from its entry
//   hang      prints "hang" and never ends
#include "platform/platform.h"

namespace {

void put(const char* text) {
    while (*text) dosWriteChar(static_cast<uint8_t>(*text++));
}

// The command tail: its length at PSP:0080h, the characters from 0081h.
uint16_t commandLine(char* text, uint16_t size) {
    uint16_t psp;
    asm volatile("movw %%ds, %w0" : "=r"(psp));
    uint16_t length = farReadWord({0x80, psp}) & 0xFF;
    uint16_t n = 0;
    for (uint16_t i = 0; i < length && n + 1 < size; ++i) {
        char c = static_cast<char>(farReadWord({static_cast<uint16_t>(0x81 + i), psp}));
        if (c != ' ') text[n++] = c;
    }
    text[n] = 0;
    return n;
}

bool equals(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

} // namespace

extern "C" void exitCodeMain() {
    char text[32];
    commandLine(text, sizeof text);
    if (equals(text, "return")) {
        put("return\r\n");
        return;
    }
    if (equals(text, "hang")) {
        put("hang\r\n");
        for (;;) asm volatile("");
    }
    unsigned code = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) code = code * 10 + (*p - '0');
    put("exit ");
    put(text);
    put("\r\n");
    dosTerminate(static_cast<uint8_t>(code));
}
