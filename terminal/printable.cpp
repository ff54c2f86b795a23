#include "terminal/printable.h"

#include <cstdio>

namespace terminal {

std::string printable(const std::string& text) {
    std::string out;
    auto escape = [&](unsigned char c) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", c);
        out += code;
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7F) {
                escape(c);
            } else {
                out += char(c);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence is kept whole when it is one, and not a C1 control (which some
        // terminals obey as the escape character's sequences).
        const size_t length = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        bool whole = length && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        const unsigned char next = whole ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (whole && c == 0xC2 && next < 0xA0) whole = false;
        if (whole && ((c == 0xE0 && next < 0xA0) || (c == 0xF0 && next < 0x90) ||
                      (c == 0xF4 && next >= 0x90) || (c == 0xED && next >= 0xA0))) {
            whole = false; // overlong, beyond U+10FFFF or a surrogate
        }
        if (whole) {
            out.append(text, i, length);
            i += length;
        } else {
            escape(c);
            ++i;
        }
    }
    return out;
}

} // namespace terminal
