// Line drawing: the exact pixels of the walk, in order, and what it leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/video.h"
#include "video_test.h"

namespace {

// Draws lines with drawLine from the global lineRequest and checks the pixels plotted. Tests built
// on RecordedLineTest route the plots to recordPixel, which keeps their order and needs no screen;
// the last test draws in VESA mode 103h and reads video memory instead. The expected tables follow
// a decision value: with major extent M and minor extent m it starts at 2m - M, a negative value
// gives a straight step that adds 2m, and zero or more gives a diagonal step that adds 2(m - M).
struct Point {
    int16_t column, row;
};

// The walk steps once more after plotting the end pixel, and decision is the value after that
// step. For {0, 0} to {2, 1} it is 0, -2 and 0 at the three plots and ends at -2.
struct LineCase {
    const char* name;
    Point from, to;
    std::vector<Point> pixels;
    int16_t decision; // after the step that follows the last plot
};

class RecordedLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetSystemRecords();
        // Must follow the reset, which assigns a fresh VideoMode and would drop the writer.
        videoMode.putPixel = recordPixel;
    }

    static LineRequest request(Point from, Point to, uint8_t colour) {
        // Filled by name because LineRequest holds both columns before both rows, not one point
        // after the other.
        LineRequest r;
        r.x1 = from.column;
        r.x2 = to.column;
        r.y1 = from.row;
        r.y2 = to.row;
        r.colour = colour;
        return r;
    }
};

class WorkedLineTest : public RecordedLineTest, public ::testing::WithParamInterface<LineCase> {};

void expectSameRequest(const LineRequest& actual, const LineRequest& expected) {
    EXPECT_EQ(actual.x1, expected.x1);
    EXPECT_EQ(actual.x2, expected.x2);
    EXPECT_EQ(actual.y1, expected.y1);
    EXPECT_EQ(actual.y2, expected.y2);
    EXPECT_EQ(actual.colour, expected.colour);
}

TEST_P(WorkedLineTest, PlotsThePixelsInOrderAndLeavesTheRequest) {
    const LineCase& c = GetParam();
    const LineRequest given = request(c.from, c.to, 0xA7);
    lineRequest = given;

    drawLine();

    std::vector<RecordedPixel> expected;
    for (Point p : c.pixels) expected.push_back({uint16_t(p.column), uint16_t(p.row), 0xA7});
    EXPECT_EQ(recordedPixels(), expected);
    EXPECT_EQ(lineState.decision, c.decision);
    // A backward line must not be drawn by swapping the ends in lineRequest itself.
    expectSameRequest(lineRequest, given);
}

// A tie is a decision of exactly zero and goes diagonal from either end, so a line and its reverse
// can differ: {0, 0} to {2, 1} passes through {1, 1}, the way back through {1, 0}.
INSTANTIATE_TEST_SUITE_P(
    WorkedLines, WorkedLineTest,
    ::testing::Values(
        LineCase{
            "ShallowRight", {0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}, 3},
        LineCase{"SteepDown", {0, 0}, {2, 5}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}, 3},
        LineCase{
            "SteepUpLeft", {2, 5}, {0, 0}, {{2, 5}, {2, 4}, {1, 3}, {1, 2}, {0, 1}, {0, 0}}, 3},
        LineCase{"SinglePoint", {3, 3}, {3, 3}, {{3, 3}}, 0},
        LineCase{"TieGoesDiagonal", {0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}, -2},
        LineCase{"TieGoesDiagonalBackwards", {2, 1}, {0, 0}, {{2, 1}, {1, 0}, {0, 0}}, -2},
        LineCase{"TwoTies", {0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}, -4},
        LineCase{"TwoTiesBackwards", {4, 2}, {0, 0}, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}, -4},
        LineCase{"Diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 3},
        LineCase{"DiagonalBackwards", {3, 3}, {0, 0}, {{3, 3}, {2, 2}, {1, 1}, {0, 0}}, 3},
        LineCase{
            "VerticalUp", {5, 5}, {5, 0}, {{5, 5}, {5, 4}, {5, 3}, {5, 2}, {5, 1}, {5, 0}}, -5},
        LineCase{
            "VerticalDown", {5, 0}, {5, 5}, {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}}, -5},
        LineCase{"HorizontalRight", {0, 3}, {4, 3}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}, -4},
        LineCase{"HorizontalLeft", {4, 3}, {0, 3}, {{4, 3}, {3, 3}, {2, 3}, {1, 3}, {0, 3}}, -4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordedLineTest, StateHoldsTheWalksValues) {
    lineRequest = request({0, 0}, {5, 2}, 1);
    drawLine();
    EXPECT_EQ(lineState.startColumn, 0);
    EXPECT_EQ(lineState.startRow, 0);
    EXPECT_EQ(lineState.majorExtent, 5);
    EXPECT_EQ(lineState.minorExtent, 2);
    EXPECT_EQ(lineState.columnStep, 1);
    EXPECT_EQ(lineState.rowStep, 1);
    EXPECT_EQ(lineState.straightColumnStep, 1);
    EXPECT_EQ(lineState.straightRowStep, 0);
    EXPECT_EQ(lineState.straightIncrement, 4);
    EXPECT_EQ(lineState.diagonalIncrement, -6);
    // Met after each plot: -1, 3, -3, 1, -5, -1; the straight step after the last adds 4.
    EXPECT_EQ(lineState.decision, 3);

    // The rows differ by 5 and the columns by 2, so a straight step moves the row alone.
    lineRequest = request({7, 9}, {5, 4}, 1);
    drawLine();
    EXPECT_EQ(lineState.startColumn, 7);
    EXPECT_EQ(lineState.startRow, 9);
    EXPECT_EQ(lineState.majorExtent, 5);
    EXPECT_EQ(lineState.minorExtent, 2);
    EXPECT_EQ(lineState.columnStep, -1);
    EXPECT_EQ(lineState.rowStep, -1);
    EXPECT_EQ(lineState.straightColumnStep, 0);
    EXPECT_EQ(lineState.straightRowStep, -1);

    // Equal extents count as column-major.
    lineRequest = request({4, 0}, {0, 4}, 1);
    drawLine();
    EXPECT_EQ(lineState.columnStep, -1);
    EXPECT_EQ(lineState.rowStep, 1);
    EXPECT_EQ(lineState.straightColumnStep, -1);
    EXPECT_EQ(lineState.straightRowStep, 0);
}

// An extent of 16383 doubles to 32766, which fits a signed 16-bit value; 16384 would give 32768,
// which does not. The corner-to-corner line has that straight increment, and {0, 0} to {16383, 1}
// has a diagonal one of 2 * (1 - 16383) = -32764.
TEST_F(RecordedLineTest, LongestLinesStayWithinSixteenBits) {
    const Point ends[][2] = {{{0, 0}, {16383, 1}}, {{16383, 16383}, {0, 0}}, {{1, 16383}, {0, 0}}};
    for (const auto& end : ends) {
        std::vector<RecordedPixel>& plots = recordedPixels();
        plots.clear();
        lineRequest = request(end[0], end[1], 3);
        drawLine();
        ASSERT_EQ(plots.size(), 16384u);
        EXPECT_EQ(plots.front(), (RecordedPixel{uint16_t(end[0].column), uint16_t(end[0].row), 3}));
        EXPECT_EQ(plots.back(), (RecordedPixel{uint16_t(end[1].column), uint16_t(end[1].row), 3}));
        for (size_t i = 1; i < plots.size(); ++i) {
            // The uint16_t operands are promoted to int, so a step left or up gives -1 and not
            // 65535.
            int dc = plots[i].column - plots[i - 1].column;
            int dr = plots[i].row - plots[i - 1].row;
            ASSERT_TRUE(dc >= -1 && dc <= 1 && dr >= -1 && dr <= 1 && (dc || dr)) << i;
        }
    }
}

using LineOnScreenTest = VideoTest;

TEST_F(LineOnScreenTest, LineIsCutAtTheRightEdge) {
    pc::RunResult run = machine.run([] {
        setVesaMode(0x103);
        lineRequest.x1 = 790;
        lineRequest.x2 = 810;
        lineRequest.y1 = 300;
        lineRequest.y2 = 300;
        lineRequest.colour = 9;
        drawLine();
    });
    ASSERT_EQ(run.end, pc::RunResult::End::Returned) << run.message;

    const std::vector<uint8_t>& memory = machine.vbe().memory();
    // All of video memory is searched, because a pixel past the edge would show up elsewhere: at
    // 800 bytes a row, column 800 of row 300 is offset 240800, which is column 0 of row 301.
    std::vector<uint32_t> set;
    for (uint32_t i = 0; i < memory.size(); ++i)
        if (memory[i]) set.push_back(i);
    std::vector<uint32_t> expected;
    for (uint32_t column = 790; column < 800; ++column) expected.push_back(300 * 800 + column);
    EXPECT_EQ(set, expected);
    EXPECT_EQ(lineRequest.x2, 810);
}

} // namespace
