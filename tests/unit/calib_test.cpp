// The two-point calibration page and the XFLASH page against a scripted sensor.
#include "calib/calib.h"
#include "files/numtext.h"
#include "link/session.h"
#include "measure/measure.h"
#include "model/catalogue.h"
#include "modelstate.h"
#include "scriptedpopups.h"

#include <cmath>
#include <cstring>

namespace {

// Fits over the objects given as (pixel, µm) with the Calc button's rules.
struct Fit {
    // Slope shown in CAL1_NUMslope after Calc, in µm per pixel.
    double slope;
    // Offset from CAL1_NUMoffset, read as an int.
    int offset;
};
// InitCalibration clears the points of an earlier fit, and object i goes to slot i with its step
// flag set. With onlySecond every object goes to slot 1, so only the last one stays. The Calc
// commit then runs, and the two inputs are read back.
Fit FitObjects(std::vector<std::pair<double, double>> objects, bool onlySecond = false)
{
    InitCalibration();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::size_t at = onlySecond ? 1 : i;
        pixel[at] = objects[i].first;
        umeter[at] = objects[i].second;
        (at == 0 ? flagstep1 : flagstep2) = 1;
    }
    CallCtrlCallback(pCal1, CAL1_ButtonDoFit, EVENT_COMMIT);
    return {GetCtrlValDouble(pCal1, CAL1_NUMslope), GetCtrlValInt(pCal1, CAL1_NUMoffset)};
}

TEST(TwoPointCalibration, CalcOverOneOrTwoObjects)
{
    ResetModelState();
    InstallCalibrationCallbacks();
    struct Case {
        std::vector<std::pair<double, double>> objects;
        bool onlySecond;
        double slope;
        int offset;
    };
    // Two objects: (20000 - 8000) / (650 - 250) = 30 µm/pixel, and 8000 - 30 * 250 = 500 µm. One
    // object gives a line through the origin: 9000 / 300 = 30 and 6000 / 400 = 15.
    const Case cases[] = {
        {{{250, 8000}, {650, 20000}}, false, 30.0, 500},   // two objects
        {{{300, 9000}}, false, 30.0, 0},                    // object 1 alone: through the origin
        {{{400, 6000}}, true, 15.0, 0},                     // object 2 alone: through the origin
    };
    for (const Case &c : cases) {
        const Fit f = FitObjects(c.objects, c.onlySecond);
        EXPECT_DOUBLE_EQ(f.slope, c.slope) << c.objects.size();
        EXPECT_EQ(f.offset, c.offset) << c.objects.size() << " " << f.slope;
        // A fit that gives a line clears both step flags, enables Write and dims Calc again.
        EXPECT_EQ(flagstep1, 0);
        EXPECT_EQ(flagstep2, 0);
        EXPECT_FALSE(Dimmed(pCal1, CAL1_ButtonSaveCalValues));
        EXPECT_TRUE(Dimmed(pCal1, CAL1_ButtonDoFit));
    }
    // No line to write: the inputs keep what they showed (the last good
    // line's), the status line and the note on the page say why, Write stays dimmed.
    struct Refused {
        const char *what;
        std::vector<std::pair<double, double>> objects;
        std::string text;
    };
    const std::string falling = " \u00B5m/pixel is not above 0 (the larger object must give the larger reading)"
                                " - slope and offset not filled in!";
    // Worked slopes: (4500 - 5000) / (300 - 100) = -2.5 and (7960 - 21960) / (755 - 741) = -1000.
    // In the last case 1 / 30000 ≈ 0.0000333, which times 16384 is about 0.55 and truncates to 0
    // in the record.
    const Refused refused[] = {
        {"equal pixel values", {{200, 1000}, {200, 3000}}, CALC_NO_LINE_TEXT},
        {"second object smaller, read larger", {{100, 5000}, {300, 4500}}, "Calc refused: slope -2.5" + falling},
        {"larger object read smaller", {{741, 21960}, {755, 7960}}, "Calc refused: slope -1000" + falling},
        {"equal diameters",
         {{100, 5000}, {300, 5000}},
         "Calc refused: slope 0 \u00B5m/pixel is not above 0 (the objects' diameters must differ) - slope and offset not "
         "filled in!"},
        {"one object of 0 \u00B5m",
         {{300, 0}},
         "Calc refused: slope 0 \u00B5m/pixel is not above 0 (the object's diameter must be above 0) - slope and offset not "
         "filled in!"},
        {"a rise the record keeps as 0",
         {{1, 0}, {30001, 1}},
         "Calc refused: slope 0.0000333333 \u00B5m/pixel is stored as 0, not above 0 - slope and offset not filled in!"},
    };
    for (const Refused &r : refused) {
        (void)FitObjects({{250, 8000}, {650, 20000}});   // a good line first: 30, 500
        // The refused fit runs on the same page state as the good one, so any value it wrote would
        // show here.
        const Fit f = FitObjects(r.objects);
        EXPECT_DOUBLE_EQ(f.slope, 30.0) << r.what;
        EXPECT_EQ(f.offset, 500) << r.what;
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), r.text) << r.what;
        EXPECT_EQ(GetCtrlValString(pCal1, CAL1_NOTE), r.text) << r.what;
        EXPECT_TRUE(Dimmed(pCal1, CAL1_ButtonSaveCalValues)) << r.what;
    }
}

TEST(TwoPointCalibration, NumbersInTheTextsArePlainDecimals)
{
    struct Case {
        double v;
        const char *text;
    };
    // The cases show the rules: at most six significant digits (1555.5555 gives 1555.56, 131071.5
    // gives 131072), no exponent (1e-07 gives 0.0000001), and no trailing zeros (30.0 gives 30).
    // Both -0.0 and -1e-20 give 0, and 1/16384 = 0.00006103515625 is kept to six digits as
    // 0.0000610352.
    const Case cases[] = {
        {-1000.0, "-1000"},   {1e-07, "0.0000001"},  {0.00005, "0.00005"},     {1.0 / 16384, "0.0000610352"},
        {7.9375, "7.9375"},   {1555.5555, "1555.56"}, {0.1234567, "0.123457"},  {30.0, "30"},
        {-0.0, "0"},          {0.0, "0"},             {131071.5, "131072"},     {-1e-20, "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CalibNumberText(c.v), c.text) << c.v;
}

TEST(TwoPointCalibration, LineFromTheObjectsGivenLeavesThePageAlone)
{
    ResetModelState();
    // Values the fit must leave in place, checked at the end.
    SetCtrlVal(pCal1, CAL1_NUMslope, 3.0);
    SetCtrlVal(pCal1, CAL1_NUMoffset, 7);
    struct Case {
        std::vector<CalibrationObject> objects;
        bool ok;
        double slope, offset, span;
        const char *failure;
    };
    // spanPx is the pixel distance between the two objects, 650 - 250 = 400, and -1 with a single
    // object. The last case's slope is about 1e12 µm/pixel, beyond what the 16384-scaled record
    // can hold.
    const Case cases[] = {
        {{{250, 8000}, {650, 20000}}, true, 30.0, 500, 400, ""},
        {{{300, 9000}}, true, 30.0, 0, -1, ""},                          // through the origin
        {{{200, 1000}, {200, 3000}}, false, 0, 0, -1, CALC_NO_LINE_TEXT},
        {{{1, 1e6}, {2, 1e12}}, false, 0, 0, -1, CALC_OUT_OF_RANGE_TEXT},   // slope beyond the record
    };
    for (const Case &c : cases) {
        const CalibrationLine line = FitCalibrationLine(c.objects.data(), static_cast<int>(c.objects.size()));
        EXPECT_EQ(line.ok, c.ok) << c.objects.size() << " " << line.slope;
        EXPECT_EQ(line.failure, c.failure);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(line.slope, c.slope);
            EXPECT_DOUBLE_EQ(line.offset, c.offset);
            EXPECT_DOUBLE_EQ(line.spanPx, c.span);
        } else {
            // A failed fit still writes its failure text to the main status line, while the inputs
            // stay untouched.
            EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), c.failure);
        }
    }
    // The inputs are the Calc button's to fill, not the fit's.
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), 3.0);
    EXPECT_EQ(GetCtrlValInt(pCal1, CAL1_NUMoffset), 7);
}

TEST(TwoPointCalibration, SlopeIsStoredTruncatedAndWithinTheRecord)
{
    // SlopeToFixed multiplies by 16384 and truncates: 0.1234567 * 16384 ≈ 2022.7 gives 2022, while
    // -2.5 and 30 give exactly -40960 and 491520.
    EXPECT_EQ(SlopeToFixed(0.1234567), 2022);
    EXPECT_EQ(SlopeToFixed(-2.5), -40960);
    EXPECT_EQ(SlopeToFixed(30.0), 491520);
    EXPECT_EQ(SlopeToFixed(1e12), 2147483647);    // typed far beyond the record: kept at its limit
    EXPECT_EQ(SlopeToFixed(-1e12), -2147483647 - 1);
}

// Runs against a fake sensor over each link of the instantiation below. SetUp resets the model
// globals and the calibration page, installs the page callbacks and clears the calibration loop
// flags. The sensor answers order 24 with sensorCal encoded, order 8 with a raw reading of 650,
// and any other order with a frame of the same order and param and no payload.
class CalibrationLinkTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ResetModelGlobals();
        InitCalibration();
        InstallCalibrationCallbacks();
        InstallMeasureCallbacks();
        Session().loopFlags.cal_start_flag = Session().loopFlags.cal_save_flag = Session().loopFlags.cal_exit_flag = 0;
        sensorCal.HW_TYPE = 800845;
        sensorCal.SER_NO = 4711;
        sensorCal.XF_DIVISOR = 1;
        sensorCal.XF_SIZE = 2048;
        sensorCal.UMSLOPE_x16384 = 204800;   // 12.5 µm per pixel
        sensorCal.UM_OFFSET = -30;
        sensorCal.UM_RANGE = 48768;
        sensor->setHandler([this](const fake::Request &r) {
            std::vector<uint8_t> payload;
            if (r.order == 24) {
                payload.resize(CAL_SIZE);
                EncodeCAL(sensorCal, payload.data());
            } else if (r.order == 8) {
                RAW m;
                m.M_VALUE = 650;
                payload.resize(RAW_SIZE);
                EncodeRAW(m, payload.data());
            }
            return fake::Reply{fake::Frame(r.order, r.param, payload), 0, {}, 0, false};
        });
    }
    // Order codes of the requests the sensor has got so far, in the order they arrived.
    std::vector<int> Orders() const
    {
        std::vector<int> v;
        for (const auto &r : sensor->requests)
            v.push_back(r.order);
        return v;
    }
    // The calibration record the sensor sends in reply to order 24.
    CAL sensorCal;
    ScriptedPopups popups;
};

TEST_P(CalibrationLinkTest, WriteSendsTheTruncatedSlopeAtOnceOrThroughTheLoop)
{
    LoopFlags &loopFlags = Session().loopFlags;
    SetCtrlVal(pCal1, CAL1_NUMslope, 0.1234567);
    SetCtrlVal(pCal1, CAL1_NUMoffset, 500);
    // The press alone only shows the status text, and the commit below does the Write.
    CallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, EVENT_LEFT_CLICK);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "STORE new calibration values ...");
    popups.confirmAnswers.push_back(1);   // far from the model's pitch: Write asks first
    CallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, EVENT_COMMIT);
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.shown[0].kind, "confirm");
    // One request, order 12 with param 2, whose 8 bytes hold the fixed-point slope and then the
    // offset.
    ASSERT_EQ(Orders(), std::vector<int>{12});
    EXPECT_EQ(sensor->requests[0].param, 2);
    ASSERT_EQ(sensor->requests[0].payload.size(), 8u);
    EXPECT_EQ(static_cast<int32_t>(GetU32(sensor->requests[0].payload.data())), 2022);
    EXPECT_EQ(static_cast<int32_t>(GetU32(sensor->requests[0].payload.data() + 4)), 500);
    // The inputs then show the stored value: 2022 / 16384 = 0.1234130859375.
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), 0.1234130859375);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal2, CAL2_SLOPE), 0.1234130859375);

    // While a loop runs the save waits for the loop's next turn.
    sensor->requests.clear();
    loopFlags.stop_flag = StopFlag::Running;
    SetCtrlVal(pCal1, CAL1_NUMslope, 7.5);
    // With a loop running, the Write only sets cal_save_flag and the record: 7.5 * 16384 = 122880.
    CallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, EVENT_COMMIT);
    EXPECT_TRUE(sensor->requests.empty());
    EXPECT_EQ(loopFlags.cal_save_flag, 1);
    EXPECT_EQ(Session().records.cal.UMSLOPE_x16384, 122880);
    EXPECT_EQ(popups.shown.size(), 1u);   // a plausible slope: no question
    // Reset so that no later step sees a running loop.
    loopFlags.stop_flag = StopFlag::Stopped;
}

TEST_P(CalibrationLinkTest, WriteRefusesASlopeNotAbove0)
{
    DeviceRecords &records = Session().records;
    LoopFlags &loopFlags = Session().loopFlags;
    // 0 and below, and a slope that 16384 x slope truncates to 0, on both Write buttons.
    CallCtrlCallback(pCalib, CALIB_ReadXFLASH, EVENT_COMMIT);
    SetCtrlVal(pCalib, CALIB_RBTHeader, 1);
    SetCtrlVal(pCalib, CALIB_RBTLookup, 0);
    const CAL before = records.cal;
    struct Case {
        double slope;
        const char *status;
    };
    // 0.00005 * 16384 ≈ 0.82 and 1e-07 * 16384 ≈ 0.0016 both truncate to 0, so their texts say
    // stored as 0.
    const Case cases[] = {{0.0, "Write refused: slope 0 \u00B5m/pixel is not above 0 - nothing sent!"},
                          {-2.5, "Write refused: slope -2.5 \u00B5m/pixel is not above 0 - nothing sent!"},
                          {0.00005, "Write refused: slope 0.00005 \u00B5m/pixel is stored as 0, not above 0 - nothing sent!"},
                          {1e-07, "Write refused: slope 0.0000001 \u00B5m/pixel is stored as 0, not above 0 - nothing sent!"}};
    for (const Case &c : cases) {
        // The refusal comes before the loop check, so a running loop gets no save flag either.
        for (const bool running : {false, true}) {
            sensor->requests.clear();
            loopFlags.stop_flag = running ? StopFlag::Running : StopFlag::Stopped;
            SetCtrlVal(pCal1, CAL1_NUMslope, c.slope);
            CallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, EVENT_COMMIT);
            // Reset at once, so that an expectation that fails cannot leave the loop marked as
            // running.
            loopFlags.stop_flag = StopFlag::Stopped;
            EXPECT_TRUE(sensor->requests.empty()) << c.slope;
            EXPECT_EQ(loopFlags.cal_save_flag, 0) << c.slope;
            EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), c.status);
            EXPECT_EQ(GetCtrlValString(pCal1, CAL1_NOTE), c.status);   // and whole on the page
            EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), c.slope);   // left as typed
        }
        // A stale note shows that the XFLASH Write replaces it with the refusal text.
        SetCtrlVal(pCal1, CAL1_NOTE, "an earlier note");
        SetCtrlVal(pCal2, CAL2_SLOPE, c.slope);
        CallCtrlCallback(pCalib, CALIB_WriteXFLASH, EVENT_COMMIT);
        EXPECT_TRUE(sensor->requests.empty()) << c.slope;
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), c.status);
        EXPECT_EQ(GetCtrlValString(pCal1, CAL1_NOTE), c.status);
    }
    // Taken together, the cases changed no byte of the session's record and asked no question.
    EXPECT_EQ(std::memcmp(&before, &records.cal, sizeof records.cal), 0);
    EXPECT_TRUE(popups.shown.empty());
}

TEST_P(CalibrationLinkTest, WriteAsksBeforeAnImplausibleLine)
{
    DeviceRecords &records = Session().records;
    // Two readings 9 pixels apart: 1555.56 µm/pixel against the model's 7.9375.
    const std::string nominal = "the nominal " + FormatReal(NominalPixelPitchUm(records.hwinfo.MODEL_CODE, records.hwinfo.HW_TYPE, records.hwinfo.PIXELS), 6);
    // (21000 - 7000) / (1009 - 1000) = 14000 / 9 ≈ 1555.56 µm/pixel.
    pixel[0] = 1000;
    pixel[1] = 1009;
    umeter[0] = 7000;
    umeter[1] = 21000;
    flagstep1 = flagstep2 = 1;
    CallCtrlCallback(pCal1, CAL1_ButtonDoFit, EVENT_COMMIT);
    const std::string note = GetCtrlValString(pCal1, CAL1_NOTE);   // the note in full beside the inputs
    EXPECT_NE(note.find("slope 1555.56 \u00B5m/pixel is more than 50 % away from " + nominal), std::string::npos) << note;
    EXPECT_NE(note.find("the objects are only 9 pixels apart"), std::string::npos) << note;
    const CAL before = records.cal;

    // No: nothing sent, nothing changed.
    popups.confirmAnswers.push_back(0);
    CallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, EVENT_COMMIT);
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.shown[0].kind, "confirm");
    // The question is built from the page note, as CalibrationQuestion makes it.
    EXPECT_EQ(popups.shown[0].text, CalibrationQuestion(note));
    EXPECT_TRUE(sensor->requests.empty());
    EXPECT_EQ(std::memcmp(&before, &records.cal, sizeof records.cal), 0);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Calibration not written - nothing sent!");

    // A slope typed by hand is judged alone: the objects no longer stand behind it.
    SetCtrlVal(pCal1, CAL1_NUMslope, 30.0);
    popups.confirmAnswers.push_back(1);
    CallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, EVENT_COMMIT);
    ASSERT_EQ(popups.shown.size(), 2u);
    EXPECT_EQ(popups.shown[1].text.find("pixels apart"), std::string::npos) << popups.shown[1].text;
    EXPECT_NE(popups.shown[1].text.find("slope 30 \u00B5m/pixel"), std::string::npos) << popups.shown[1].text;
    ASSERT_EQ(Orders(), std::vector<int>{12});
    // 30 * 16384 = 491520 is sent, and a Write the sensor took clears the note.
    EXPECT_EQ(static_cast<int32_t>(GetU32(sensor->requests[0].payload.data())), 30 * 16384);
    EXPECT_EQ(GetCtrlValString(pCal1, CAL1_NOTE), "");

    // The XFLASH page's Write asks the same about its slope.
    sensor->requests.clear();
    SetCtrlVal(pCalib, CALIB_RBTHeader, 1);
    SetCtrlVal(pCalib, CALIB_RBTLookup, 0);
    SetCtrlVal(pCal2, CAL2_SLOPE, 100.0);
    // No answer is queued for this third confirm, and ScriptedPopups then answers 0, so nothing is
    // sent.
    CallCtrlCallback(pCalib, CALIB_WriteXFLASH, EVENT_COMMIT);
    ASSERT_EQ(popups.shown.size(), 3u);
    EXPECT_NE(popups.shown[2].text.find("slope 100 \u00B5m/pixel"), std::string::npos) << popups.shown[2].text;
    EXPECT_TRUE(sensor->requests.empty());
}

TEST_P(CalibrationLinkTest, DiscardPutsBackTheSensorsCalibrationAndDifferencesAreKnown)
{
    // CalibrationInputsDiffering lists, as (panel, control) pairs, the inputs that differ from
    // what the sensor is known to hold; with nothing known, it lists none.
    EXPECT_TRUE(CalibrationInputsDiffering().empty());   // nothing known of the sensor yet
    CallCtrlCallback(pCalib, CALIB_ReadXFLASH, EVENT_COMMIT);   // 12.5 µm/pixel, -30 µm
    EXPECT_TRUE(CalibrationInputsDiffering().empty());

    SetCtrlVal(pCal1, CAL1_NUMslope, 12.50001);   // stored as the same 204800
    SetCtrlVal(pCal1, CAL1_NUMoffset, 44);
    SetCtrlVal(pCal2, CAL2_UMRANGE, 1);
    using Differ = std::vector<std::pair<int, int>>;
    // 12.50001 * 16384 ≈ 204800.16 truncates to 204800, so the slope is not listed, while the
    // offset and the range are.
    EXPECT_EQ(CalibrationInputsDiffering(), (Differ{{pCal1, CAL1_NUMoffset}, {pCal2, CAL2_UMRANGE}}));

    SetCtrlVal(pCal1, CAL1_NUMslope, 11.0);
    // Discard puts back the slope and offset from the held record but not the range, which still
    // differs.
    CallCtrlCallback(pCal1, CAL1_CBTNDiscardCalib, EVENT_COMMIT);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), 12.5);
    EXPECT_EQ(GetCtrlValInt(pCal1, CAL1_NUMoffset), -30);
    EXPECT_EQ(CalibrationInputsDiffering(), (Differ{{pCal2, CAL2_UMRANGE}}));

    // A Write the sensor took: what it holds now is what the inputs show.
    SetCtrlVal(pCal1, CAL1_NUMslope, 11.0);
    SetCtrlVal(pCal1, CAL1_NUMoffset, 7);
    CallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, EVENT_COMMIT);
    // calHeld follows a Write the sensor took: 11 * 16384 = 180224.
    EXPECT_EQ(Session().calHeld.cal.UMSLOPE_x16384, 11 * 16384);
    EXPECT_EQ(CalibrationInputsDiffering(), (Differ{{pCal2, CAL2_UMRANGE}}));
    CallCtrlCallback(pCal1, CAL1_CBTNDiscardCalib, EVENT_COMMIT);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), 11.0);
    EXPECT_EQ(GetCtrlValInt(pCal1, CAL1_NUMoffset), 7);

    // A Write the sensor did not answer changes nothing of what it holds.
    ReplyAlways(Bytes({}));
    SetCtrlVal(pCal1, CAL1_NUMslope, 10.0);
    CallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, EVENT_COMMIT);
    EXPECT_EQ(Session().calHeld.cal.UMSLOPE_x16384, 11 * 16384);
    // The slope input, now 10, differs from the held 11 and is listed first.
    EXPECT_EQ(CalibrationInputsDiffering().front(), std::make_pair(static_cast<int>(pCal1), static_cast<int>(CAL1_NUMslope)));
    // The page says why, as one text without the log's line feed.
    const std::string note = GetCtrlValString(pCal1, CAL1_NOTE);
    ASSERT_FALSE(note.empty());
    EXPECT_NE(note.back(), '\n');
    // The status line begins with the note's text.
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS).rfind(note, 0), 0u) << note;
}

TEST_P(CalibrationLinkTest, StepAcceptAndDiscard)
{
    // Ticking step 1 with no loop running enters calibration mode and runs the
    // loop; Accept's press ends it, its commit takes the value and leaves the mode.
    static CalibrationLinkTest *self;
    self = this;
    // The hook runs in a loop cycle: Accept's press ends the loop, then the diameter is typed and
    // Accept's commit takes the point.
    SetLoopCycleHook([] {
        CallCtrlCallback(pCal1, CAL1_ButtonAcceptObject1, EVENT_LEFT_CLICK);
        SetCtrlVal(pCal1, CAL1_NUMdiameter1, 20000);
        CallCtrlCallback(pCal1, CAL1_ButtonAcceptObject1, EVENT_COMMIT);
    });
    SetCtrlVal(pCal1, CAL1_CheckStep1, 1);
    CallCtrlCallback(pCal1, CAL1_CheckStep1, EVENT_VAL_CHANGED);
    // Removed so that later loops run without the hook.
    SetLoopCycleHook(nullptr);
    // Start, one cycle; Accept's press ended the loop before the leave request
    // could be served, so the next loop sends it.
    EXPECT_EQ(Orders(), (std::vector<int>{12, 8}));
    EXPECT_EQ(sensor->requests[0].param, 1);
    EXPECT_EQ(Session().loopFlags.cal_exit_flag, 1);
    EXPECT_EQ(flagstep1, 1);
    EXPECT_EQ(pixel[0], 650);
    EXPECT_EQ(umeter[0], 20000);
    EXPECT_EQ(GetCtrlValInt(pCal1, CAL1_CheckStep1), 0);
    // One accepted point is enough for Calc.
    EXPECT_FALSE(Dimmed(pCal1, CAL1_ButtonDoFit));

    // Discard with no loop: calibration mode left at once, step boxes reset, points kept.
    sensor->requests.clear();
    // Leaving calibration mode is order 12 with param 0.
    CallCtrlCallback(pCal1, CAL1_CBTNDiscardCalib, EVENT_COMMIT);
    EXPECT_EQ(Orders(), std::vector<int>{12});
    EXPECT_EQ(sensor->requests[0].param, 0);
    EXPECT_TRUE(Dimmed(pCal1, CAL1_ButtonDoFit));
    EXPECT_TRUE(Dimmed(pCal1, CAL1_ButtonAcceptObject1));
    EXPECT_EQ(flagstep1, 1);
    (void)self;
}

TEST_P(CalibrationLinkTest, XflashPageRevealReadWriteAndFailedRead)
{
    DeviceRecords &records = Session().records;
    // The right double-click on the caption toggles hide_flag. At 0 it shows the XFLASH page and
    // its Write, and dims Send on the main panel.
    CallCtrlCallback(pCalib, CALIB_TEXTcalibration, EVENT_RIGHT_DOUBLE_CLICK);
    EXPECT_EQ(hide_flag, 0);
    EXPECT_EQ(GetActiveTabPage(pCalib, CALIB_TAB), 1);
    EXPECT_TRUE(Visible(pCalib, CALIB_WriteXFLASH));
    EXPECT_FALSE(Dimmed(pCal2, CAL2_SLOPE));
    EXPECT_TRUE(Dimmed(pCal2, CAL2_XFSIZE));
    EXPECT_TRUE(Dimmed(pPA, MAIN_BTNSend));

    // 204800 / 16384 = 12.5 µm/pixel goes into DSLOPE_UM and the slope input.
    CallCtrlCallback(pCalib, CALIB_ReadXFLASH, EVENT_COMMIT);
    EXPECT_EQ(records.cal.UMSLOPE_x16384, 204800);
    EXPECT_DOUBLE_EQ(records.DSLOPE_UM, 12.5);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), 12.5);
    EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_UMOFFSET), -30);

    // Header write: the fields go into the record, the slope as 16384 x slope.
    SetCtrlVal(pCalib, CALIB_RBTHeader, 1);
    SetCtrlVal(pCalib, CALIB_RBTLookup, 0);
    // The radio's commit enables the XFLASH Write.
    CallCtrlCallback(pCalib, CALIB_RBTHeader, EVENT_COMMIT);
    EXPECT_FALSE(Dimmed(pCalib, CALIB_WriteXFLASH));
    SetCtrlVal(pCal2, CAL2_SLOPE, 7.25);
    sensor->requests.clear();
    CallCtrlCallback(pCalib, CALIB_WriteXFLASH, EVENT_COMMIT);
    ASSERT_EQ(Orders(), std::vector<int>{23});
    CAL sent;
    ASSERT_TRUE(DecodeCAL(sensor->requests[0].payload.data(), sensor->requests[0].payload.size(), sent));
    // 7.25 * 16384 = 118784, and the other fields are kept as read, such as SER_NO 4711.
    EXPECT_EQ(sent.UMSLOPE_x16384, 118784);
    EXPECT_EQ(sent.SER_NO, 4711);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), 7.25);

    // The lookup table cannot be written: a message, nothing sent.
    SetCtrlVal(pCalib, CALIB_RBTHeader, 0);
    SetCtrlVal(pCalib, CALIB_RBTLookup, 1);
    sensor->requests.clear();
    CallCtrlCallback(pCalib, CALIB_WriteXFLASH, EVENT_COMMIT);
    EXPECT_TRUE(sensor->requests.empty());
    ASSERT_FALSE(popups.shown.empty());
    // That message comes as a popup, not on the status line.
    EXPECT_EQ(popups.shown.back().text, "No valid calibration file selected!");

    // The record read as a value: the session's record and the page stay as they are.
    sensor->requests.clear();
    // ReadCalibrationRecord returns the record as a value: records.cal still holds the written
    // 118784, and the page still shows 7.25.
    const RecordRead<CAL> read = ReadCalibrationRecord();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(Orders(), std::vector<int>{24});
    EXPECT_EQ(read.record.UMSLOPE_x16384, 204800);
    EXPECT_EQ(read.record.UM_OFFSET, -30);
    EXPECT_EQ(records.cal.UMSLOPE_x16384, 118784);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), 7.25);

    // A read that gets no reply changes nothing.
    ReplyAlways(Bytes({}));
    EXPECT_EQ(ReadCalibrationRecord().outcome, ReadOutcome::Failed);
    const CAL before = records.cal;
    // After the failed read, the Read button leaves the record and DSLOPE_UM at 7.25.
    CallCtrlCallback(pCalib, CALIB_ReadXFLASH, EVENT_COMMIT);
    EXPECT_EQ(std::memcmp(&before, &records.cal, sizeof records.cal), 0);
    EXPECT_DOUBLE_EQ(records.DSLOPE_UM, 7.25);

    // Hiding again enables Send and Get.
    CallCtrlCallback(pCalib, CALIB_TEXTcalibration, EVENT_RIGHT_DOUBLE_CLICK);
    EXPECT_EQ(hide_flag, 1);
    EXPECT_FALSE(Dimmed(pPA, MAIN_BTNSend));
    // Once hidden again, the XFLASH inputs are dimmed.
    EXPECT_TRUE(Dimmed(pCal2, CAL2_SLOPE));
}

// Each fixture test runs twice, over TCP and over the serial link, and is named by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, CalibrationLinkTest, ::testing::Values(TestLink::Tcp, TestLink::Serial), LinkName);

} // namespace
