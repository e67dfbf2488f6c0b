// The measurement displays, the roll graph and the two loops against a scripted sensor.
#include "link/session.h"
#include "measure/measure.h"
#include "modelstate.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The roll graph's newest point and its y range after one PlotRAWGraph.
struct RollPoint {
    double upper, lower, setPoint, value, traceB, traceA;
    double yMin, yMax;
};

RollPoint PlotOnce()
{
    PlotRAWGraph();
    const double *p = arrayNORM + ROLL_TRACES * (ROLL_POINTS - 1);
    const AxisRange &y = CtrlRef(pPA, MAIN_ROLLGRAPH).axes[VAL_LEFT_YAXIS];
    return {p[0], p[1], p[2], p[3], p[4], p[5], y.min, y.max};
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetModelState();
        std::memset(arrayNORM, 0, sizeof arrayNORM);
        tol = 0;
        Session().records.hwinfo.PIXELS = 2048;
        Session().records.pixB = 1;
        Session().records.pixE = 2048;
        Session().records.pset.Hardware_Mode = 0;
        Session().records.pset.Analog_Out_Mode = 0;
    }
};

TEST_F(DisplayTest, ZoomWindowFollowsSetPointTolerancesAndValue)
{
    DeviceRecords &records = Session().records;
    SetCtrlVal(pPA, MAIN_TOGGButtonZoom, 1);
    struct Case {
        int tolerance, value;
        double yMin, yMax;
    };
    // Set-point 500: narrow tolerances give +-40 (widened by 60), wide ones 2x (widened by 100).
    const Case cases[] = {{10, 500, 460, 540}, {10, 600, 460, 660}, {10, 430, 370, 540},
                          {50, 500, 400, 600}, {50, 700, 400, 800}, {50, 300, 200, 600}};
    for (const Case &c : cases) {
        records.raw.TEACH_VAL = 500;
        records.pset.Upper_Tolerance = records.pset.Lower_Tolerance = static_cast<uint16_t>(c.tolerance);
        records.raw.M_VALUE = static_cast<uint16_t>(c.value);
        const RollPoint p = PlotOnce();
        EXPECT_EQ(p.yMin, c.yMin) << c.tolerance << " " << c.value;
        EXPECT_EQ(p.yMax, c.yMax) << c.tolerance << " " << c.value;
        EXPECT_EQ(p.upper, 500 + c.tolerance);
        EXPECT_EQ(p.lower, 500 - c.tolerance);
    }
    SetCtrlVal(pPA, MAIN_TOGGButtonZoom, 0);
    EXPECT_EQ(PlotOnce().yMax, 2048);
}

TEST_F(DisplayTest, RollGraphInMillimetresHasWholeMillimetreBounds)
{
    DeviceRecords &records = Session().records;
    SetCtrlVal(pPA, MAIN_TOGGButtonZoom, 1);
    mm_flag = 1;
    records.YSCALE_FAC = 0.00625;
    records.MAXRANGE_MM = 12.8;
    records.raw.TEACH_VAL = 368;
    records.raw.M_VALUE = 370;
    records.pset.Upper_Tolerance = records.pset.Lower_Tolerance = 10;
    const RollPoint p = PlotOnce();
    EXPECT_EQ(p.yMin, 2.0);
    EXPECT_EQ(p.yMax, 3.0);
    EXPECT_DOUBLE_EQ(p.value, 370 * 0.00625);
    EXPECT_EQ(CtrlRef(pPA, MAIN_ROLLGRAPH).axes[VAL_LEFT_YAXIS].label, "Measurement-Value [mm]");
    SetCtrlVal(pPA, MAIN_TOGGButtonZoom, 0);
    EXPECT_EQ(PlotOnce().yMax, 13.0);
}

TEST_F(DisplayTest, RollGraphTracesAndClamps)
{
    DeviceRecords &records = Session().records;
    records.raw.M_VALUE = 800;
    records.raw.MAX_VAL = 900;
    records.raw.MIN_VAL = 2047;   // PIXELS - 1
    records.raw.TEACH_VAL = 0;    // drawn at 1
    records.pset.Analog_Out_Mode = 2;
    RollPoint p = PlotOnce();
    EXPECT_EQ(p.setPoint, 1);
    EXPECT_EQ(p.lower, 1);
    EXPECT_EQ(p.traceA, 800);
    EXPECT_EQ(p.traceB, 1);   // MIN-VAL at the line's end is drawn at 1
    records.pset.Analog_Out_Mode = 3;
    p = PlotOnce();
    EXPECT_EQ(p.traceA, 900);
    EXPECT_EQ(p.traceB, 2047);
    records.pset.Analog_Out_Mode = 5;
    p = PlotOnce();
    EXPECT_EQ(p.traceA, 1);
    EXPECT_EQ(p.traceB, 2047);

    records.raw.TEACH_VAL = 3000;   // beyond the line: drawn at PIXELS, the upper limit cut to PIXELS - 1
    p = PlotOnce();
    EXPECT_EQ(p.setPoint, 2048);
    EXPECT_EQ(p.upper, 2047);

    // Hardware modes 1 and 3 use `tol` (0): the band lies on the set-point.
    records.pset.Hardware_Mode = 3;
    records.pset.Upper_Tolerance = records.pset.Lower_Tolerance = 200;
    records.raw.TEACH_VAL = 1000;
    p = PlotOnce();
    EXPECT_EQ(p.upper, 1000);
    EXPECT_EQ(p.lower, 1000);
    EXPECT_EQ(GetCtrlValDouble(pPA, MAIN_TOL_UP_MM), 0.0);
}

TEST_F(DisplayTest, HistoryShiftsAndTheChartStaysBounded)
{
    Session().records.raw.TEACH_VAL = 500;
    for (int i = 1; i <= 250; ++i) {
        Session().records.raw.M_VALUE = static_cast<uint16_t>(i);
        PlotRAWGraph();
    }
    // The newest point at the end, the one before it next to it, oldest dropped.
    EXPECT_EQ(arrayNORM[ROLL_TRACES * 99 + 3], 250);
    EXPECT_EQ(arrayNORM[ROLL_TRACES * 98 + 3], 249);
    EXPECT_EQ(arrayNORM[3], 151);
    const Control &chart = CtrlRef(pPA, MAIN_ROLLGRAPH);
    std::size_t values = 0;
    for (const auto &block : chart.stripHistory)
        values += block.size();
    EXPECT_LE(values, 2u * ROLL_TRACES * ROLL_POINTS);   // what the screen shows, not every cycle
    const std::vector<double> &shown = chart.stripHistory.back();
    EXPECT_EQ(shown[shown.size() - ROLL_TRACES + 3], 250);
}

// The chart gets one point a cycle: a fresh chart starts from the whole history
// (zeros left of the first value), and a full screen shows the newest 101
// values in the order they came.
TEST_F(DisplayTest, StripChartShowsTheNewestValuesInOrder)
{
    DeviceRecords &records = Session().records;
    records.raw.TEACH_VAL = 500;
    auto shown = [] {
        std::vector<double> values;
        for (const auto &block : CtrlRef(pPA, MAIN_ROLLGRAPH).stripHistory)
            values.insert(values.end(), block.begin(), block.end());
        return values;
    };
    records.raw.M_VALUE = 1;
    PlotRAWGraph();
    std::vector<double> v = shown();
    ASSERT_EQ(v.size(), std::size_t(ROLL_TRACES * ROLL_POINTS));
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(v[v.size() - ROLL_TRACES + 3], 1);

    for (int i = 2; i <= 250; ++i) {
        records.raw.M_VALUE = static_cast<uint16_t>(i);
        PlotRAWGraph();
    }
    v = shown();
    ASSERT_EQ(v.size(), std::size_t(ROLL_TRACES * ROLL_POINTS_PER_SCREEN));
    for (int p = 0; p < ROLL_POINTS_PER_SCREEN; ++p)
        EXPECT_EQ(v[static_cast<std::size_t>(p * ROLL_TRACES + 3)], 150 + p) << p;
}

TEST_F(DisplayTest, ToleranceColourAndScanRate)
{
    DeviceRecords &records = Session().records;
    records.raw.TEACH_VAL = 1000;
    records.pset.Upper_Tolerance = 20;
    records.pset.Lower_Tolerance = 20;
    records.raw.EDGES = 2;   // a reading with a value
    const int darkGreen = MakeColor(0, 128, 0);
    for (auto [value, colour] : {std::pair{1020, darkGreen}, {1021, int(VAL_RED)}, {980, darkGreen}, {979, int(VAL_RED)}}) {
        records.raw.M_VALUE = static_cast<uint16_t>(value);
        PlotVIDEOBarGraph();
        EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_PIXVAL, ATTR_TEXT_COLOR), colour) << value;
        EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_MVAL_MM, ATTR_TEXT_COLOR), colour) << value;
    }
    struct Rate {
        uint32_t cycle;
        double shown;
        int decimals;
    };
    for (const Rate &r : {Rate{100000, 10.0, 1}, Rate{99999, 10.0, 0}, Rate{300, 3333.0, 0}, Rate{0, 0.0, 1}}) {
        records.raw.CYCLE_TIME = r.cycle;
        PlotVIDEOBarGraph();
        EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_SCANRATE), r.shown) << r.cycle;
        EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_SCANRATE, ATTR_PRECISION), r.decimals) << r.cycle;
    }
}

// The rectangles of the sensor bar graph as (x1, x2, y1, colour).
std::vector<std::vector<double>> Rectangles()
{
    std::vector<std::vector<double>> v;
    for (const GraphPlot &p : CtrlRef(pPA, MAIN_BARGRAPH).plots)
        v.push_back({p.x[0], p.x[1], p.y[0], double(p.color)});
    return v;
}

TEST_F(DisplayTest, SensorBarGraph)
{
    DeviceRecords &records = Session().records;
    const double red = VAL_RED, green = MakeColor(0, 255, 0);
    records.raw.TEACH_VAL = 1000;
    records.pset.Upper_Tolerance = 40;
    records.pset.Lower_Tolerance = 20;
    records.raw.E_LEFT = 900;
    records.raw.E_RIGHT = 1100;
    records.raw.LEVEL_LEFT = 100;
    records.raw.LEVEL_RIGHT = 900;

    records.pset.Eval_Mode = 0;
    records.raw.EDGES = 0;   // no lit parts, the tolerance window alone
    PlotVIDEOBarGraph();
    EXPECT_EQ(Rectangles(), (std::vector<std::vector<double>>{{980, 1040, 0.0, green}}));
    EXPECT_EQ(CtrlRef(pPA, MAIN_BARGRAPH).cursors[0].x, 900);

    records.raw.EDGES = 2;   // left level darker than right: lit from the left edge to the end
    PlotVIDEOBarGraph();
    EXPECT_EQ(Rectangles()[0], (std::vector<double>{900, 2048, 0.5, red}));

    // Object mode: two lit parts and two windows around the expected edges.
    records.pset.Eval_Mode = 2;
    PlotVIDEOBarGraph();
    EXPECT_EQ(Rectangles(), (std::vector<std::vector<double>>{{1, 900, 0.5, red},
                                                               {1100, 2048, 0.5, red},
                                                               {1000 - 500 - 20, 1000 - 500 + 10, 0.0, green},
                                                               {1000 + 500 - 10, 1000 + 500 + 20, 0.0, green}}));
    records.raw.EDGES = 0;
    records.raw.E_LEFT = 0;   // measuring point 1, and no window without edges
    PlotVIDEOBarGraph();
    EXPECT_TRUE(Rectangles().empty());
    EXPECT_EQ(CtrlRef(pPA, MAIN_BARGRAPH).cursors[0].x, 1);

    // A measuring point outside the evaluation window is drawn at its nearer end.
    records.pset.Eval_Mode = 1;
    records.pixB = 100;
    records.pixE = 1000;
    records.raw.E_RIGHT = 1500;
    PlotVIDEOBarGraph();
    EXPECT_EQ(CtrlRef(pPA, MAIN_BARGRAPH).cursors[0].x, 1000);
}

TEST_F(DisplayTest, DecorationDoubleClickTogglesTheMaxMinGroup)
{
    InstallMeasureCallbacks();
    deco_flag = 1;
    CallCtrlCallback(pPA, MAIN_DECOmaxmin1, EVENT_LEFT_DOUBLE_CLICK);
    EXPECT_EQ(deco_flag, 0);
    EXPECT_FALSE(Visible(pPA, MAIN_MAXMIN_MAX));
    EXPECT_FALSE(Visible(pPA, MAIN_ButtonReset));
    EXPECT_TRUE(Visible(pPA, MAIN_DECOmaxmin1));
    CallCtrlCallback(pPA, MAIN_DECOmaxmin1, EVENT_COMMIT);   // other events do nothing
    EXPECT_EQ(deco_flag, 0);
    CallCtrlCallback(pPA, MAIN_DECOmaxmin1, EVENT_LEFT_DOUBLE_CLICK);
    EXPECT_EQ(deco_flag, 1);
    EXPECT_TRUE(Visible(pPA, MAIN_MAXMIN_MAX));
}

// ---------------------------------------------------------------- the loops

std::vector<uint8_t> RawPayload(uint16_t value)
{
    RAW r;
    r.M_VALUE = value;
    r.E_LEFT = 100;
    r.E_RIGHT = static_cast<uint16_t>(100 + value);
    r.EDGES = 2;
    r.TEACH_VAL = 500;
    r.CYCLE_TIME = 1000;
    r.VTHD_LEVEL = 333;
    std::vector<uint8_t> v(RAW_SIZE);
    EncodeRAW(r, v.data());
    return v;
}

class LoopTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ResetModelGlobals();
        InstallMeasureCallbacks();
        Session().records.hwinfo.PIXELS = 2048;
        Session().loopFlags.reset_flag = Session().loopFlags.cal_start_flag = Session().loopFlags.cal_save_flag = Session().loopFlags.cal_exit_flag = 0;
        for (int i = 0; i < 256; ++i)
            PutU16(profile.data() + 2 * i, static_cast<uint16_t>(i < 128 ? 100 : 900));
    }
    void TearDown() override
    {
        SetLoopCycleHook(nullptr);
        SetReadingConsumer(nullptr);
        LinkTest::TearDown();
    }
    // Answers every order; `onRequest` runs first, inside the panel's wait, as a
    // button pressed meanwhile would.
    void Serve(std::function<void(const fake::Request &)> onRequest = {})
    {
        sensor->setHandler([this, onRequest](const fake::Request &r) {
            if (onRequest)
                onRequest(r);
            if (r.order == 8)
                return fake::Reply{fake::Frame(8, 0, RawPayload(static_cast<uint16_t>(++measurements))), 0, {}, 0, false};
            if (r.order == 9)
                return fake::Reply{fake::Frame(9, r.param, profile), 0, {}, 0, false};
            return fake::Reply{fake::Frame(r.order, r.param, {}), 0, {}, 0, false};
        });
    }
    std::vector<int> Orders() const
    {
        std::vector<int> v;
        for (const auto &r : sensor->requests)
            v.push_back(r.order);
        return v;
    }
    static void StopAfter(int cycles)
    {
        static int left;
        left = cycles;
        SetLoopCycleHook([] {
            if (--left <= 0)
                Session().loopFlags.stop_flag = StopFlag::Stopped;
        });
    }
    int measurements = 0;
    std::vector<uint8_t> profile = std::vector<uint8_t>(512);
};

TEST_P(LoopTest, CycleShowsTheReplyThenServesDeferredRequestsInOrder)
{
    LoopFlags &loopFlags = Session().loopFlags;
    double shownAtSend = -1;
    bool startDimmedDuringRun = false;
    Serve([&](const fake::Request &r) {
        startDimmedDuringRun = Dimmed(pRec, REC_CBTNStartRecord);
        if (r.order == 8 && measurements == 0) {
            // Pressed during the first wait: Reset first, then Send; Send still goes first.
            CallCtrlCallback(pPA, MAIN_ButtonReset, EVENT_COMMIT);
            loopFlags.send_flag = 1;
        }
        if (r.order == 1)
            shownAtSend = GetCtrlValDouble(pPA, MAIN_PIXVAL);
    });
    StopAfter(2);
    CallCtrlCallback(pPA, MAIN_BTNRun, EVENT_LEFT_CLICK);
    CallCtrlCallback(pPA, MAIN_BTNRun, EVENT_COMMIT);
    EXPECT_EQ(Orders(), (std::vector<int>{8, 1, 11, 8}));
    EXPECT_EQ(shownAtSend, 1);   // the displays of the cycle came before its deferred requests
    EXPECT_EQ(loopFlags.send_flag, 0);
    EXPECT_EQ(loopFlags.reset_flag, 0);
    EXPECT_EQ(loopFlags.stop_flag, StopFlag::Stopped);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Data-Transfer Stopped!");
    EXPECT_TRUE(Visible(pPA, MAIN_ROLLGRAPH));
    EXPECT_FALSE(Visible(pPA, MAIN_VIDEOGRAPH));
    EXPECT_FALSE(Dimmed(pPA, MAIN_BTNRun));
    EXPECT_FALSE(Dimmed(pRec, REC_CBTNStartRecord));
    EXPECT_TRUE(startDimmedDuringRun);
    EXPECT_EQ(Session().records.target, RAM);
    EXPECT_EQ(arrayNORM[ROLL_TRACES * 99 + 3], 2);
}

TEST_P(LoopTest, AConsumerGetsEachReadingAndTheCyclesFillNoStore)
{
    static std::vector<uint16_t> taken;
    Serve();
    // The store changes of a run of n cycles: the loop's start and end, and with
    // the window's consumer each cycle's displays.
    auto storeChanges = [](int cycles) {
        taken.clear();
        StopAfter(cycles);
        const unsigned before = StoreRevision();
        PushRUN();
        return StoreRevision() - before;
    };
    SetReadingConsumer([](const RAW &reading) { taken.push_back(reading.M_VALUE); });
    const unsigned two = storeChanges(2);
    EXPECT_EQ(taken, (std::vector<uint16_t>{1, 2}));
    const unsigned five = storeChanges(5);
    EXPECT_EQ(taken, (std::vector<uint16_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(five, two);
    EXPECT_EQ(GetCtrlValDouble(pPA, MAIN_PIXVAL), 0.0);   // no display shows a reading

    SetReadingConsumer(nullptr);
    const unsigned windowFive = storeChanges(5);
    const unsigned windowTwo = storeChanges(2);
    EXPECT_GT(windowFive, windowTwo);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(GetCtrlValDouble(pPA, MAIN_PIXVAL), 14.0);
}

TEST_P(LoopTest, StopDuringTheWaitFinishesTheCycleAndLeaveCalibrationEndsTheLoop)
{
    LoopFlags &loopFlags = Session().loopFlags;
    // Stop pressed while the reply is awaited: the cycle completes, its deferred request included.
    Serve([&](const fake::Request &r) {
        if (r.order == 8) {
            CallCtrlCallback(pPA, MAIN_BTNStop, EVENT_LEFT_CLICK);
            loopFlags.teach_flag = 1;
        }
    });
    CallCtrlCallback(pPA, MAIN_BTNRun, EVENT_COMMIT);
    EXPECT_EQ(Orders(), (std::vector<int>{8, 6}));
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Data-Transfer Stopped!");

    // A leave-calibration request: calibration mode left, then the loop ends after that cycle.
    sensor->requests.clear();
    Serve([&](const fake::Request &r) {
        if (r.order == 8 && measurements == 2)   // the second cycle of this run
            loopFlags.cal_exit_flag = 1;
    });
    CallCtrlCallback(pPA, MAIN_BTNRun, EVENT_COMMIT);
    ASSERT_EQ(Orders(), (std::vector<int>{8, 8, 12}));
    EXPECT_EQ(sensor->requests[2].param, 0);
    EXPECT_EQ(loopFlags.stop_flag, StopFlag::Stopped);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Data-Transfer Stopped!");
}

TEST_P(LoopTest, FailureEndsTheLoopRedAndTheNextRunServesWhatWasLeft)
{
    LoopFlags &loopFlags = Session().loopFlags;
    ReplyAlways(Bytes({}));
    CallCtrlCallback(pPA, MAIN_BTNRun, EVENT_COMMIT);
    const bool tcp = GetParam() == TestLink::Tcp;
    EXPECT_EQ(loopFlags.stop_flag, StopFlag::Failed);
    EXPECT_EQ(GetActiveTabPage(pPA, MAIN_TAB), TAB_CONN);
    // The loop's own words for the link's kind (a TCP link never says RS232),
    // then the cause.
    const std::string status = GetCtrlValString(pPA, MAIN_STATUS);
    EXPECT_EQ(status.rfind(tcp ? "Timeout TCP-Server! - " : "Timeout RS232 Line! - ", 0), 0u) << status;
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_STATUS, ATTR_TEXT_COLOR), VAL_RED);
    EXPECT_EQ(GetCtrlAttributeInt(pConn, CONN_STATUS, ATTR_TEXT_COLOR), VAL_RED);
    EXPECT_NE(GetCtrlValString(pConn, CONN_STATUS).find(tcp ? "Timeout TCP-Server! - " : "Timeout RS232-Line! - "),
              std::string::npos);

    // Reset pressed after the failure only raises its flag; the next run serves it first.
    sensor->requests.clear();
    CallCtrlCallback(pPA, MAIN_ButtonReset, EVENT_COMMIT);
    EXPECT_TRUE(sensor->requests.empty());
    EXPECT_EQ(loopFlags.reset_flag, 1);
    Serve();
    StopAfter(1);
    CallCtrlCallback(pPA, MAIN_BTNRun, EVENT_LEFT_CLICK);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_STATUS, ATTR_TEXT_COLOR), VAL_BLACK);
    CallCtrlCallback(pPA, MAIN_BTNRun, EVENT_COMMIT);
    EXPECT_EQ(Orders(), (std::vector<int>{8, 11}));
    EXPECT_EQ(loopFlags.stop_flag, StopFlag::Stopped);
}

TEST_P(LoopTest, VideoLoopDrawsTheProfileAndBinarisesWithThePreviousMode)
{
    DeviceRecords &records = Session().records;
    Serve();
    SetCtrlVal(pPara2, PARA2_DROPvthdmode, FIX_VTHD);
    std::fill(records.thdArray, records.thdArray + VIDEO_POINTS, 900);   // a sample on the line counts as below it
    std::fill(records.thdArrayEE, records.thdArrayEE + VIDEO_POINTS, 50);
    SetCtrlVal(pPA, MAIN_TOGGButtonRaw, 1);
    // The mode changes to a correction mode after the first cycle: the second
    // cycle still binarises against the fixed line, the curve drawn follows the new mode.
    static int cycle;
    cycle = 0;
    SetLoopCycleHook([] {
        if (++cycle == 1)
            SetCtrlVal(pPara2, PARA2_DROPvthdmode, TC_LEFT);
        else
            Session().loopFlags.stop_flag = StopFlag::Stopped;
    });
    CallCtrlCallback(pPA, MAIN_BTNVideo, EVENT_LEFT_CLICK);
    CallCtrlCallback(pPA, MAIN_BTNVideo, EVENT_COMMIT);
    EXPECT_EQ(Orders(), (std::vector<int>{8, 9, 8, 9}));
    EXPECT_EQ(records.adbuf[0], 0);
    EXPECT_EQ(records.adbuf[200], 0);   // 900 is not above the fixed line of 900
    const auto &plots = CtrlRef(pPA, MAIN_VIDEOGRAPH).plots;
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[1].y[0], 333);   // correction mode: flat at VTHD-LEVEL
    EXPECT_EQ(records.thdArray[255], 333);
    EXPECT_TRUE(Visible(pPA, MAIN_VIDEOGRAPH));
    EXPECT_FALSE(Visible(pPA, MAIN_ROLLGRAPH));
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Data-Transfer Stopped!");

    // Raw video off and the threshold below the profile's high part: no change to the profile.
    SetCtrlVal(pPA, MAIN_TOGGButtonRaw, 0);
    cycle = 1;
    sensor->requests.clear();
    CallCtrlCallback(pPA, MAIN_BTNVideo, EVENT_COMMIT);
    EXPECT_EQ(records.adbuf[200], 900);
    // Binarised against the fixed line when the switch is on in the first cycle, whatever the mode.
    SetCtrlVal(pPA, MAIN_TOGGButtonRaw, 1);
    std::fill(records.thdArray, records.thdArray + VIDEO_POINTS, 500);
    cycle = 1;
    CallCtrlCallback(pPA, MAIN_BTNVideo, EVENT_COMMIT);
    EXPECT_EQ(records.adbuf[200], records.ADCMAX - 1);
    EXPECT_EQ(records.adbuf[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Links, LoopTest, ::testing::Values(TestLink::Tcp, TestLink::Serial), LinkName);

} // namespace
