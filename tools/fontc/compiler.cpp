/*
 * Turns the text description of a bitmap font into the bytes of a font file, or into the first
 * error with its line number. The source is taken line by line: pixel rows go to the glyph still
 * open, other lines are directives split into words. The height and first code must be known
 * before the first glyph, because every later check on order, row count and size rests on them.
 * Output is written only after the whole source has passed, so an error leaves the caller's buffer
 * as it was.
 */
#include "compiler.h"

#include <cstdio>

namespace fontc {
namespace {

// The width table in the file has this many entries however few glyphs there are, so the bitmaps
// begin at a fixed offset, 8 + 255 = 263.
constexpr size_t widthEntries = 255;
constexpr size_t maxGlyphs = 255;
constexpr size_t maxBitmapBytes = 32768;
// The limit for height, first code and width, each of which is stored in a single byte.
constexpr size_t maxSize = 255;

// One set of blanks for trimming and for splitting, so that no line trims to something that
// splits into no words.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The rows are views into the source text, so the source must outlive the glyph. A blank glyph has
// a width but no rows. The line is kept for errors that are found only later.
struct Glyph {
    size_t line = 0;
    unsigned code = 0;
    size_t width = 0;
    std::vector<std::string_view> rows;
    bool blank = false;
};

// Only the right end is trimmed, which also removes the carriage return of a CRLF line. Leading
// blanks stay and matter: an indented row or comment is taken for a directive and refused.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Runs of blanks count as one separator. A line that is not empty after trimRight ends in a
// non-blank character and so gives at least one word, which take relies on when it reads w[0].
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Printable characters as themselves, the rest as hex, so that a message never carries
// control bytes from the source to the terminal.
std::string shown(char c) {
    char text[16];
    if (c > 0x20 && c < 0x7F) {
        std::snprintf(text, sizeof text, "'%c'", c);
    } else {
        // Without the cast to unsigned char, a byte above 0x7F could be sign-extended where char
        // is signed and print as FFFFFF80 instead of 80.
        std::snprintf(text, sizeof text, "0x%02X", unsigned(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string codeName(unsigned code) {
    return shown(char(code));
}

std::string quoted(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c > 0x20 && c < 0x7F) {
            out += c;
        } else {
            // shown gives such a byte as 0x1B; dropping the first two characters leaves \x1B.
            out += "\\x" + shown(c).substr(2);
        }
    }
    return out + "'";
}

// A number or a quoted character; nullopt when the word is neither.
std::optional<unsigned> parseValue(std::string_view word) {
    // 'A' gives 65. A space cannot be written this way, since words would already have split it
    // into two single quotes; it has to be given as 32 or 0x20.
    if (word.size() == 3 && word.front() == '\'' && word.back() == '\'') {
        return static_cast<unsigned char>(word[1]);
    }
    // Eight characters keep the value within 32 bits without an overflow check: at most 99999999
    // in decimal, or 0xFFFFFF after the prefix.
    if (word.empty() || word.size() > 8) return std::nullopt;
    unsigned value = 0;
    size_t start = 0;
    unsigned radix = 10;
    // A bare 0x is too short to count as a prefix, is read as decimal and fails at the x.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        radix = 16;
        start = 2;
    }
    for (size_t i = start; i < word.size(); ++i) {
        char c = word[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = unsigned(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
    }
    return value;
}

// Holds the state of one compilation. Glyphs are only ever appended, so the last one is the one
// that rows belong to while open_ is set.
class Compiler {
  public:
    std::optional<SourceError> run(std::string_view source, std::vector<uint8_t>& file) {
        size_t number = 0;
        while (!source.empty()) {
            const size_t end = source.find('\n');
            std::string_view line = trimRight(source.substr(0, end));
            // The last line may lack its newline; then everything left is removed, which ends the
            // loop.
            source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
            // Counted before empty lines and comments are skipped, so that the numbers in messages
            // match the source.
            ++number;
            if (line.empty() || line[0] == ';') continue;
            if (auto error = take(number, line)) return error;
        }
        // A glyph is otherwise checked for missing rows only when the next one begins, so the last
        // needs its own check here.
        if (auto error = closeGlyph()) return error;
        if (glyphs_.empty()) return SourceError{number == 0 ? 1 : number, "no glyphs"};
        emit(file);
        return std::nullopt;
    }

  private:
    std::optional<SourceError> take(size_t number, std::string_view line) {
        // Rows are told by their first character and passed on whole, unsplit, so a blank inside
        // one is reported as a bad pixel.
        if (line[0] == '#' || line[0] == '.') return row(number, line);
        std::vector<std::string_view> w = words(line);
        if (w[0] == "height") return setting(number, w, height_, 1, "height");
        if (w[0] == "first") return setting(number, w, first_, 0, "first");
        if (w[0] == "glyph") return glyph(number, w);
        return SourceError{number, "unknown directive " + quoted(w[0])};
    }

    std::optional<SourceError> setting(size_t number, const std::vector<std::string_view>& w,
                                       std::optional<unsigned>& target, unsigned lowest,
                                       const char* name) {
        // Glyphs already taken were checked against the current height and first code, so neither
        // may change afterwards.
        if (!glyphs_.empty()) return SourceError{number, std::string(name) + " after a glyph"};
        if (target) return SourceError{number, std::string(name) + " given twice"};
        if (w.size() != 2) return SourceError{number, std::string(name) + " takes one value"};
        std::optional<unsigned> value = parseValue(w[1]);
        if (!value) return SourceError{number, "bad value " + quoted(w[1])};
        if (*value < lowest || *value > maxSize) {
            return SourceError{number, std::string(name) + " must be " + std::to_string(lowest) +
                                           " to 255, not " + std::to_string(*value)};
        }
        target = value;
        return std::nullopt;
    }

    std::optional<SourceError> glyph(size_t number, const std::vector<std::string_view>& w) {
        // Comes first, so that a glyph short of rows is reported at its own line and not hidden by
        // an error in this directive.
        if (auto error = closeGlyph()) return error;
        if (!height_) return SourceError{number, "glyph before height"};
        if (!first_) return SourceError{number, "glyph before first"};
        if (w.size() != 2 && !(w.size() == 4 && w[2] == "blank")) {
            return SourceError{number, "expected 'glyph C' or 'glyph C blank W'"};
        }
        std::optional<unsigned> code = parseValue(w[1]);
        if (!code) return SourceError{number, "bad character code " + quoted(w[1])};
        if (*code > 255) return SourceError{number, "character code above 255"};
        if (glyphs_.size() == maxGlyphs) return SourceError{number, "more than 255 glyphs"};
        // The file stores only the first code and the number of glyphs, so codes must follow each
        // other without gaps. With first 65 and two glyphs taken, the next must be 67.
        const unsigned expected = *first_ + unsigned(glyphs_.size());
        if (*code != expected) {
            return SourceError{number, "glyph " + codeName(*code) + " out of order, expected " +
                                           codeName(expected)};
        }
        Glyph g;
        g.line = number;
        g.code = *code;
        if (w.size() == 4) {
            std::optional<unsigned> width = parseValue(w[3]);
            if (!width || *width < 1 || *width > maxSize) {
                return SourceError{number, "blank width must be 1 to 255"};
            }
            g.blank = true;
            g.width = *width;
        }
        glyphs_.push_back(g);
        open_ = !g.blank;
        // The new glyph must already be in the list, because checkSize adds up the list. Without
        // blank its width is still 0 and it adds nothing until its first row.
        return checkSize(glyphs_.back());
    }

    std::optional<SourceError> row(size_t number, std::string_view line) {
        if (!open_) return SourceError{number, "row outside a glyph"};
        Glyph& g = glyphs_.back();
        for (char c : line) {
            if (c != '#' && c != '.') {
                return SourceError{number, "bad pixel " + shown(c) + ", use '#' or '.'"};
            }
        }
        if (line.size() > maxSize) return SourceError{number, "row wider than 255 pixels"};
        // The first row sets the width for the whole glyph, and only then can its size be checked.
        // The error is given this row's line instead of the glyph's.
        if (g.rows.empty()) {
            g.width = line.size();
            if (auto error = checkSize(g)) return SourceError{number, error->reason};
        } else if (line.size() != g.width) {
            return SourceError{number, "row is " + std::to_string(line.size()) +
                                           " wide, the glyph's first row " +
                                           std::to_string(g.width)};
        }
        g.rows.push_back(line);
        // Closing at full height makes a surplus row fail as a row outside a glyph.
        if (g.rows.size() == *height_) open_ = false;
        return std::nullopt;
    }

    // Every glyph takes width x height bytes of the bitmap area.
    std::optional<SourceError> checkSize(const Glyph& g) {
        // Added up afresh on each call, at one byte per pixel. Two glyphs of 200 by 100 need 40000
        // bytes, so the second is refused.
        size_t total = 0;
        for (const Glyph& each : glyphs_) total += each.width * *height_;
        if (total > maxBitmapBytes) {
            return SourceError{g.line,
                               "bitmaps need " + std::to_string(total) + " bytes, more than 32768"};
        }
        return std::nullopt;
    }

    // Only reports a glyph that is short of rows; open_ is cleared by row when the last one
    // arrives. An open glyph is therefore always an incomplete one.
    std::optional<SourceError> closeGlyph() {
        if (!open_) return std::nullopt;
        const Glyph& g = glyphs_.back();
        return SourceError{g.line, "glyph " + codeName(g.code) + " has " +
                                       std::to_string(g.rows.size()) + " rows, the font is " +
                                       std::to_string(*height_) + " high"};
    }

    // Needs height, first code and at least one glyph, which run has made sure of. Two glyphs 3
    // and 4 wide and 5 high give 8 + 255 + 15 + 20 = 298 bytes.
    void emit(std::vector<uint8_t>& file) const {
        const size_t count = glyphs_.size();
        // The assignment discards whatever the buffer held. The glyph count takes two bytes, low
        // byte first.
        file = {'F',
                'O',
                'N',
                'T',
                uint8_t(count & 0xFF),
                uint8_t(count >> 8),
                uint8_t(*first_),
                uint8_t(*height_)};
        for (size_t i = 0; i < widthEntries; ++i) {
            file.push_back(i < count ? uint8_t(glyphs_[i].width) : 0);
        }
        for (const Glyph& g : glyphs_) {
            for (size_t r = 0; r < *height_; ++r) {
                for (size_t c = 0; c < g.width; ++c) {
                    // The blank test must come first: a blank glyph has no rows to index, and its
                    // pixels are all written as 0.
                    file.push_back(!g.blank && g.rows[r][c] == '#' ? 1 : 0);
                }
            }
        }
    }

    // Empty until the directive has been seen, which is how a repeated or missing one is noticed
    // even when the value given is 0.
    std::optional<unsigned> height_;
    std::optional<unsigned> first_;
    std::vector<Glyph> glyphs_;
    bool open_ = false; // the last glyph still takes rows
};

} // namespace

std::optional<SourceError> compile(std::string_view source, std::vector<uint8_t>& font) {
    return Compiler().run(source, font);
}

} // namespace fontc
