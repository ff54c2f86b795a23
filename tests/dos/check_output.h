// The output of the DOS test programs: "PASS <name>" or "FAIL <name>: <why>" per check, then
// "N passed, M failed", all through DOS so that a redirected run leaves them in a file.
#pragma once

#include "platform/platform.h"

inline constinit unsigned passed = 0;
inline constinit unsigned failed = 0;

inline void put(const char* text) {
    while (*text) dosWriteChar(static_cast<uint8_t>(*text++));
}

inline void putHex(uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        dosWriteChar(static_cast<uint8_t>("0123456789ABCDEF"[(value >> shift) & 15]));
}

inline void putDecimal(uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) dosWriteChar(static_cast<uint8_t>(digits[--n]));
}

inline void endLine() {
    put("\r\n");
}

// Returns true so that a check can `return pass(name)`.
inline bool pass(const char* name) {
    put("PASS ");
    put(name);
    endLine();
    ++passed;
    return true;
}

// Starts a FAIL line; the caller writes the reason and ends the line.
inline void fail(const char* name) {
    put("FAIL ");
    put(name);
    put(": ");
    ++failed;
}

// One FAIL line with a reason; returns false so that a check can `return failText(...)`.
inline bool failText(const char* name, const char* why) {
    fail(name);
    put(why);
    endLine();
    return false;
}

// "what: got X, expected Y" for the first value that differs; returns false.
inline bool failValue(const char* name, const char* what, uint32_t got, uint32_t expected,
                      int digits) {
    fail(name);
    put(what);
    put(": got ");
    putHex(got, digits);
    put("h, expected ");
    putHex(expected, digits);
    put("h");
    endLine();
    return false;
}

struct Expected {
    const char* what;
    uint32_t got;
    uint32_t expected;
};

// True when every entry holds its expected value; otherwise reports the first that does not.
template <unsigned n> bool expectAll(const char* name, const Expected (&table)[n], int digits) {
    for (const auto& e : table)
        if (e.got != e.expected) return failValue(name, e.what, e.got, e.expected, digits);
    return true;
}

// The summary line, then the end of the program: 0 when every check passed, 1 otherwise.
[[noreturn]] inline void finishChecks() {
    putDecimal(passed);
    put(" passed, ");
    putDecimal(failed);
    put(" failed");
    endLine();
    dosTerminate(failed ? 1 : 0);
}
