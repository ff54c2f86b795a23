// The README's picture of the screen is what the build draws: made again here with the command
// the README gives, and compared pixel for pixel (SCOPE_UPDATE_GOLDEN=1 writes it anew).
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../unit/golden.h"
#include "hosted_test.h"
#include "png_file.h"
#include "pc/screenshot.h"

namespace {

using namespace hostedtest;

TEST(ScreenPicture, IsWhatTheBuildDraws) {
    std::string folder = testFolder();
    Finished run = runScope({"--tone", "440", "--snapshot", "screen.png", "--sweeps", "3"}, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    std::optional<pc::Screenshot> shot = png::read(folder + "/screen.png");
    ASSERT_TRUE(shot) << "no picture in " << folder;
    expectMatchesPicture(*shot, std::string(SCOPE_SOURCE_DIR) + "/docs/screen.png", "screen");
}

} // namespace
