// fontc: compiles a glyph source into a font file for the oscilloscope.
//
//   fontc SOURCE OUTPUT
//
// The source is line oriented. Blank lines and lines starting with ';' are skipped.
//
//   height N            rows of every glyph, 1..255
//   first C             character code of the first glyph
//   glyph C             starts a glyph; the next `height` rows draw it,
//                       '#' for ink and '.' for background, all rows of one width (1..255)
//   glyph C blank W     a glyph of width W (1..255) with no ink
//
// C is a decimal number, 0x followed by hex digits, or a character in single quotes (the space
// only as 0x20). Glyphs follow one another from `first` without gaps. A bad source is reported
// as "file:line: reason" with exit code 1, and no output is left behind, so a build never picks
// up a font that breaks the file format's limits.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t widthEntries = 255;
constexpr size_t maxGlyphs = 255;
constexpr size_t maxBitmapBytes = 32768;
constexpr size_t maxSize = 255;

struct SourceError {
    size_t line;
    std::string reason;
};

struct Glyph {
    size_t line = 0;
    unsigned code = 0;
    size_t width = 0;
    std::vector<std::string> rows;
    bool blank = false;
};

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string codeName(unsigned code) {
    char text[16];
    if (code > 0x20 && code < 0x7F) {
        std::snprintf(text, sizeof text, "'%c'", char(code));
    } else {
        std::snprintf(text, sizeof text, "0x%02X", code);
    }
    return text;
}

// A number or a quoted character; nullopt when the word is neither.
std::optional<unsigned> parseValue(const std::string& word) {
    if (word.size() == 3 && word.front() == '\'' && word.back() == '\'') {
        return static_cast<unsigned char>(word[1]);
    }
    if (word.empty() || word.size() > 8) return std::nullopt;
    unsigned value = 0;
    size_t start = 0;
    unsigned radix = 10;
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

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

class Compiler {
  public:
    // Fills `file` with the font, or returns the first fault in the source.
    std::optional<SourceError> compile(std::istream& in, std::vector<uint8_t>& file) {
        std::string raw;
        size_t number = 0;
        while (std::getline(in, raw)) {
            ++number;
            std::string line = trimRight(raw);
            if (line.empty() || line[0] == ';') continue;
            if (auto error = take(number, line)) return error;
        }
        if (auto error = closeGlyph()) return error;
        if (glyphs_.empty()) return SourceError{number == 0 ? 1 : number, "no glyphs"};
        emit(file);
        return std::nullopt;
    }

  private:
    std::optional<SourceError> take(size_t number, const std::string& line) {
        if (line[0] == '#' || line[0] == '.') return row(number, line);
        std::vector<std::string> w = words(line);
        if (w[0] == "height") return setting(number, w, height_, 1, "height");
        if (w[0] == "first") return setting(number, w, first_, 0, "first");
        if (w[0] == "glyph") return glyph(number, w);
        return SourceError{number, "unknown directive '" + w[0] + "'"};
    }

    std::optional<SourceError> setting(size_t number, const std::vector<std::string>& w,
                                       std::optional<unsigned>& target, unsigned lowest,
                                       const char* name) {
        if (!glyphs_.empty()) return SourceError{number, std::string(name) + " after a glyph"};
        if (target) return SourceError{number, std::string(name) + " given twice"};
        if (w.size() != 2) return SourceError{number, std::string(name) + " takes one value"};
        std::optional<unsigned> value = parseValue(w[1]);
        if (!value) return SourceError{number, "bad value '" + w[1] + "'"};
        if (*value < lowest || *value > maxSize) {
            return SourceError{number, std::string(name) + " must be " + std::to_string(lowest) +
                                           " to 255, not " + std::to_string(*value)};
        }
        target = value;
        return std::nullopt;
    }

    std::optional<SourceError> glyph(size_t number, const std::vector<std::string>& w) {
        if (auto error = closeGlyph()) return error;
        if (!height_) return SourceError{number, "glyph before height"};
        if (!first_) return SourceError{number, "glyph before first"};
        if (w.size() != 2 && !(w.size() == 4 && w[2] == "blank")) {
            return SourceError{number, "expected 'glyph C' or 'glyph C blank W'"};
        }
        std::optional<unsigned> code = parseValue(w[1]);
        if (!code) return SourceError{number, "bad character code '" + w[1] + "'"};
        if (*code > 255) return SourceError{number, "character code above 255"};
        if (glyphs_.size() == maxGlyphs) return SourceError{number, "more than 255 glyphs"};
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
        return checkSize(glyphs_.back());
    }

    std::optional<SourceError> row(size_t number, const std::string& line) {
        if (!open_) return SourceError{number, "row outside a glyph"};
        Glyph& g = glyphs_.back();
        for (char c : line) {
            if (c != '#' && c != '.') {
                return SourceError{number, std::string("bad pixel '") + c + "', use '#' or '.'"};
            }
        }
        if (line.size() > maxSize) return SourceError{number, "row wider than 255 pixels"};
        if (g.rows.empty()) {
            g.width = line.size();
            if (auto error = checkSize(g)) return SourceError{number, error->reason};
        } else if (line.size() != g.width) {
            return SourceError{number, "row is " + std::to_string(line.size()) +
                                           " wide, the glyph's first row " +
                                           std::to_string(g.width)};
        }
        g.rows.push_back(line);
        if (g.rows.size() == *height_) open_ = false;
        return std::nullopt;
    }

    // Every glyph takes width x height bytes of the bitmap area.
    std::optional<SourceError> checkSize(const Glyph& g) {
        size_t total = 0;
        for (const Glyph& each : glyphs_) total += each.width * *height_;
        if (total > maxBitmapBytes) {
            return SourceError{g.line,
                               "bitmaps need " + std::to_string(total) + " bytes, more than 32768"};
        }
        return std::nullopt;
    }

    std::optional<SourceError> closeGlyph() {
        if (!open_) return std::nullopt;
        const Glyph& g = glyphs_.back();
        return SourceError{g.line, "glyph " + codeName(g.code) + " has " +
                                       std::to_string(g.rows.size()) + " rows, the font is " +
                                       std::to_string(*height_) + " high"};
    }

    void emit(std::vector<uint8_t>& file) const {
        const size_t count = glyphs_.size();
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
                    file.push_back(!g.blank && g.rows[r][c] == '#' ? 1 : 0);
                }
            }
        }
    }

    std::optional<unsigned> height_;
    std::optional<unsigned> first_;
    std::vector<Glyph> glyphs_;
    bool open_ = false; // the last glyph still takes rows
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fontc SOURCE OUTPUT\n";
        return 2;
    }
    const std::string source = argv[1];
    const std::string output = argv[2];

    std::ifstream in(source);
    if (!in) {
        std::cerr << source << ": cannot open\n";
        return 2;
    }
    std::vector<uint8_t> file;
    if (auto error = Compiler().compile(in, file)) {
        std::cerr << source << ":" << error->line << ": " << error->reason << "\n";
        std::remove(output.c_str()); // no stale font survives a bad source
        return 1;
    }

    // Written aside and renamed, so that a failed write never leaves half a font.
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        if (!out.flush()) {
            std::cerr << temporary << ": cannot write\n";
            std::remove(temporary.c_str());
            return 2;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::cerr << output << ": cannot write\n";
        std::remove(temporary.c_str());
        return 2;
    }
    return 0;
}
