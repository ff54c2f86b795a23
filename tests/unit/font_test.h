// Shared fixture of the font tests: the records as at load, a folder for font files, and an
// 800 x 600 screen of 8 bits whose pixel writer records what the glyph plotters hand it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "font/font.h"
#include "machine_test.h"
#include "video/video.h"

namespace fonttest {

// A font file image: header, the 255 widths, then the bitmaps.
struct FontImage {
    char signature[4] = {'F', 'O', 'N', 'T'};
    uint16_t glyphCount = 0;
    uint8_t firstChar = 0;
    uint8_t fontHeight = 0;
    std::vector<uint8_t> widths;
    std::vector<uint8_t> bitmaps;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> file(signature, signature + 4);
        file.push_back(uint8_t(glyphCount));
        file.push_back(uint8_t(glyphCount >> 8));
        file.push_back(firstChar);
        file.push_back(fontHeight);
        for (size_t i = 0; i < fontWidthEntries; ++i)
            file.push_back(i < widths.size() ? widths[i] : 0);
        file.insert(file.end(), bitmaps.begin(), bitmaps.end());
        return file;
    }

    // Appends one glyph drawn as rows of '#' (ink) and '.' (background).
    FontImage& glyph(std::vector<std::string> rows) {
        widths.push_back(uint8_t(rows.empty() ? 0 : rows[0].size()));
        for (const std::string& row : rows) {
            for (char c : row) bitmaps.push_back(c == '#' ? 1 : 0);
        }
        ++glyphCount;
        return *this;
    }
};

} // namespace fonttest

class FontTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        videoMode.xResolution = 800;
        videoMode.yResolution = 600;
        videoMode.bitsPerPixel = 8;
        videoMode.putPixel = recordPixel;

        std::string folder = (std::filesystem::temp_directory_path() / "font-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        machine.dos().setFolder(folder_.string());
    }

    void TearDown() override {
        std::filesystem::remove_all(folder_);
        MachineTest::TearDown();
    }

    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    void writeFont(const std::vector<uint8_t>& bytes) { writeFile("digit.fnt", bytes); }

    // loadFont run on the virtual PC.
    uint16_t load(const char* name = "digit.fnt") {
        uint16_t result = 0;
        runProgram([&] { result = loadFont(name); });
        return result;
    }

    // Text printed on the virtual PC, through the character slot.
    void print(const std::string& text) {
        runProgram([&] {
            for (char c : text) putChar(uint8_t(c));
        });
    }

    // The recorded pixels of a screen rectangle: '#' foreground, '.' background, ' ' untouched,
    // '?' any other colour. Later pixels win, as on a screen.
    std::vector<std::string> picture(uint16_t left, uint16_t top, uint16_t width,
                                     uint16_t height) const {
        std::vector<std::string> rows(height, std::string(width, ' '));
        for (const RecordedPixel& p : recordedPixels()) {
            if (p.column < left || p.column >= left + width || p.row < top ||
                p.row >= top + height) {
                continue;
            }
            char& c = rows[p.row - top][p.column - left];
            c = p.colour == textState.foreground   ? '#'
                : p.colour == textState.background ? '.'
                                                   : '?';
        }
        return rows;
    }

  private:
    std::filesystem::path folder_;
};
