// The two trace styles on a mode-103h screen: what each sets, and what erasing leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scope/scope.h"
#include "video/video.h"
#include "video_test.h"

namespace {

constexpr uint8_t traceColour = 9;

SweepBuffer sweepOf(uint16_t row) {
    SweepBuffer sweep;
    for (uint16_t& r : sweep.row) r = row;
    return sweep;
}

class TraceTest : public VideoTest {
  protected:
    void SetUp() override {
        VideoTest::SetUp();
        ModeSetResult result{true, 0x1234};
        machine.run([&] { result = setVesaMode(0x103); });
        ASSERT_FALSE(result.failed) << result.code;
    }

    void render(TraceRenderer renderer, const SweepBuffer& sweep, uint8_t colour) {
        pc::RunResult run = machine.run([&] { renderer(sweep, colour); });
        ASSERT_EQ(run.end, pc::RunResult::End::Returned) << run.message;
    }

    uint8_t at(uint16_t column, uint16_t row) const { return machine.vbe().pixel8(column, row); }

    // Every pixel of the screen that is not background, as "column,row=index".
    std::vector<std::string> drawn() const {
        std::vector<std::string> result;
        for (uint16_t row = 0; row < 600; ++row)
            for (uint16_t column = 0; column < 800; ++column)
                if (uint8_t index = at(column, row))
                    result.push_back(std::to_string(column) + "," + std::to_string(row) + "=" +
                                     std::to_string(index));
        return result;
    }

    static std::vector<std::string> rowOf(uint16_t row, uint16_t columns, uint8_t index) {
        std::vector<std::string> result;
        for (uint16_t column = 0; column < columns; ++column)
            result.push_back(std::to_string(column) + "," + std::to_string(row) + "=" +
                             std::to_string(index));
        return result;
    }
};

TEST_F(TraceTest, FlatSweepInLinesIsCoveredByTheAxis) {
    render(drawTraceLines, sweepOf(300), traceColour);
    EXPECT_EQ(drawn(), rowOf(300, 800, 15));
}

TEST_F(TraceTest, FlatSweepInBarsIsOnePixelPerColumnBut799) {
    render(drawTraceBars, sweepOf(300), traceColour);
    EXPECT_EQ(drawn(), rowOf(300, 799, traceColour));
}

TEST_F(TraceTest, ZeroSweepInLinesCoversRowZeroThenTheAxis) {
    render(drawTraceLines, sweepOf(0), traceColour);
    std::vector<std::string> expected = rowOf(0, 800, traceColour);
    std::vector<std::string> axis = rowOf(300, 800, 15);
    expected.insert(expected.end(), axis.begin(), axis.end());
    EXPECT_EQ(drawn(), expected);
}

TEST_F(TraceTest, LineSegmentsJoinSuccessiveSamples) {
    // Full-height jumps: each segment covers the lower half of the rows in its start column and
    // the upper half in the next, so even columns hold rows 172..299 and odd ones 300..427 only
    // if every segment starts where the one before it ended.
    SweepBuffer sweep;
    for (uint16_t i = 0; i < sweepLength; ++i) sweep[i] = i % 2 ? 427 : 172;
    render(drawTraceLines, sweep, traceColour);

    std::vector<std::string> expected;
    for (uint16_t row = 172; row <= 427; ++row)
        for (uint16_t column = 0; column < 800; ++column)
            if (row == 300 || (column % 2 == 1) == (row > 300))
                expected.push_back(std::to_string(column) + "," + std::to_string(row) + "=" +
                                   std::to_string(row == 300 ? 15 : traceColour));
    EXPECT_EQ(drawn(), expected);
}

TEST_F(TraceTest, ErasingALinesTraceLeavesOnlyTheAxis) {
    SweepBuffer sweep;
    for (uint16_t i = 0; i < sweepLength; ++i) {
        uint16_t phase = i % 64;
        sweep[i] = uint16_t(172 + (phase < 32 ? phase * 8 : (63 - phase) * 8));
    }
    render(drawTraceLines, sweep, traceColour);
    for (uint16_t i = 0; i < sweepLength; ++i)
        if (sweep[i] != 300) {
            ASSERT_EQ(at(i, sweep[i]), traceColour) << i;
        }

    render(drawTraceLines, sweep, 0);
    EXPECT_EQ(drawn(), rowOf(300, 800, 15));
}

TEST_F(TraceTest, BarsLeaveColumn799AloneAfterLines) {
    render(drawTraceLines, sweepOf(300), traceColour);
    render(drawTraceLines, sweepOf(300), 0);
    SweepBuffer tall = sweepOf(172);
    render(drawTraceBars, tall, traceColour);
    EXPECT_EQ(at(799, 300), 15);
    for (uint16_t row = 0; row < 600; ++row)
        if (row != 300) {
            ASSERT_EQ(at(799, row), 0) << row;
        }

    render(drawTraceBars, tall, 0);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"799,300=15"}));
}

// A write of the pixel slot during a lines pass, with the line records as the writer found them.
struct LineWrite {
    std::string pixel;   // "column,row=colour"
    std::string request; // every LineRequest field
    std::string state;   // every LineState field
};

std::vector<LineWrite>& lineWrites() {
    static std::vector<LineWrite> writes;
    return writes;
}

std::string requestFields() {
    const LineRequest& r = lineRequest;
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d to %d,%d in %u", r.x1, r.y1, r.x2, r.y2,
                  unsigned(r.colour));
    return text;
}

std::string stateFields() {
    const LineState& s = lineState;
    char text[160];
    std::snprintf(text, sizeof text,
                  "start %d,%d decision %d extents %d,%d steps %d,%d straight %d,%d increments "
                  "diagonal %d straight %d",
                  s.startColumn, s.startRow, s.decision, s.majorExtent, s.minorExtent, s.columnStep,
                  s.rowStep, s.straightColumnStep, s.straightRowStep, s.diagonalIncrement,
                  s.straightIncrement);
    return text;
}

void recordLineWrite(uint16_t column, uint16_t row, uint32_t colour) {
    lineWrites().push_back(
        {std::to_string(column) + "," + std::to_string(row) + "=" + std::to_string(colour),
         requestFields(), stateFields()});
}

// Flat, diagonal down and up, steep up, and full-height jumps down and up.
SweepBuffer mixedSweep() {
    constexpr int16_t offsets[] = {0, 0, 1, 0, -6, 120, -128, 127};
    SweepBuffer sweep;
    for (uint16_t i = 0; i < sweepLength; ++i) sweep[i] = uint16_t(300 + offsets[i % 8]);
    return sweep;
}

// The lines renderer against drawLine called for each of its lines in turn.
class LinesPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetSystemRecords();
        lineWrites().clear();
        videoMode.putPixel = recordLineWrite;
    }

    // drawLine's writes for segments 0..798 of the sweep, then for the axis: one list a line.
    static std::vector<std::vector<LineWrite>> byDrawLine(const SweepBuffer& sweep,
                                                          uint8_t colour) {
        std::vector<std::vector<LineWrite>> lines;
        auto draw = [&](int x1, int y1, int x2, int y2, uint8_t c) {
            lineRequest = {int16_t(x1), int16_t(x2), int16_t(y1), int16_t(y2), c};
            lineWrites().clear();
            drawLine();
            lines.push_back(lineWrites());
        };
        for (int i = 0; i + 1 < sweepLength; ++i) draw(i, sweep[i], i + 1, sweep[i + 1], colour);
        draw(0, 300, 799, 300, 15);
        lineWrites().clear();
        return lines;
    }
};

// The screen alone cannot tell the order: right to left would set the same pixels.
TEST_F(LinesPassTest, WritesTheSegmentsLeftToRightThenTheAxis) {
    const SweepBuffer sweep = mixedSweep();
    std::vector<std::string> expected;
    for (const std::vector<LineWrite>& line : byDrawLine(sweep, traceColour))
        for (const LineWrite& w : line) expected.push_back(w.pixel);

    drawTraceLines(sweep, traceColour);

    const std::vector<LineWrite>& writes = lineWrites();
    ASSERT_EQ(writes.size(), expected.size());
    for (size_t i = 0; i < writes.size(); ++i) ASSERT_EQ(writes[i].pixel, expected[i]) << i;
}

// Each line's records as its first write finds them, and after the pass, are drawLine's.
TEST_F(LinesPassTest, EachLineStartsFromTheRecordsThatDrawLineSetsUp) {
    const SweepBuffer sweep = mixedSweep();
    const std::vector<std::vector<LineWrite>> lines = byDrawLine(sweep, traceColour);
    const std::string afterAxis = stateFields();
    lineRequest = LineRequest{};
    lineState = LineState{};

    drawTraceLines(sweep, traceColour);

    // Every line has its own request, so a new one marks a line's first write.
    std::vector<const LineWrite*> starts;
    for (const LineWrite& w : lineWrites())
        if (starts.empty() || w.request != starts.back()->request) starts.push_back(&w);
    ASSERT_EQ(starts.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(starts[i]->request, lines[i].front().request) << "line " << i;
        ASSERT_EQ(starts[i]->state, lines[i].front().state) << "line " << i;
    }
    EXPECT_EQ(requestFields(), "0,300 to 799,300 in 15");
    EXPECT_EQ(stateFields(), afterAxis);
}

struct BarCase {
    uint16_t sampleRow;
    uint16_t top, bottom;
};

class BarTest : public TraceTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarTest, BarRunsTopToBottomAboutTheAxis) {
    const BarCase& c = GetParam();
    SweepBuffer sweep = sweepOf(300);
    sweep[5] = c.sampleRow;
    videoMode.putPixel = recordPixel;
    drawTraceBars(sweep, traceColour);

    std::vector<uint16_t> rows;
    for (const RecordedPixel& p : recordedPixels()) {
        ASSERT_EQ(p.colour, traceColour);
        ASSERT_LT(p.column, 799);
        if (p.column == 5) rows.push_back(p.row);
    }
    std::vector<uint16_t> expected;
    for (uint16_t row = c.top; row <= c.bottom; ++row) expected.push_back(row);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(recordedPixels().size(), 798 + expected.size());
}

INSTANTIATE_TEST_SUITE_P(Samples, BarTest,
                         ::testing::Values(BarCase{172, 172, 427}, BarCase{427, 173, 426},
                                           BarCase{299, 299, 300}, BarCase{301, 299, 300},
                                           BarCase{300, 300, 300}),
                         [](const auto& info) {
                             return "Row" + std::to_string(info.param.sampleRow);
                         });

} // namespace
