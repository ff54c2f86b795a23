// Screens compared with reference pictures in tests/unit/golden/<name>.png.
//
// A pixel matches when both its palette index and the colour of that index agree, so a picture
// that looks right but draws with the wrong entries still fails. On a mismatch the actual
// picture and a difference picture (red where pixels differ) go to <build>/golden-out/; a match
// writes nothing, so the folder holds only what failed.
// SCOPE_UPDATE_GOLDEN=1 in the environment rewrites the references from the actual screens.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "png_file.h"

namespace golden {

inline std::string referencePath(const std::string& name) {
    return std::string(SCOPE_SOURCE_DIR) + "/tests/unit/golden/" + name + ".png";
}

inline std::string& outputFolderSetting() {
    static std::string folder = std::string(SCOPE_BINARY_DIR) + "/golden-out";
    return folder;
}

inline std::string outputFolder() {
    return outputFolderSetting();
}

// Points the mismatch pictures elsewhere while it lives: for tests that fail on purpose.
class OutputFolder {
  public:
    explicit OutputFolder(std::string folder) : saved_(outputFolderSetting()) {
        outputFolderSetting() = std::move(folder);
    }
    ~OutputFolder() { outputFolderSetting() = saved_; }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

  private:
    std::string saved_;
};

inline bool updating() {
    const char* update = std::getenv("SCOPE_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

inline std::string rgbText(const std::array<uint8_t, 3>& c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c[0], c[1], c[2]);
    return text;
}

// Black where the pictures agree, red where they differ, the size of the actual picture.
inline pc::Screenshot difference(const pc::Screenshot& actual, const pc::Screenshot& expected) {
    pc::Screenshot diff;
    diff.width = actual.width;
    diff.height = actual.height;
    diff.index.assign(actual.index.size(), 0);
    diff.palette[1] = {0xFF, 0x00, 0x00};
    for (uint16_t y = 0; y < actual.height; ++y) {
        for (uint16_t x = 0; x < actual.width; ++x) {
            bool inside = x < expected.width && y < expected.height;
            bool same = inside && actual.at(x, y) == expected.at(x, y) &&
                        actual.palette[actual.at(x, y)] == expected.palette[expected.at(x, y)];
            diff.index[size_t(y) * actual.width + x] = same ? 0 : 1;
        }
    }
    return diff;
}

} // namespace golden

// The same for a reference picture elsewhere in the sources (the README's, say).
inline void expectMatchesPicture(const pc::Screenshot& actual, const std::string& reference,
                                 const std::string& name) {
    namespace fs = std::filesystem;
    ASSERT_GT(actual.width, 0) << "no 8-bit screen to compare with golden " << name;

    if (golden::updating()) {
        fs::create_directories(fs::path(reference).parent_path());
        ASSERT_TRUE(png::write(actual, reference)) << "cannot write " << reference;
        std::printf("golden %s rewritten\n", reference.c_str());
        return;
    }

    const std::string actualPath = golden::outputFolder() + "/" + name + "-actual.png";
    const std::string diffPath = golden::outputFolder() + "/" + name + "-diff.png";
    auto keep = [&](const pc::Screenshot& picture, const std::string& path) {
        fs::create_directories(golden::outputFolder());
        png::write(picture, path);
    };

    std::optional<pc::Screenshot> expected = png::read(reference);
    if (!expected) {
        keep(actual, actualPath);
        ADD_FAILURE() << "golden " << reference
                      << " is missing or unreadable; the actual screen is " << actualPath
                      << "; create the golden with SCOPE_UPDATE_GOLDEN=1 ctest -R " << name;
        return;
    }

    if (expected->width != actual.width || expected->height != actual.height) {
        keep(actual, actualPath);
        ADD_FAILURE() << "golden " << name << " is " << expected->width << "x" << expected->height
                      << ", the screen is " << actual.width << "x" << actual.height
                      << "; actual: " << actualPath;
        return;
    }

    size_t differing = 0;
    std::string first;
    for (uint16_t y = 0; y < actual.height; ++y) {
        for (uint16_t x = 0; x < actual.width; ++x) {
            uint8_t a = actual.at(x, y), e = expected->at(x, y);
            const auto& ac = actual.palette[a];
            const auto& ec = expected->palette[e];
            if (a == e && ac == ec) continue;
            if (differing++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): index " +
                        std::to_string(a) + " " + golden::rgbText(ac) + ", golden index " +
                        std::to_string(e) + " " + golden::rgbText(ec);
            }
        }
    }
    if (differing) {
        keep(actual, actualPath);
        keep(golden::difference(actual, *expected), diffPath);
        ADD_FAILURE() << differing << " pixels differ from golden " << name << ", first at "
                      << first << "; actual: " << actualPath << ", difference: " << diffPath;
    }
}

inline void expectMatchesGolden(const pc::Screenshot& actual, const std::string& name) {
    expectMatchesPicture(actual, golden::referencePath(name), name);
}
