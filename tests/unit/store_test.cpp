// The control store's change hook: it fires once for all changes until the binding
// has flushed them, and again for the first change after each flush.
#include "rt/rt.h"

#include <gtest/gtest.h>

TEST(StoreChangedHook, FiresOncePerFlush)
{
    ResetControlStore();
    int calls = 0;
    SetStoreChangedHook([&calls]() { ++calls; });
    SetCtrlVal(1, 2, 5);
    SetCtrlVal(1, 3, "text");
    SetCtrlAttribute(1, 2, ATTR_DIMMED, 1);
    EXPECT_EQ(calls, 1);

    StoreFlushed();
    EXPECT_EQ(calls, 1) << "a flush alone is no change";
    SetCtrlVal(1, 2, 6);
    InsertListItem(1, 4, -1, "item", 1);
    EXPECT_EQ(calls, 2);

    StoreFlushed();
    StoreFlushed();
    PlotXY(1, 5, nullptr, nullptr, 0, VAL_RED);
    SetCtrlVal(1, 2, 7);
    EXPECT_EQ(calls, 3);

    // A store that is reset starts again with no change pending.
    ResetControlStore();
    SetCtrlVal(1, 2, 8);
    EXPECT_EQ(calls, 4);
    SetStoreChangedHook(nullptr);
    ResetControlStore();
}

// The control store's graph data: plot line styles, the strip chart's history
// and trace set-up, the panel position and display requests.
#include <gtest/gtest.h>

#include "rt/controls.h"
#include "rt/rt.h"

namespace {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { ResetControlStore(); }
};

TEST_F(StoreTest, PlotLineStyleBelongsToItsPlotOnly)
{
    const double x[] = {1, 2}, y[] = {3, 4};
    const int stored = PlotXY(pPA, MAIN_VIDEOGRAPH, x, y, 2, 0x008000);
    const int tracked = PlotXY(pPA, MAIN_VIDEOGRAPH, x, y, 2, 0x008000);
    const unsigned before = CtrlRef(pPA, MAIN_VIDEOGRAPH).revision;
    SetPlotLineStyle(pPA, MAIN_VIDEOGRAPH, tracked, VAL_DASH, 1);
    const Control &c = CtrlRef(pPA, MAIN_VIDEOGRAPH);
    EXPECT_GT(c.revision, before);
    ASSERT_EQ(c.plots.size(), 2u);
    EXPECT_EQ(c.plots[0].handle, stored);
    EXPECT_EQ(c.plots[0].lineStyle, VAL_SOLID);
    EXPECT_EQ(c.plots[0].lineWidth, 1);
    EXPECT_EQ(c.plots[1].lineStyle, VAL_DASH);
    // An unknown handle changes nothing.
    const unsigned after = c.revision;
    SetPlotLineStyle(pPA, MAIN_VIDEOGRAPH, tracked + 100, VAL_DOT, 3);
    EXPECT_EQ(CtrlRef(pPA, MAIN_VIDEOGRAPH).revision, after);
}

// A running loop plots a whole screen every cycle: the store keeps one screen,
// not every block ever plotted.
TEST_F(StoreTest, StripChartKeepsOneScreenOfHistory)
{
    SetCtrlAttribute(pPA, MAIN_ROLLGRAPH, ATTR_NUM_TRACES, 6);
    SetCtrlAttribute(pPA, MAIN_ROLLGRAPH, ATTR_POINTS_PER_SCREEN, 101);
    double block[600];
    for (int cycle = 0; cycle < 1000; ++cycle) {
        for (int i = 0; i < 600; ++i)
            block[i] = cycle * 1000 + i;
        PlotStripChart(pPA, MAIN_ROLLGRAPH, block, 600);
    }
    const Control &c = CtrlRef(pPA, MAIN_ROLLGRAPH);
    std::size_t values = 0;
    for (const auto &b : c.stripHistory)
        values += b.size();
    EXPECT_GE(values, 101u * 6u);          // a full screen is still there
    EXPECT_LE(values, 101u * 6u + 600u);   // and little more
    EXPECT_DOUBLE_EQ(c.stripHistory.back().back(), 999 * 1000 + 599);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_ROLLGRAPH, ATTR_NUM_TRACES), 6);
    ClearStripChart(pPA, MAIN_ROLLGRAPH);
    EXPECT_TRUE(CtrlRef(pPA, MAIN_ROLLGRAPH).stripHistory.empty());
}

TEST_F(StoreTest, TraceColoursAndPanelPlacement)
{
    SetTraceColor(pPA, MAIN_ROLLGRAPH, 4, 0xFF0000);
    SetTraceColor(pPA, MAIN_ROLLGRAPH, 0, 0x00FF00);   // no trace 0
    const Control &roll = CtrlRef(pPA, MAIN_ROLLGRAPH);
    ASSERT_EQ(roll.traceColors.size(), 4u);
    EXPECT_EQ(roll.traceColors[3], 0xFF0000);
    EXPECT_EQ(roll.traceColors[0], VAL_BLACK);

    SetPanelPos(pPH, 120, 340);
    DisplayPanel(pPH);
    EXPECT_EQ(GetCtrlAttributeInt(pPH, PANEL_SELF, ATTR_TOP), 120);
    EXPECT_EQ(GetCtrlAttributeInt(pPH, PANEL_SELF, ATTR_LEFT), 340);
    EXPECT_EQ(GetCtrlAttributeInt(pPH, PANEL_SELF, ATTR_VISIBLE), 1);
    HidePanel(pPH);
    EXPECT_EQ(GetCtrlAttributeInt(pPH, PANEL_SELF, ATTR_VISIBLE), 0);
}

} // namespace
