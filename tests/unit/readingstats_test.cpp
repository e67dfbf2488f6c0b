// The running figures of the readings: the accumulator itself, and the live
// figures of the measurement view against those of a record file of the same
// readings.
#include "files/recordfile.h"
#include "files/runningstats.h"
#include "link/session.h"
#include "measure/measure.h"
#include "modelstate.h"

#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <vector>

namespace {

// The expected figures are worked by hand, and stddev is the sample form that divides by count
// minus one: for the textbook set the squared deviations 9+1+1+1+0+0+4+16 sum to 32, over 7; for
// the large offset they sum to 90, over 3, giving 30.
TEST(RunningStats, KnownSequences)
{
    struct Case {
        const char *what;
        std::vector<double> values;
        long count;
        double mean, stddev, min, max;
    };
    // An empty accumulator must report zero for every figure, min and max included, and a single
    // value must give a spread of zero rather than dividing by zero.
    const Case cases[] = {
        {"none", {}, 0, 0.0, 0.0, 0.0, 0.0},
        {"one value: no spread", {5}, 1, 5.0, 0.0, 5.0, 5.0},
        {"textbook", {2, 4, 4, 4, 5, 5, 7, 9}, 8, 5.0, std::sqrt(32.0 / 7.0), 2.0, 9.0},
        // Large values with a small spread: the sum of squares (about 4e18)
        // would lose the spread of 90 in its rounding.
        {"large offset", {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}, 4, 1e9 + 10, std::sqrt(30.0), 1e9 + 4, 1e9 + 16},
        {"negative", {-3, 3}, 2, 0.0, std::sqrt(18.0), -3.0, 3.0},
    };
    // Each case starts from a fresh accumulator, then checks that clear brings count and spread
    // back to zero.
    for (const Case &c : cases) {
        RunningStats s;
        for (double v : c.values)
            s.add(v);
        EXPECT_EQ(s.count, c.count) << c.what;
        EXPECT_NEAR(s.mean, c.mean, 1e-9) << c.what;
        EXPECT_NEAR(s.stddev(), c.stddev, 1e-9) << c.what;
        EXPECT_EQ(s.min, c.min) << c.what;
        EXPECT_EQ(s.max, c.max) << c.what;
        s.clear();
        EXPECT_EQ(s.count, 0) << c.what;
        EXPECT_EQ(s.stddev(), 0.0) << c.what;
    }
}

// Each test starts from reset model state, a full 2048-pixel evaluation window and no collected
// figures, so readings from an earlier test cannot leak into the counts.
class LiveStatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetModelState();
        InstallMeasureCallbacks();
        Session().records.hwinfo.PIXELS = 2048;
        Session().records.pixB = 1;
        Session().records.pixE = 2048;
        ApplyUnits(false);
        ResetReadingStats();
    }
    // Tests may leave the loop marked running or a reset pending; both are put back here so the
    // next test starts idle.
    void TearDown() override
    {
        Session().loopFlags.stop_flag = StopFlag::Stopped;
        Session().loopFlags.reset_flag = 0;
    }
    // Sets the raw reading fields and draws the bar graph, which is what feeds the live figures in
    // these tests.
    static void Reading(uint16_t pixels, uint32_t microns, uint16_t edges = 2)
    {
        Session().records.raw.EDGES = edges;
        Session().records.raw.M_VALUE = pixels;
        Session().records.raw.M_VAL_um = microns;
        PlotVIDEOBarGraph();
    }
};

// Five readings go both into the live figures and, line by line, into a record file; both must
// give the same results. For example, the pixel mean is 6013 / 5 = 1202.6.
TEST_F(LiveStatsTest, SameFiguresAsTheRecordFileOfTheSameReadings)
{
    const std::pair<uint16_t, uint32_t> readings[] = {{1200, 9525}, {1203, 9549}, {1199, 9517}, {1210, 9604}, {1201, 9533}};
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.dat").toStdString();
    std::string text = RecordFileHeader("12-16-2026", "10:00:00", 0.5, 5, 0, 7.9375);
    for (const auto &r : readings) {
        Reading(r.first, r.second);
        char line[RECORD_LINE_MAX];
        const int n = FormatRecordLine(line, sizeof line, "10:00:01", Session().records.raw);
        ASSERT_GT(n, 0);
        text.append(line, static_cast<std::size_t>(n));
    }
    std::ofstream(path, std::ios::binary) << text;
    std::vector<ColumnStats> file;
    std::string error;
    ASSERT_TRUE(ReadRecordStats(path, file, error)) << error;
    // Column 0 of the file holds M-VALUE and column 4 holds M-VAL[um], in the order of the file's
    // heading line.
    const ColumnStats &pixels = file[0], &microns = file[4];

    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_STAT_COUNT), 5);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_STAT_MEAN), pixels.mean);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_STAT_SDEV), pixels.stddev);
    EXPECT_DOUBLE_EQ(pixels.mean, 1202.6);

    // Millimetres: the figures of M-VAL[um], shown at once while stopped.
    SetCtrlVal(pPA, MAIN_BINSWmillimeter, 1);
    // With the loop stopped, the unit change redraws the figures at once: the micron figures
    // divided by 1000, shown with one more digit of precision.
    CallCtrlCallback(pPA, MAIN_BINSWmillimeter, EVENT_VAL_CHANGED);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_STAT_COUNT), 5);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_STAT_MEAN), microns.mean / 1000.0);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_STAT_SDEV), microns.stddev / 1000.0);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_STAT_MEAN, ATTR_PRECISION), Session().records.PRECISION + 1);
}

// Two readings are collected first, so a count of zero afterwards shows that reset really cleared
// them.
TEST_F(LiveStatsTest, ResetStartsTheFiguresAfreshWhileTheLoopRuns)
{
    Reading(100, 800);
    Reading(300, 2400);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_STAT_COUNT), 2);
    // A running loop: Reset is left to the loop's next cycle, the figures start again now.
    Session().loopFlags.stop_flag = StopFlag::Running;
    // While the loop runs, Reset only raises reset_flag for the loop's next cycle, but the shown
    // figures are cleared at once, and the next reading starts a new count at 1 with a spread of
    // 0.
    CallCtrlCallback(pPA, MAIN_ButtonReset, EVENT_COMMIT);
    EXPECT_EQ(Session().loopFlags.reset_flag, 1);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_STAT_COUNT), 0);
    EXPECT_EQ(GetCtrlValDouble(pPA, MAIN_STAT_MEAN), 0.0);
    Reading(500, 4000);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_STAT_COUNT), 1);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_STAT_MEAN), 500.0);
    EXPECT_EQ(GetCtrlValDouble(pPA, MAIN_STAT_SDEV), 0.0);
}

TEST_F(LiveStatsTest, AReadingWithoutAValueIsLeftOutOfTheFiguresAndDimsTheValueDisplays)
{
    // With a width mode, only readings with two edges carry a value. The zero-edge and one-edge
    // readings leave the count at 1, dim the value displays and skip the tolerance colouring. The
    // next good reading brings the displays back.
    Session().records.pset.Eval_Mode = 2;   // a width: two edges make a value
    Reading(300, 2400);
    Reading(0, 0, 0);   // nothing in the beam
    Reading(0, 0, 1);   // one edge: no width either
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_STAT_COUNT), 1);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_STAT_MEAN), 300.0);
    for (int display : {MAIN_PIXVAL, MAIN_MVAL_MM}) {
        EXPECT_TRUE(GetCtrlAttributeInt(pPA, display, ATTR_DIMMED)) << display;
        EXPECT_EQ(GetCtrlAttributeInt(pPA, display, ATTR_TEXT_COLOR), VAL_BLACK) << display;   // no tolerance test
    }
    Reading(310, 2480);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_STAT_COUNT), 2);
    EXPECT_FALSE(GetCtrlAttributeInt(pPA, MAIN_PIXVAL, ATTR_DIMMED));
}

} // namespace
