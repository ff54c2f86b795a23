// Screenshots as palette PNGs, and the golden comparison built on them.
#include <gtest/gtest-spi.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "golden.h"
#include "machine_test.h"
#include "png_file.h"

namespace {

// 19 x 7 so that rows are not a multiple of any word size; every index and entry distinct.
pc::Screenshot pattern() {
    pc::Screenshot shot;
    shot.width = 19;
    shot.height = 7;
    for (int i = 0; i < 19 * 7; ++i) shot.index.push_back(uint8_t(i * 37 + 11));
    for (int i = 0; i < 256; ++i) shot.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    return shot;
}

std::string outPath(const std::string& name) {
    std::filesystem::create_directories(std::string(SCOPE_BINARY_DIR) + "/pc-test");
    return std::string(SCOPE_BINARY_DIR) + "/pc-test/" + name;
}

TEST(PngTest, RoundTripKeepsIndexesAndPalette) {
    pc::Screenshot shot = pattern();
    std::string path = outPath("pattern.png");
    ASSERT_TRUE(png::write(shot, path));
    std::optional<pc::Screenshot> back = png::read(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 19);
    EXPECT_EQ(back->height, 7);
    EXPECT_EQ(back->index, shot.index);
    EXPECT_EQ(back->palette, shot.palette);

    std::FILE* f = std::fopen(outPath("not.png").c_str(), "wb");
    std::fputs("not a picture", f);
    std::fclose(f);
    EXPECT_FALSE(png::read(outPath("not.png")));
    EXPECT_FALSE(png::read(outPath("missing.png")));
}

// The comparison's own pictures go to a folder of the test's, which does not exist yet, so that
// only the failures of real tests are ever found in the build's golden-out.
class GoldenTest : public testing::Test {
  protected:
    void SetUp() override {
        if (golden::updating()) GTEST_SKIP() << "the golden files are being rewritten";
        std::string made = (std::filesystem::temp_directory_path() / "golden-XXXXXX").string();
        ASSERT_NE(::mkdtemp(made.data()), nullptr);
        parent_ = made;
        redirect_.emplace(parent_ + "/out");
    }
    void TearDown() override {
        redirect_.reset();
        if (!parent_.empty()) std::filesystem::remove_all(parent_);
    }
    std::string parent_;
    std::optional<golden::OutputFolder> redirect_;
};

TEST(GoldenMatch, SamePictureMatchesAndWritesNoPicture) {
    const std::string out = outPath("golden-out-of-a-match");
    std::filesystem::remove_all(out);
    golden::OutputFolder redirect(out);
    expectMatchesGolden(pattern(), "pc-pattern");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(GoldenTest, ADifferentIndexOrEntryFailsWithTheCountAndTheFirstPixel) {
    pc::Screenshot index = pattern();
    index.index[2 * 19 + 5] ^= 1;
    index.index[6 * 19 + 18] ^= 1;
    EXPECT_NONFATAL_FAILURE(expectMatchesGolden(index, "pc-pattern"),
                            "2 pixels differ from golden pc-pattern, first at (5, 2)");
    EXPECT_EQ(golden::outputFolder(), parent_ + "/out");
    EXPECT_TRUE(std::filesystem::exists(golden::outputFolder() + "/pc-pattern-diff.png"));
    EXPECT_TRUE(std::filesystem::exists(golden::outputFolder() + "/pc-pattern-actual.png"));

    // The same indexes shown in another colour are another picture too.
    pc::Screenshot entry = pattern();
    entry.palette[pattern().at(0, 3)][1] ^= 4;
    EXPECT_NONFATAL_FAILURE(expectMatchesGolden(entry, "pc-pattern"), "first at (0, 3)");
}

TEST_F(GoldenTest, AMissingGoldenFailsAndSaysHowToMakeIt) {
    EXPECT_NONFATAL_FAILURE(expectMatchesGolden(pattern(), "pc-no-such-golden"),
                            "SCOPE_UPDATE_GOLDEN=1");
    EXPECT_TRUE(std::filesystem::exists(golden::outputFolder() + "/pc-no-such-golden-actual.png"));
}

} // namespace
