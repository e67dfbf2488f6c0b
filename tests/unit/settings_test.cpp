// The settings pages: the repair rules, record to panel and back, the dependent
// displays, the threshold curves, the input limits and the callbacks that talk
// to the sensor (teach, threshold store).
#include "link/session.h"
#include "modelstate.h"
#include "scriptedpopups.h"

#include <cstring>

namespace {

// Each test starts from the start-up model state with the settings callbacks installed, so
// controls, records and flags left by an earlier test cannot leak in.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetModelState();
        InstallSettingsCallbacks();
    }
};

// Converts pixels to millimetres with the session's current slope, using the same formula as
// PixelsToMillimetres. With a slope of 4 * 16384, 100 pixels give 100 * 65536 / 16384000 = 0.4 mm.
double Mm(unsigned pixels) { return pixels * Session().records.cal.UMSLOPE_x16384 / 16384000.0; }

// Returns plot i of the main video graph. at() throws when the graph holds fewer plots, which is
// why callers assert the plot count first.
const GraphPlot &VideoPlot(std::size_t i) { return CtrlRef(pPA, MAIN_VIDEOGRAPH).plots.at(i); }

} // namespace

TEST_F(SettingsTest, SanitisingRules)
{
    // Each row gives one field an input and the value SanitisePset must leave, with PIXELS at
    // 2048. Some fields are clamped to a limit: Upper_Tolerance, Eval_End above PIXELS, Average,
    // Trigger_Pixel, both video thresholds, Eval_Mode and Hardware_Mode. Others fall back to a
    // fixed value: Power to 500, Eval_Begin to 1, Filter_Type to 2, Eval_End 0 to 256, and several
    // mode fields to 0.
    struct Case {
        const char *field;
        uint16_t PSET::*member;
        uint16_t given, expected;
    } cases[] = {
        // Each ranged field at its limit and just past it (PIXELS 2048).
        {"Power", &PSET::Power, 1000, 1000},
        {"Power", &PSET::Power, 1001, 500},
        {"Analog-Out-Mode", &PSET::Analog_Out_Mode, 7, 7},
        {"Analog-Out-Mode", &PSET::Analog_Out_Mode, 8, 0},
        {"Polarity", &PSET::Polarity, 1, 1},
        {"Polarity", &PSET::Polarity, 2, 1},
        {"Eval-Mode", &PSET::Eval_Mode, 3, 3},
        {"Eval-Mode", &PSET::Eval_Mode, 4, 4},
        {"Eval-Mode", &PSET::Eval_Mode, 9, 4},
        {"Upper-Tolerance", &PSET::Upper_Tolerance, 2048, 2048},
        {"Upper-Tolerance", &PSET::Upper_Tolerance, 2049, 2048},
        {"Upper-Tolerance", &PSET::Upper_Tolerance, 3000, 2048},
        {"Upper-Tolerance", &PSET::Upper_Tolerance, 1, 1},
        {"Upper-Tolerance", &PSET::Upper_Tolerance, 0, 1},
        {"Lower-Tolerance", &PSET::Lower_Tolerance, 1, 1},
        {"Lower-Tolerance", &PSET::Lower_Tolerance, 0, 1},
        {"Lower-Tolerance", &PSET::Lower_Tolerance, 3000, 3000},
        {"Eval-Begin", &PSET::Eval_Begin, 2048, 2048},
        {"Eval-Begin", &PSET::Eval_Begin, 2049, 1},
        {"Eval-End", &PSET::Eval_End, 2048, 2048},
        {"Eval-End", &PSET::Eval_End, 2049, 2048},
        {"Eval-End", &PSET::Eval_End, 5000, 2048},
        {"Eval-End", &PSET::Eval_End, 1, 1},
        {"Eval-End", &PSET::Eval_End, 0, 256},
        {"Ext.IN0-Trigg-Mode", &PSET::ExtIN0_Trigg_Mode, 5, 5},
        {"Ext.IN0-Trigg-Mode", &PSET::ExtIN0_Trigg_Mode, 6, 0},
        {"Ext.IN1-Trigg-Mode", &PSET::ExtIN1_Trigg_Mode, 5, 5},
        {"Ext.IN1-Trigg-Mode", &PSET::ExtIN1_Trigg_Mode, 6, 0},
        {"Hardware-Mode", &PSET::Hardware_Mode, 3, 3},
        {"Hardware-Mode", &PSET::Hardware_Mode, 4, 3},
        {"Hardware-Mode", &PSET::Hardware_Mode, 7, 3},
        {"Average", &PSET::Average, 1024, 1024},
        {"Average", &PSET::Average, 1025, 1024},
        {"Average", &PSET::Average, 2048, 1024},
        {"Power-Mode", &PSET::Power_Mode, 1, 1},
        {"Power-Mode", &PSET::Power_Mode, 2, 1},
        {"RS-232-Mode", &PSET::RS232_Mode, 4, 4},
        {"RS-232-Mode", &PSET::RS232_Mode, 5, 0},
        {"RS-232-Baudrate", &PSET::RS232_Baudrate, 4, 4},
        {"RS-232-Baudrate", &PSET::RS232_Baudrate, 5, 4},
        {"RS-232-Baudrate", &PSET::RS232_Baudrate, 9, 4},
        {"Filter-Type", &PSET::Filter_Type, 64, 64},
        {"Filter-Type", &PSET::Filter_Type, 65, 2},
        {"Filter-Type", &PSET::Filter_Type, 100, 2},
        {"Video-Thd-Fix", &PSET::Video_Thd_Fix, 10, 10},
        {"Video-Thd-Fix", &PSET::Video_Thd_Fix, 9, 10},
        {"Video-Thd-Fix", &PSET::Video_Thd_Fix, 5, 10},
        {"Video-Thd-Fix", &PSET::Video_Thd_Fix, 950, 950},
        {"Video-Thd-Fix", &PSET::Video_Thd_Fix, 951, 950},
        {"Video-Thd-Auto", &PSET::Video_Thd_Auto, 10, 10},
        {"Video-Thd-Auto", &PSET::Video_Thd_Auto, 9, 10},
        {"Video-Thd-Auto", &PSET::Video_Thd_Auto, 0, 10},
        {"Video-Thd-Auto", &PSET::Video_Thd_Auto, 950, 950},
        {"Video-Thd-Auto", &PSET::Video_Thd_Auto, 951, 950},
        {"Video-Thd-Auto", &PSET::Video_Thd_Auto, 60000, 950},
        {"Video-Thd-Mode", &PSET::Video_Thd_Mode, 4, 4},
        {"Video-Thd-Mode", &PSET::Video_Thd_Mode, 5, 0},
        {"Int.Trigger-Mode", &PSET::IntTrigger_Mode, 3, 3},
        {"Int.Trigger-Mode", &PSET::IntTrigger_Mode, 4, 0},
        {"Trigger-Pixel", &PSET::Trigger_Pixel, 2048, 2048},
        {"Trigger-Pixel", &PSET::Trigger_Pixel, 2049, 2048},
        {"Trigger-Pixel", &PSET::Trigger_Pixel, 3000, 2048},
        {"Digital-Out-Mode", &PSET::Digital_Out_Mode, 4, 4},
        {"Digital-Out-Mode", &PSET::Digital_Out_Mode, 5, 0},
        // Fields without a rule keep any value.
        {"Teach-Value", &PSET::Teach_Value, 65535, 65535},
        {"CCD-Operation-Mode", &PSET::CCD_Operation_Mode, 9, 9},
        {"Para25", &PSET::Para25, 0xBEEF, 0xBEEF},
    };
    // Each case starts from a default PSET, so only the field under test is out of range, and a
    // rule for another field cannot change the result.
    for (const Case &c : cases) {
        PSET p;
        p.*c.member = c.given;
        SanitisePset(p, 2048);
        EXPECT_EQ(p.*c.member, c.expected) << c.field << " " << c.given;
    }
    // Upper-Tolerance is cut to PIXELS first, then 0 becomes 1; fields compare unsigned.
    PSET p;
    // As a signed 16-bit value, 0x8000 would be negative and would pass an upper-limit check. Read
    // unsigned, it is above 2048 and falls back to 1.
    p.Eval_Begin = 0x8000;   // 32768 unsigned, above any PIXELS
    SanitisePset(p, 2048);
    EXPECT_EQ(p.Eval_Begin, 1);
}

TEST_F(SettingsTest, ReceivedRecordIsRepairedShownAndCollectedBack)
{
    DeviceRecords &records = Session().records;
    // PIXELS 6144 is the limit SetPanelValues repairs against. Eval_Begin 7000 exceeds it and
    // becomes 1, Eval_End 0 becomes 256, Video_Thd_Fix 5 becomes 10 and Filter_Type 100 becomes 2.
    records.hwinfo.PIXELS = 6144;
    records.pset.Eval_Mode = 9;
    records.pset.Filter_Type = 100;
    records.pset.Video_Thd_Fix = 5;
    records.pset.Eval_End = 0;
    records.pset.Eval_Begin = 7000;
    records.pset.Para25 = 0x1234;
    SetPanelValues();
    // SetPanelValues repairs records.pset in place before showing it, so the session record itself
    // now holds 4.
    EXPECT_EQ(records.pset.Eval_Mode, 4);
    EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_DROPevalmode), 4);
    // The main panel's text copy of the evaluation mode is the drop-down's label at the same
    // index.
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_EVALMODE_TEXT), GetLabelFromIndex(pPara1, PARA1_DROPevalmode, 4));
    EXPECT_FALSE(GetCtrlValString(pPA, MAIN_EVALMODE_TEXT).empty());
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_DROP_FilterType), 2);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEVideoThreshold), 10);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_NEDITEdgeRight), 256);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_NEDITEdgeLeft), 1);

    // Every bound control goes back into its field.
    const PSET shown = records.pset;
    // Clearing the record before GetPanelValues means any field that matches afterwards was read
    // back from a control. Comparing encoded bytes checks every field at once without touching
    // struct padding.
    records.pset = PSET();
    records.pset.Para25 = 0x1234;   // no control: keeps its value
    GetPanelValues();
    uint8_t a[PSET_SIZE], b[PSET_SIZE];
    EncodePSET(shown, a);
    EncodePSET(records.pset, b);
    EXPECT_EQ(std::memcmp(a, b, PSET_SIZE), 0);

    // Every field reaches its own control: distinct legal values survive the round trip.
    PSET distinct;
    distinct.Power = 900;
    distinct.Polarity = 0;
    distinct.Eval_Mode = 2;
    distinct.Eval_Begin = 11;
    distinct.Eval_End = 1900;
    distinct.Teach_Value = 1000;
    distinct.Upper_Tolerance = 33;
    distinct.Lower_Tolerance = 44;
    distinct.Average = 64;
    distinct.ExtIN0_Trigg_Mode = 4;
    distinct.Analog_Out_Mode = 5;
    distinct.CCD_Operation_Mode = 1;
    distinct.Hardware_Mode = 2;
    distinct.Video_Thd_Mode = 3;
    distinct.Video_Thd_Fix = 45;
    distinct.Video_Thd_Auto = 75;
    distinct.RS232_Mode = 3;
    distinct.RS232_Baudrate = 2;
    distinct.Filter_Type = 16;
    distinct.Analog_Zoom_Mode = 3;
    distinct.IntTrigger_Mode = 1;
    distinct.Trigger_Pixel = 120;
    distinct.Digital_Out_Mode = 3;
    distinct.ExtIN1_Trigg_Mode = 5;
    distinct.Para26 = 0x4321;
    records.pset = distinct;
    SetPanelValues();
    records.pset = PSET();
    // Fields without a control (and Video-Thd-Auto outside AUTO_TRACK) are not collected.
    records.pset.Video_Thd_Auto = distinct.Video_Thd_Auto;
    records.pset.Para25 = distinct.Para25;
    records.pset.Para26 = distinct.Para26;
    GetPanelValues();
    EncodePSET(distinct, a);
    EncodePSET(records.pset, b);
    EXPECT_EQ(std::memcmp(a, b, PSET_SIZE), 0);
}

TEST_F(SettingsTest, ShowsTheRecordsItIsGivenAsTheyAre)
{
    DeviceRecords &records = Session().records;
    // ShowParameters shows the records passed in rather than the session's. p and c are copies, so
    // the session record must stay byte for byte as it was.
    PSET p = records.pset;
    p.Power = 321;
    p.Eval_Mode = 2;
    p.Upper_Tolerance = 40;
    CAL c = records.cal;
    c.UM_OFFSET = -17;
    const PSET session = records.pset;
    ShowParameters(p, c);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 321);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_EVALMODE_TEXT), GetLabelFromIndex(pPara1, PARA1_DROPevalmode, 2));
    // The millimetre display uses the slope of the CAL passed in. Mm uses the session slope, which
    // c shares because it was copied from the session.
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_TOL_UP_MM), Mm(40));
    EXPECT_EQ(GetCtrlValInt(pCal1, CAL1_NUMoffset), -17);
    EXPECT_EQ(std::memcmp(&session, &records.pset, sizeof session), 0);
    PSET back = session;
    // CollectPanelValues reads the controls into the PSET it is given, so the shown Power 321
    // replaces the session copy's value.
    CollectPanelValues(back);
    EXPECT_EQ(back.Power, 321);
}

TEST_F(SettingsTest, ThresholdSliderFollowsTheMode)
{
    DeviceRecords &records = Session().records;
    records.ADCMAX = 1024;
    // In AUTO_TRACK the slider shows Video_Thd_Auto, and plot 1 shows thdArrayEE, the stored
    // curve. Here point i of that curve holds i.
    records.pset.Video_Thd_Mode = AUTO_TRACK;
    records.pset.Video_Thd_Fix = 40;
    records.pset.Video_Thd_Auto = 70;
    for (int i = 0; i < VIDEO_POINTS; ++i)
        records.thdArrayEE[i] = static_cast<uint16_t>(i);
    SetPanelValues();
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEVideoThreshold), 70);
    // Of the threshold modes these tests use, only AUTO_TRACK leaves the store button usable.
    EXPECT_FALSE(Dimmed(pPara2, PARA2_CBTNSaveThreshold));
    ASSERT_EQ(CtrlRef(pPA, MAIN_VIDEOGRAPH).plots.size(), 2u);
    EXPECT_DOUBLE_EQ(VideoPlot(1).y[255], 255.0);

    // The slider goes to Video-Thd-Auto in AUTO_TRACK, Fix stays; the PC curve always uses Fix.
    SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, 55);
    GetPanelValues();
    EXPECT_EQ(records.pset.Video_Thd_Auto, 55);
    EXPECT_EQ(records.pset.Video_Thd_Fix, 40);
    // thdArray is still built from Fix: 1024 * 40 / 100 = 409.
    EXPECT_EQ(records.thdArray[100], 1024 * 40 / 100);

    records.pset.Video_Thd_Mode = TC_RIGHT;
    records.raw.LEVEL_RIGHT = 800;
    records.pset.Video_Thd_Fix = 50;
    SetPanelValues();
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEVideoThreshold), 50);
    EXPECT_TRUE(Dimmed(pPara2, PARA2_CBTNSaveThreshold));
    // In TC_RIGHT the curve scales the right level, 800 * 50 / 100 = 400, and plot 1 now draws
    // thdArray instead of the stored curve.
    EXPECT_EQ(records.thdArray[0], 400);
    EXPECT_DOUBLE_EQ(VideoPlot(1).y[7], 400.0);
    SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, 30);
    GetPanelValues();
    // Outside AUTO_TRACK the slider is collected into Video_Thd_Fix, and Auto keeps the 55 from
    // before.
    EXPECT_EQ(records.pset.Video_Thd_Fix, 30);
    EXPECT_EQ(records.pset.Video_Thd_Auto, 55);
}

TEST_F(SettingsTest, DependentDisplaysOfARecord)
{
    DeviceRecords &records = Session().records;
    records.hwinfo.PIXELS = 2048;
    records.cal.UMSLOPE_x16384 = 2 * 16384;   // 2 µm per pixel
    records.cal.UM_OFFSET = -120;
    records.cal.SER_NO = 99;
    records.pset.Upper_Tolerance = 100;
    records.pset.Lower_Tolerance = 50;
    records.pset.Teach_Value = 1000;
    records.pset.Eval_Begin = 10;
    records.pset.Eval_End = 2000;

    // Each row sets one combination of hardware, analog-out, threshold and RS-232 modes. It then
    // gives the expected state of the tolerance inputs, the max/min display and reset button, each
    // level control and the record interval input.
    struct Case {
        uint16_t hardwareMode, analogOut, thdMode, rs232Mode;
        int32_t decoBefore;
        bool tolDimmed, maxMinShown, leftUsable, rightUsable, intervalDimmed;
    } cases[] = {
        {0, 0, 0, 0, 0, false, false, false, false, false},
        {1, 3, 2, 1, 0, true, true, true, false, true},
        {2, 0, 3, 0, 1, false, true, false, true, false},
        {3, 0, 4, 4, 0, true, false, true, true, true},
    };
    for (const Case &c : cases) {
        records.pset.Hardware_Mode = c.hardwareMode;
        records.pset.Analog_Out_Mode = c.analogOut;
        records.pset.Video_Thd_Mode = c.thdMode;
        records.pset.RS232_Mode = c.rs232Mode;
        // deco_flag is set beforehand so that the check below shows SetPanelValues leaving it at 1
        // exactly when the max/min display is shown.
        deco_flag = c.decoBefore;
        SetPanelValues();
        const std::string at = "hardware mode " + std::to_string(c.hardwareMode);
        EXPECT_EQ(Dimmed(pPara1, PARA1_NEDITToleranceUP), c.tolDimmed) << at;
        EXPECT_EQ(Dimmed(pPara1, PARA1_NEDITToleranceLO), c.tolDimmed) << at;
        EXPECT_EQ(Visible(pPA, MAIN_MAXMIN_ACT), c.maxMinShown) << at;
        EXPECT_EQ(Visible(pPA, MAIN_ButtonReset), c.maxMinShown) << at;
        EXPECT_EQ(deco_flag, c.maxMinShown ? 1 : 0) << at;
        EXPECT_EQ(!Dimmed(pPA, MAIN_LEVEL_LEFT), c.leftUsable) << at;
        EXPECT_EQ(!Dimmed(pPA, MAIN_LEVEL_RIGHT), c.rightUsable) << at;
        EXPECT_EQ(Dimmed(pRec, REC_NUMinctime), c.intervalDimmed) << at;
    }

    // With a slope of 2 µm per pixel, Upper_Tolerance 100 is 0.2 mm, Lower_Tolerance 50 is 0.1 mm
    // and Teach_Value 1000 is 2.0 mm. The slope displays show 32768 / 16384 = 2.0.
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_TOL_UP_MM), 0.2);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_TOL_LO_MM), 0.1);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPara1, PARA1_TOL_UP_MM), 0.2);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPara1, PARA1_TOL_LO_MM), 0.1);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPara1, PARA1_TEACH_MM), 2.0);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), 2.0);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal2, CAL2_SLOPE), 2.0);
    EXPECT_EQ(GetCtrlValInt(pCal1, CAL1_NUMoffset), -120);
    EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_SERNO), 99);

    const Control &bar = CtrlRef(pPA, MAIN_BARGRAPH);
    ASSERT_GE(bar.cursors.size(), 3u);
    // Cursor 1 marks Eval_Begin and cursor 2 marks Eval_End on the bar graph, whose x axis runs to
    // PIXELS. The last plot is a grey rectangle reaching the line's end at 2048.
    EXPECT_DOUBLE_EQ(bar.cursors[1].x, 10.0);
    EXPECT_DOUBLE_EQ(bar.cursors[2].x, 2000.0);
    EXPECT_DOUBLE_EQ(bar.cursors[2].y, 0.75);
    EXPECT_DOUBLE_EQ(bar.axes[VAL_XAXIS].max, 2048.0);
    ASSERT_FALSE(bar.plots.empty());
    EXPECT_TRUE(bar.plots.back().rectangle);
    EXPECT_DOUBLE_EQ(bar.plots.back().x[1], 2048.0);
    EXPECT_EQ(bar.plots.back().color, MakeColor(160, 160, 160));
}

TEST_F(SettingsTest, ThresholdCurves)
{
    DeviceRecords &records = Session().records;
    records.ADCMAX = 1024;
    records.raw.LEVEL_LEFT = 1000;
    records.raw.LEVEL_RIGHT = 801;
    // The expected values use integer arithmetic. FIX_VTHD gives 1024 * 40 / 100 = 409, TC_LEFT
    // 1000 * 40 / 100 = 400 and TC_RIGHT 801 * 40 / 100 = 320. TC_LEFT_RIGHT takes (1000 + 801) /
    // 2 = 900, then 900 * 40 / 100 = 360. FIX_VTHD at 950 gives 9728, above ADCMAX.
    struct Case {
        int mode;
        uint16_t p;
        uint16_t expected;
    } cases[] = {
        {FIX_VTHD, 40, 409}, {TC_LEFT, 40, 400}, {TC_RIGHT, 40, 320}, {TC_LEFT_RIGHT, 40, 360}, {FIX_VTHD, 950, 9728},
    };
    for (const Case &c : cases) {
        // Zeroing first means every matching point was written by this call, not left over from
        // the previous case.
        std::fill(records.thdArray, records.thdArray + VIDEO_POINTS, 0);
        EXPECT_TRUE(ComputeThresholdCurve(c.mode, c.p));
        for (int i = 0; i < VIDEO_POINTS; ++i)
            ASSERT_EQ(records.thdArray[i], c.expected) << "mode " << c.mode << " point " << i;
    }
    // AUTO_TRACK leaves thdArray alone and tracks the profile point by point instead.
    EXPECT_FALSE(ComputeThresholdCurve(AUTO_TRACK, 40));
    // thdArray still holds 9728 from the last fixed case, so the AUTO_TRACK call wrote nothing.
    EXPECT_EQ(records.thdArray[0], 9728);
    for (int i = 0; i < VIDEO_POINTS; ++i)
        records.adbuf[i] = static_cast<uint16_t>(4 * i);
    // Each tracked point is the profile point times the percentage: 4 * 3 * 50 / 100 = 6 and 4 *
    // 255 * 50 / 100 = 510.
    ComputeTrackedCurve(50);
    EXPECT_EQ(records.thdArrayDYN[0], 0);
    EXPECT_EQ(records.thdArrayDYN[3], 6);
    EXPECT_EQ(records.thdArrayDYN[255], 510);
}

TEST_F(SettingsTest, InputLimits)
{
    DeviceRecords &records = Session().records;
    records.hwinfo.PIX_FIRST = 1;
    records.hwinfo.PIX_LAST = 6144;
    records.hwinfo.PIXELS = 2048;
    records.cal.UMSLOPE_x16384 = 16384 * 4;
    // Each row sets one input, fires its callback with the given event and expects the shown
    // value. Traced: left edge 0 gives 1 and 7000 gives 6143; right edge 0 gives 2 and 7000 gives
    // 6144; teach 3000 gives 2047. With Teach_Value 2000, upper tolerance 100 gives 47 while 48
    // stands, and lower tolerance 2100 gives 1999 while 2000 stands.
    struct Case {
        int panel, control, event;
        uint16_t teach;
        int input, shown;
        uint16_t PSET::*stored;   // the field a corrected value also goes to (nullptr: none)
        int mmPanel, mmControl;   // a millimetre display of the value (0: none)
    } cases[] = {
        {pPA, MAIN_NEDITEdgeLeft, EVENT_COMMIT, 0, 0, 1, &PSET::Eval_Begin, 0, 0},
        {pPA, MAIN_NEDITEdgeLeft, EVENT_COMMIT, 0, 7000, 6143, &PSET::Eval_Begin, 0, 0},
        {pPA, MAIN_NEDITEdgeLeft, EVENT_COMMIT, 0, 500, 500, nullptr, 0, 0},
        {pPA, MAIN_NEDITEdgeRight, EVENT_COMMIT, 0, 0, 2, &PSET::Eval_End, 0, 0},
        {pPA, MAIN_NEDITEdgeRight, EVENT_COMMIT, 0, 7000, 6144, &PSET::Eval_End, 0, 0},
        {pPA, MAIN_NEDITEdgeRight, EVENT_COMMIT, 0, 6144, 6144, nullptr, 0, 0},
        {pPara1, PARA1_NEDITTeach, EVENT_COMMIT, 0, 3000, 2047, nullptr, pPara1, PARA1_TEACH_MM},
        {pPara1, PARA1_NEDITTeach, EVENT_COMMIT, 0, 0, 1, nullptr, pPara1, PARA1_TEACH_MM},
        {pPara1, PARA1_NEDITTeach, EVENT_COMMIT, 0, 2048, 2048, nullptr, pPara1, PARA1_TEACH_MM},
        {pPara1, PARA1_NEDITToleranceUP, EVENT_VAL_CHANGED, 2000, 100, 47, nullptr, pPA, MAIN_TOL_UP_MM},
        {pPara1, PARA1_NEDITToleranceUP, EVENT_VAL_CHANGED, 2000, 48, 48, nullptr, pPara1, PARA1_TOL_UP_MM},
        {pPara1, PARA1_NEDITToleranceLO, EVENT_VAL_CHANGED, 2000, 2100, 1999, nullptr, pPA, MAIN_TOL_LO_MM},
        {pPara1, PARA1_NEDITToleranceLO, EVENT_VAL_CHANGED, 2000, 2000, 2000, nullptr, pPara1, PARA1_TOL_LO_MM},
        // A teach value at the line's end or 0 (a teach reply without payload) gives 1, the lowest
        // tolerance the record allows; so does an input of 0.
        {pPara1, PARA1_NEDITToleranceUP, EVENT_VAL_CHANGED, 2048, 10, 1, nullptr, pPA, MAIN_TOL_UP_MM},
        {pPara1, PARA1_NEDITToleranceUP, EVENT_VAL_CHANGED, 2047, 10, 1, nullptr, pPara1, PARA1_TOL_UP_MM},
        {pPara1, PARA1_NEDITToleranceUP, EVENT_VAL_CHANGED, 1000, 0, 1, nullptr, pPA, MAIN_TOL_UP_MM},
        {pPara1, PARA1_NEDITToleranceLO, EVENT_VAL_CHANGED, 0, 10, 1, nullptr, pPA, MAIN_TOL_LO_MM},
        {pPara1, PARA1_NEDITToleranceLO, EVENT_VAL_CHANGED, 1, 10, 1, nullptr, pPara1, PARA1_TOL_LO_MM},
        {pPara1, PARA1_NEDITToleranceLO, EVENT_VAL_CHANGED, 1000, 0, 1, nullptr, pPA, MAIN_TOL_LO_MM},
    };
    for (const Case &c : cases) {
        records.pset = PSET();
        // 77 is a value no row shows, so a field that receives a corrected value is seen to
        // change.
        records.pset.Eval_Begin = 77;
        records.pset.Eval_End = 77;
        records.pset.Teach_Value = c.teach;
        // The copy lets rows without a stored field prove that no field of the record changed.
        const PSET before = records.pset;
        SetCtrlVal(c.panel, c.control, c.input);
        CallCtrlCallback(c.panel, c.control, c.event);
        const std::string at = std::to_string(c.control) + " input " + std::to_string(c.input);
        EXPECT_EQ(GetCtrlValInt(c.panel, c.control), c.shown) << at;
        if (c.stored) {
            EXPECT_EQ(records.pset.*c.stored, c.shown) << at;
        } else {
            EXPECT_EQ(std::memcmp(&before, &records.pset, sizeof records.pset), 0) << at << ": the record waits for Send";
        }
        // Corrected tolerance rows check the main panel's millimetre display and accepted rows the
        // settings panel's, as each row names. In both cases the display holds the shown value at
        // 4 µm per pixel.
        if (c.mmControl) {
            EXPECT_DOUBLE_EQ(GetCtrlValDouble(c.mmPanel, c.mmControl), Mm(static_cast<unsigned>(c.shown))) << at;
        }
    }
    // The window inputs move the sensor bar graph's cursors.
    SetCtrlVal(pPA, MAIN_NEDITEdgeLeft, 0);
    CallCtrlCallback(pPA, MAIN_NEDITEdgeLeft, EVENT_COMMIT);
    SetCtrlVal(pPA, MAIN_NEDITEdgeRight, 4000);
    CallCtrlCallback(pPA, MAIN_NEDITEdgeRight, EVENT_COMMIT);
    const Control &bar = CtrlRef(pPA, MAIN_BARGRAPH);
    ASSERT_GE(bar.cursors.size(), 3u);
    // The left input's 0 is corrected to 1, which places cursor 1 at x 1 and y 1. The right
    // input's 4000 is accepted and moves cursor 2 unchanged.
    EXPECT_DOUBLE_EQ(bar.cursors[1].x, 1.0);
    EXPECT_DOUBLE_EQ(bar.cursors[1].y, 1.0);
    EXPECT_DOUBLE_EQ(bar.cursors[2].x, 4000.0);
    // Other events leave the input alone.
    SetCtrlVal(pPA, MAIN_NEDITEdgeLeft, 0);
    CallCtrlCallback(pPA, MAIN_NEDITEdgeLeft, EVENT_VAL_CHANGED);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_NEDITEdgeLeft), 0);
}

TEST_F(SettingsTest, InternalTriggerRule)
{
    DeviceRecords &records = Session().records;
    records.HWTYPE = 1;   // two-output variant
    // Each row gives an internal trigger mode and what the drop-down callback must do on a
    // two-output sensor. Mode 3 forces output mode 4, labels the display DARK-PIX and shows the
    // second lamp pair. Modes 1 and 2 force output mode 3, label the display TRIGG-PIX and show
    // the trigger lamp. In all three rows the forced output choice is dimmed.
    struct Case {
        int mode, out;
        bool outDimmed;
        const char *label;
        bool lamp, secondPair;
    } cases[] = {
        {3, 4, true, "DARK-PIX", false, true},
        {1, 3, true, "TRIGG-PIX", true, false},
        {2, 3, true, "TRIGG-PIX", true, false},
    };
    for (const Case &c : cases) {
        SetCtrlVal(pPara1, PARA1_DROPintrgMode, c.mode);
        CallCtrlCallback(pPara1, PARA1_DROPintrgMode, EVENT_VAL_CHANGED);
        EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_DROPoutmode), c.out) << c.mode;
        EXPECT_EQ(Dimmed(pPara1, PARA1_DROPoutmode), c.outDimmed) << c.mode;
        EXPECT_FALSE(Dimmed(pPara1, PARA1_NUMtrgPix)) << c.mode;
        EXPECT_EQ(GetCtrlAttributeString(pPA, MAIN_DARKPIX, ATTR_LABEL_TEXT), c.label) << c.mode;
        EXPECT_TRUE(Visible(pPA, MAIN_DARKPIX)) << c.mode;
        EXPECT_TRUE(Visible(pPA, MAIN_TRIGFRAME)) << c.mode;
        EXPECT_EQ(Visible(pPA, MAIN_TRIGLAMP), c.lamp) << c.mode;
        EXPECT_EQ(Visible(pPA, MAIN_LAMP2A), c.secondPair) << c.mode;
        EXPECT_EQ(Visible(pPA, MAIN_LAMP2B), c.secondPair) << c.mode;
    }
    // Mode 0 sets the output mode to 0, makes it usable again, dims the trigger-pixel input and
    // hides the displays. The trigger frame keeps the visibility set by the rows before.
    SetCtrlVal(pPara1, PARA1_DROPintrgMode, 0);
    CallCtrlCallback(pPara1, PARA1_DROPintrgMode, EVENT_VAL_CHANGED);
    EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_DROPoutmode), 0);
    EXPECT_FALSE(Dimmed(pPara1, PARA1_DROPoutmode));
    EXPECT_TRUE(Dimmed(pPara1, PARA1_NUMtrgPix));
    EXPECT_FALSE(Visible(pPA, MAIN_DARKPIX));
    EXPECT_FALSE(Visible(pPA, MAIN_TRIGLAMP));
    EXPECT_FALSE(Visible(pPA, MAIN_LAMP2A));
    EXPECT_TRUE(Visible(pPA, MAIN_TRIGFRAME)) << "the trigger frame is left as it was";

    // A three-output sensor keeps its choice usable and its value.
    records.HWTYPE = 2;
    // On HWTYPE 2 the preset output mode 2 survives mode 3 instead of being forced to 4.
    SetCtrlVal(pPara1, PARA1_DROPoutmode, 2);
    SetCtrlVal(pPara1, PARA1_DROPintrgMode, 3);
    CallCtrlCallback(pPara1, PARA1_DROPintrgMode, EVENT_VAL_CHANGED);
    EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_DROPoutmode), 2);
    EXPECT_FALSE(Dimmed(pPara1, PARA1_DROPoutmode));

    // A received record shows its stored output mode on a two-output sensor.
    records.HWTYPE = 1;
    // Through SetPanelValues the record's own output mode 1 is shown, not the 3 the callback
    // forces for mode 2, and the choice is still dimmed.
    records.pset.IntTrigger_Mode = 2;
    records.pset.Digital_Out_Mode = 1;
    SetPanelValues();
    EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_DROPoutmode), 1);
    EXPECT_TRUE(Dimmed(pPara1, PARA1_DROPoutmode));
}

TEST_F(SettingsTest, InternalTriggerModeZeroRule)
{
    DeviceRecords &records = Session().records;
    // Mode 0 from a record: the digital-output choice shows 0 and is usable whatever
    // output mode the record holds, the trigger-pixel input is dimmed, the display is
    // "TRIGG-PIX" and hidden with the trigger lamp and the second lamp pair, and the
    // trigger frame keeps the state it had.
    for (int variant : {1, 2}) {
        // Both sensor variants and both frame states are checked, so mode 0 must give the same
        // result from each starting point.
        for (bool frameVisible : {true, false}) {
            records.HWTYPE = static_cast<uint16_t>(variant);
            records.pset.IntTrigger_Mode = 3;   // first the dirt/part mode, which sets the other state
            records.pset.Digital_Out_Mode = 4;
            SetPanelValues();
            ASSERT_EQ(GetCtrlAttributeString(pPA, MAIN_DARKPIX, ATTR_LABEL_TEXT), "DARK-PIX");
            // The frame's state is set after the mode-3 pass, so the mode-0 pass is seen to keep
            // it, shown or hidden.
            SetCtrlAttribute(pPA, MAIN_TRIGFRAME, ATTR_VISIBLE, frameVisible ? 1 : 0);
            records.pset.IntTrigger_Mode = 0;
            records.pset.Digital_Out_Mode = 2;
            SetPanelValues();
            const std::string at = "HWTYPE " + std::to_string(variant) + (frameVisible ? ", frame shown" : ", frame hidden");
            EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_DROPoutmode), 0) << at;
            EXPECT_FALSE(Dimmed(pPara1, PARA1_DROPoutmode)) << at;
            EXPECT_TRUE(Dimmed(pPara1, PARA1_NUMtrgPix)) << at;
            EXPECT_EQ(GetCtrlAttributeString(pPA, MAIN_DARKPIX, ATTR_LABEL_TEXT), "TRIGG-PIX") << at;
            EXPECT_FALSE(Visible(pPA, MAIN_DARKPIX)) << at;
            EXPECT_FALSE(Visible(pPA, MAIN_TRIGLAMP)) << at;
            EXPECT_FALSE(Visible(pPA, MAIN_LAMP2A)) << at;
            EXPECT_FALSE(Visible(pPA, MAIN_LAMP2B)) << at;
            EXPECT_EQ(Visible(pPA, MAIN_TRIGFRAME), frameVisible) << at;
            EXPECT_EQ(records.pset.Digital_Out_Mode, 2) << at << ": the record changes only when collected";
        }
    }
}

TEST_F(SettingsTest, ModeChoices)
{
    DeviceRecords &records = Session().records;
    // Committing a hardware mode dims both tolerance inputs in modes 1 and 3 and leaves them
    // usable in modes 0 and 2.
    for (auto [mode, dimmed] : {std::pair{0, false}, {1, true}, {2, false}, {3, true}}) {
        SetCtrlVal(pPara2, PARA2_DROPhardware, mode);
        CallCtrlCallback(pPara2, PARA2_DROPhardware, EVENT_COMMIT);
        EXPECT_EQ(Dimmed(pPara1, PARA1_NEDITToleranceUP), dimmed) << mode;
        EXPECT_EQ(Dimmed(pPara1, PARA1_NEDITToleranceLO), dimmed) << mode;
    }

    records.ADCMAX = 1024;
    records.raw.LEVEL_LEFT = 600;
    records.pset.Video_Thd_Fix = 50;
    records.pset.Video_Thd_Auto = 80;
    // The stored and tracked curves hold different constants, so plot 1 reveals which of them is
    // drawn.
    for (int i = 0; i < VIDEO_POINTS; ++i) {
        records.thdArrayEE[i] = 111;
        records.thdArrayDYN[i] = 222;
    }
    const PSET before = records.pset;
    // In AUTO_TRACK the slider shows Auto's 80, and the raw toggle picks the curve: off shows
    // thdArrayEE's 111, on shows thdArrayDYN's 222. Other modes show Fix's 50 and a computed
    // curve. TC_LEFT gives 600 * 50 / 100 = 300, FIX_VTHD gives 1024 * 50 / 100 = 512, and
    // TC_LEFT_RIGHT gives (600 + 1024) / 2 * 50 / 100 = 406 with 1024 as the right level.
    struct Case {
        int mode, raw;
        int slider;
        double curve;
        bool storeUsable, left, right;
    } cases[] = {
        {AUTO_TRACK, 0, 80, 111, true, false, false},
        {AUTO_TRACK, 1, 80, 222, true, false, false},
        {TC_LEFT, 0, 50, 300, false, true, false},
        {FIX_VTHD, 0, 50, 512, false, false, false},
        {TC_LEFT_RIGHT, 0, 50, (600 + 1024) / 2 * 50 / 100, false, true, true},
    };
    for (const Case &c : cases) {
        SetCtrlVal(pPA, MAIN_TOGGButtonRaw, c.raw);
        SetCtrlVal(pPara2, PARA2_DROPvthdmode, c.mode);
        CallCtrlCallback(pPara2, PARA2_DROPvthdmode, EVENT_COMMIT);
        EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEVideoThreshold), c.slider) << c.mode;
        EXPECT_EQ(!Dimmed(pPara2, PARA2_CBTNSaveThreshold), c.storeUsable) << c.mode;
        ASSERT_EQ(CtrlRef(pPA, MAIN_VIDEOGRAPH).plots.size(), 2u);
        EXPECT_DOUBLE_EQ(VideoPlot(1).y[42], c.curve) << c.mode;
        // Plot 0, the profile, is drawn red, and plot 1, the threshold curve, is drawn green.
        EXPECT_EQ(VideoPlot(1).color, MakeColor(0, 128, 0));
        EXPECT_EQ(VideoPlot(0).color, MakeColor(255, 0, 0));
        EXPECT_EQ(!Dimmed(pPA, MAIN_LEVEL_LEFT), c.left) << c.mode;
        EXPECT_EQ(!Dimmed(pPA, MAIN_LEVEL_RIGHT), c.right) << c.mode;
    }
    EXPECT_EQ(std::memcmp(&before, &records.pset, sizeof records.pset), 0) << "the mode reaches pset only at Send";
}

TEST_F(SettingsTest, ThresholdSlider)
{
    DeviceRecords &records = Session().records;
    LoopFlags &loopFlags = Session().loopFlags;
    // ADCMAX 256 and a flat profile of 200 keep the expected curves simple to trace. The video
    // graph is hidden first so the commit is seen to show it again.
    records.ADCMAX = 256;
    for (int i = 0; i < VIDEO_POINTS; ++i)
        records.adbuf[i] = 200;
    SetCtrlAttribute(pPA, MAIN_VIDEOGRAPH, ATTR_VISIBLE, 0);

    // The press ends a running loop only in a non-fixed mode.
    loopFlags.stop_flag = StopFlag::Running;
    SetCtrlVal(pPara2, PARA2_DROPvthdmode, FIX_VTHD);
    CallCtrlCallback(pPara2, PARA2_SLIDEVideoThreshold, EVENT_LEFT_CLICK);
    // In FIX_VTHD the press leaves the running loop alone.
    EXPECT_EQ(loopFlags.stop_flag, StopFlag::Running);
    SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, 50);
    CallCtrlCallback(pPara2, PARA2_SLIDEVideoThreshold, EVENT_COMMIT);
    // FIX_VTHD at 50 percent gives 256 * 50 / 100 = 128 at every point. The commit also shows the
    // video graph and hides the roll graph.
    EXPECT_EQ(records.thdArray[9], 128);
    EXPECT_EQ(CtrlRef(pPA, MAIN_VIDEOGRAPH).plots.size(), 2u);
    EXPECT_TRUE(Visible(pPA, MAIN_VIDEOGRAPH));
    EXPECT_FALSE(Visible(pPA, MAIN_ROLLGRAPH));

    SetCtrlVal(pPara2, PARA2_DROPvthdmode, AUTO_TRACK);
    CallCtrlCallback(pPara2, PARA2_SLIDEVideoThreshold, EVENT_LEFT_CLICK);
    // In AUTO_TRACK the press stops the running loop.
    EXPECT_EQ(loopFlags.stop_flag, StopFlag::Stopped);
    SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, 25);
    CallCtrlCallback(pPara2, PARA2_SLIDEVideoThreshold, EVENT_COMMIT);
    // The tracked curve follows the profile, 200 * 25 / 100 = 50, and is drawn as a third plot.
    EXPECT_EQ(records.thdArrayDYN[77], 50);
    ASSERT_EQ(CtrlRef(pPA, MAIN_VIDEOGRAPH).plots.size(), 3u);   // profile, stored curve, tracked curve
    EXPECT_DOUBLE_EQ(VideoPlot(2).y[77], 50.0);
    EXPECT_EQ(records.pset.Video_Thd_Auto, 70) << "the slider reaches pset only at Send";
}

// ---------------------------------------------------------------- against a sensor

using SensorSettingsTest = LinkTest;

TEST_P(SensorSettingsTest, TeachAtOnceOrDeferred)
{
    LoopFlags &loopFlags = Session().loopFlags;
    ResetModelGlobals();
    InstallSettingsCallbacks();
    // The fake sensor answers order 6, the teach request, with a value payload, and every other
    // order with an empty payload.
    sensor->setHandler([](const fake::Request &r) {
        if (r.order == 6)
            return fake::Reply{fake::Frame(6, 0, {0xD0, 0x07}), 0, {}, 0, false};   // 2000
        return fake::Reply{fake::Frame(r.order, 0, {}), 0, {}, 0, false};
    });

    loopFlags.stop_flag = StopFlag::Running;   // a loop runs: the press and the commit only raise the flag
    CallCtrlCallback(pPara1, PARA1_ButtonTeach, EVENT_LEFT_CLICK);
    CallCtrlCallback(pPara1, PARA1_ButtonTeach, EVENT_COMMIT);
    // While the loop runs, the press and the commit only raise teach_flag. Processing events
    // afterwards still sends nothing.
    EXPECT_EQ(loopFlags.teach_flag, 1);
    ProcessSystemEvents();
    EXPECT_TRUE(sensor->requests.empty());

    loopFlags.stop_flag = StopFlag::Stopped;
    loopFlags.teach_flag = 0;
    CallCtrlCallback(pPara1, PARA1_ButtonTeach, EVENT_LEFT_CLICK);
    // With no loop, the press raises the flag. The commit then sends a single order 6, clears the
    // flag, and writes the reply into Teach_Value and the teach input.
    EXPECT_EQ(loopFlags.teach_flag, 1);
    CallCtrlCallback(pPara1, PARA1_ButtonTeach, EVENT_COMMIT);
    EXPECT_EQ(loopFlags.teach_flag, 0);
    ASSERT_EQ(sensor->requests.size(), 1u);
    EXPECT_EQ(sensor->requests[0].order, 6);
    EXPECT_EQ(Session().records.pset.Teach_Value, 2000);
    EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_NEDITTeach), 2000);
}

TEST_P(SensorSettingsTest, StoreThreshold)
{
    DeviceRecords &records = Session().records;
    ResetModelGlobals();
    InstallSettingsCallbacks();
    ScriptedPopups popups;
    std::vector<uint8_t> curve(512);
    // The curve reply holds 256 16-bit points written by PutU16, where point i is 1000 + i.
    for (int i = 0; i < 256; ++i)
        PutU16(curve.data() + 2 * i, static_cast<uint16_t>(1000 + i));
    sensor->setHandler([curve](const fake::Request &r) {
        if (r.order == 9)
            return fake::Reply{fake::Frame(9, r.param, curve), 0, {}, 0, false};
        return fake::Reply{fake::Frame(r.order, 0, {}), 0, {}, 0, false};
    });
    // The stored and tracked curves hold 5 and 7, so a read-back and a copy can be told apart.
    for (int i = 0; i < VIDEO_POINTS; ++i) {
        records.thdArrayEE[i] = 5;
        records.thdArrayDYN[i] = 7;
    }
    // The slider's 65 is the value a confirmed store sends and writes into Video_Thd_Auto.
    SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, 65);

    // Declined: nothing changes, nothing is sent.
    popups.confirmAnswers = {0};
    CallCtrlCallback(pPara2, PARA2_CBTNSaveThreshold, EVENT_COMMIT);
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.shown[0].title, "ATTENTION!");
    EXPECT_EQ(popups.shown[0].text, "Laser-Light measureing section must be uncovered!");
    EXPECT_TRUE(sensor->requests.empty());
    EXPECT_EQ(records.thdArrayEE[0], 5);
    EXPECT_EQ(records.pset.Video_Thd_Auto, 70);

    // A loop owns the link: refused without asking; the text is shown, szStatus stays the loop's.
    Session().loopFlags.stop_flag = StopFlag::Running;
    Session().szStatus = "loop text";
    CallCtrlCallback(pPara2, PARA2_CBTNSaveThreshold, EVENT_COMMIT);
    // There is still only one popup, because the busy case is refused before the confirmation is
    // asked. The busy text goes straight to the status control.
    EXPECT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), THRESHOLD_BUSY_TEXT);
    EXPECT_EQ(Session().szStatus, "loop text");
    EXPECT_TRUE(sensor->requests.empty());
    Session().loopFlags.stop_flag = StopFlag::Stopped;

    // The target switch picks the store order, 13 for RAM and 14 for EEPROM, with the slider value
    // as its parameter. A confirmed store then reads the curve back with order 9 and parameter 1
    // into thdArrayEE and plot 1.
    for (auto [targetSwitch, order] : {std::pair{RAM, 13}, {EEPROM, 14}}) {
        sensor->requests.clear();
        // Refilling with 5 on each pass makes the read-back visible for both targets.
        std::fill(records.thdArrayEE, records.thdArrayEE + VIDEO_POINTS, 5);
        SetCtrlVal(pPara2, PARA2_BINSWTarget, targetSwitch);
        popups.confirmAnswers = {1};
        CallCtrlCallback(pPara2, PARA2_CBTNSaveThreshold, EVENT_COMMIT);
        ASSERT_EQ(sensor->requests.size(), 2u) << order;
        EXPECT_EQ(sensor->requests[0].order, order);
        EXPECT_EQ(sensor->requests[0].param, 65);
        EXPECT_EQ(sensor->requests[1].order, 9);
        EXPECT_EQ(sensor->requests[1].param, 1);
        EXPECT_EQ(records.pset.Video_Thd_Auto, 65);
        EXPECT_EQ(records.thdArrayEE[0], 1000);
        EXPECT_EQ(records.thdArrayEE[255], 1255);
        EXPECT_DOUBLE_EQ(VideoPlot(1).y[255], 1255.0);
    }

    // The threshold read fails: the stored curve keeps the tracked one copied before the store.
    sensor->setHandler([](const fake::Request &r) {
        if (r.order == 9)
            return fake::Reply{{}, 0, {}, 0, false};
        return fake::Reply{fake::Frame(r.order, 0, {}), 0, {}, 0, false};
    });
    popups.confirmAnswers = {1};
    CallCtrlCallback(pPara2, PARA2_CBTNSaveThreshold, EVENT_COMMIT);
    EXPECT_EQ(records.thdArrayEE[3], 7);
}

// The sensor tests run once over a TCP link, and LinkName names the instance.
INSTANTIATE_TEST_SUITE_P(Links, SensorSettingsTest, ::testing::Values(TestLink::Tcp), LinkName);
