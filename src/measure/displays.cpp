// The measurement displays, lamps and sensor bar graph of one reading, and the
// unit and raw-video switches.
#include "link/session.h"
#include "measure/measure.h"

#include "link/flags.h"
#include "link/records.h"
#include "link/status.h"
#include "model/choices.h"
#include "model/settings.h"
#include "model/units.h"
#include "model/videograph.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <chrono>
#include <cmath>

namespace {
constexpr int GREY = MakeColor(192, 192, 192);
constexpr int LIGHT_GREY = MakeColor(224, 224, 224);
constexpr int DARK_GREEN = MakeColor(0, 128, 0);
constexpr int BRIGHT_GREEN = MakeColor(0, 255, 0);

// A lamp pair from its state word: 1 first on, 2 second on, 3 both, else both off.
void ShowLampPair(int first, int second, uint16_t state)
{
    SetCtrlVal(pPA, first, state == 1 || state == 3 ? 1 : 0);
    SetCtrlVal(pPA, second, state == 2 || state == 3 ? 1 : 0);
}

// A value of the max/min group in the current unit.
double MaxMinValue(uint16_t pixels) { return mm_flag ? Session().records.DSLOPE_UM * pixels / 1000.0 : double(pixels); }

// The set-point and the tolerance band of one reading, in pixels.
struct Band {
    int s;    // the set-point, on the line 1..PIXELS
    int tu;   // upper tolerance
    int tl;   // lower tolerance
};

Band CurrentBand()
{
    Band b{MeasuringSetPoint(), 0, 0};
    ToleranceBand(b.tu, b.tl);
    return b;
}

} // namespace

RunningStats statsPixels;
RunningStats statsMicrons;
CapabilityStats capabilityPixels(1.0);
CapabilityStats capabilityMicrons(1.0);
uint64_t readingsWithoutValue = 0;
RecentReadings recentReadings;
unsigned readingStatsEpoch = 0;

namespace {
// The note the status line shows again in place of a loop's success text, until when.
std::string note;
std::chrono::steady_clock::time_point noteUntil;
bool noteHeld = false;

// A running loop has just shown its success text: the held note takes its place.
void ShowHeldNote()
{
    if (!noteHeld)
        return;
    if (std::chrono::steady_clock::now() >= noteUntil) {
        noteHeld = false;
        return;
    }
    const std::string &shown = Session().szStatus;
    if (shown == LOOP_OK_TEXT_A || shown == LOOP_OK_TEXT_B)
        ShowStatusText(note);
}
} // namespace

void ShowStatusNote(const std::string &text)
{
    if (GetCtrlAttributeInt(pPA, MAIN_STATUS, ATTR_TEXT_COLOR) == VAL_RED)
        return;
    note = text;
    noteUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(NOTE_SECONDS * 1000.0));
    noteHeld = true;
    ShowStatusText(note);
}

void ResetReadingStats()
{
    statsPixels.clear();
    statsMicrons.clear();
    capabilityPixels.clear();
    capabilityMicrons.clear();
    readingsWithoutValue = 0;
    recentReadings.total = 0;
    ++readingStatsEpoch;
    noteHeld = false;
    ShowReadingStats();
}

void ShowReadingStats()
{
    const RunningStats &s = mm_flag ? statsMicrons : statsPixels;
    const double scale = mm_flag ? 1.0 / 1000.0 : 1.0;
    SetCtrlVal(pPA, MAIN_STAT_COUNT, static_cast<double>(s.count));
    SetCtrlVal(pPA, MAIN_STAT_MEAN, s.mean * scale);
    SetCtrlVal(pPA, MAIN_STAT_SDEV, s.stddev() * scale);
}

bool MeasurementHasValue(const RAW &raw, uint16_t evalMode) { return raw.EDGES >= (evalMode <= 1 ? 1 : 2); }

// The reading against the set-point and its tolerance band, the limits kept
// on the line as 16-bit numbers.

ToleranceState MeasuredToleranceState()
{
    DeviceRecords &records = Session().records;
    const int n = records.hwinfo.PIXELS;
    const Band b = CurrentBand();
    int upper = static_cast<int16_t>(b.s + b.tu);
    int lower = static_cast<int16_t>(b.s - b.tl);
    if (upper > n - 1)
        upper = n - 1;
    if (lower < 1)
        lower = 1;
    if (records.raw.M_VALUE > upper)
        return TOL_ABOVE;
    if (records.raw.M_VALUE < lower)
        return TOL_BELOW;
    return TOL_OK;
}

namespace {

// Scan rate: whole scans a second above 10, one decimal below.
void ShowScanRate()
{
    // A cycle time of 0 would divide by zero: the display shows 0 then.
    const double rate = Session().records.raw.CYCLE_TIME ? 1000000.0 / Session().records.raw.CYCLE_TIME : 0.0;
    if (rate > 10.0) {
        SetCtrlAttribute(pPA, MAIN_SCANRATE, ATTR_PRECISION, 0);
        SetCtrlVal(pPA, MAIN_SCANRATE, std::round(rate));
    } else {
        SetCtrlAttribute(pPA, MAIN_SCANRATE, ATTR_PRECISION, 1);
        SetCtrlVal(pPA, MAIN_SCANRATE, rate);
    }
}

// The numeric displays of the measurement tab, the teach and tolerance
// displays of the first parameter page and the calibration page's object
// pixels; the value displays coloured by the tolerance test.
void ShowReadouts(const Band &b)
{
    DeviceRecords &records = Session().records;
    SetCtrlVal(pPA, MAIN_EDGE_LEFT, records.raw.E_LEFT);
    SetCtrlVal(pPA, MAIN_EDGE_RIGHT, records.raw.E_RIGHT);
    SetCtrlVal(pPA, MAIN_PIXVAL, records.raw.M_VALUE);
    SetCtrlVal(pPA, MAIN_DARKPIX, records.raw.DARK_PIX_COUNT);
    SetCtrlVal(pPA, MAIN_LEVEL_LEFT, records.raw.LEVEL_LEFT);
    SetCtrlVal(pPA, MAIN_LEVEL_RIGHT, records.raw.LEVEL_RIGHT);

    SetCtrlVal(pPA, MAIN_MAXMIN_MAX, MaxMinValue(records.raw.MAX_VAL));
    SetCtrlVal(pPA, MAIN_MAXMIN_MIN, MaxMinValue(records.raw.MIN_VAL));
    SetCtrlVal(pPA, MAIN_MAXMIN_ACT, MaxMinValue(records.raw.M_VALUE));
    // A reading without a value (no edge in the beam) is no reading of 0: the
    // figures of the run leave it out, and the value displays are dimmed and
    // coloured by no tolerance test until a value comes.
    const bool value = MeasurementHasValue(records.raw, records.pset.Eval_Mode);
    if (value) {
        statsPixels.add(records.raw.M_VALUE);
        statsMicrons.add(records.raw.M_VAL_um);
        capabilityPixels.add(records.raw.M_VALUE);
        capabilityMicrons.add(records.raw.M_VAL_um);
        recentReadings.add(records.raw.M_VALUE, records.raw.M_VAL_um);
    } else {
        ++readingsWithoutValue;
    }
    ShowReadingStats();
    ShowHeldNote();
    ShowScanRate();
    SetCtrlVal(pPara1, PARA1_NEDITTeach, records.raw.TEACH_VAL);
    MatchSensorValue(&PSET::Teach_Value, static_cast<uint16_t>(records.raw.TEACH_VAL));   // the operator's set-point edit is replaced

    SetCtrlVal(pPA, MAIN_MVAL_MM, records.raw.M_VAL_um / 1000.0);
    SetCtrlVal(pPA, MAIN_TOL_UP_MM, PixelsToMillimetres(records.cal, static_cast<uint16_t>(b.tu)));
    SetCtrlVal(pPA, MAIN_TOL_LO_MM, PixelsToMillimetres(records.cal, static_cast<uint16_t>(b.tl)));
    SetCtrlVal(pPara1, PARA1_TOL_UP_MM, PixelsToMillimetres(records.cal, static_cast<uint16_t>(b.tu)));
    SetCtrlVal(pPara1, PARA1_TOL_LO_MM, PixelsToMillimetres(records.cal, static_cast<uint16_t>(b.tl)));
    SetCtrlVal(pPara1, PARA1_TEACH_MM, PixelsToMillimetres(records.cal, static_cast<uint16_t>(b.s)));

    const int colour = !value ? VAL_BLACK : MeasuredToleranceState() == TOL_OK ? DARK_GREEN : VAL_RED;
    SetCtrlAttribute(pPA, MAIN_PIXVAL, ATTR_TEXT_COLOR, colour);
    SetCtrlAttribute(pPA, MAIN_MVAL_MM, ATTR_TEXT_COLOR, colour);
    SetDimmed(pPA, MAIN_PIXVAL, !value);
    SetDimmed(pPA, MAIN_MVAL_MM, !value);

    if (GetCtrlValInt(pCal1, CAL1_CheckStep1))
        SetCtrlVal(pCal1, CAL1_OBJ1_PIX, records.raw.M_VALUE);
    if (GetCtrlValInt(pCal1, CAL1_CheckStep2))
        SetCtrlVal(pCal1, CAL1_OBJ2_PIX, records.raw.M_VALUE);
}

// The two lamp pairs, and with the internal trigger on, the trigger lamp and
// the dark-pixel display's colour (left as they are with it off).
void ShowLamps()
{
    DeviceRecords &records = Session().records;
    ShowLampPair(MAIN_LAMP1A, MAIN_LAMP1B, records.raw.LAMP_STATE_1);
    ShowLampPair(MAIN_LAMP2A, MAIN_LAMP2B, records.raw.LAMP_STATE_2);
    if (records.pset.IntTrigger_Mode != 0) {
        const bool dark = records.raw.DARK_PIX_COUNT > records.pset.Trigger_Pixel;
        SetCtrlAttribute(pPA, MAIN_DARKPIX, ATTR_TEXT_COLOR, dark ? GREY : LIGHT_GREY);
        SetCtrlVal(pPA, MAIN_TRIGLAMP, dark ? 1 : 0);
    }
}

// The measuring point by evaluation mode, kept inside pixB..pixE and on the line 1..n.
int MeasuringPoint(int n)
{
    DeviceRecords &records = Session().records;
    int p;
    if (records.pset.Eval_Mode == 0)
        p = records.raw.E_LEFT;
    else if (records.pset.Eval_Mode == 1)
        p = records.raw.E_RIGHT;
    else
        p = (records.raw.E_LEFT == 0 || records.raw.E_RIGHT == 0) ? 1 : (records.raw.E_LEFT + records.raw.E_RIGHT) / 2;
    if (p < records.pixB)
        p = records.pixB;
    if (p > records.pixE)
        p = records.pixE;
    if (p < 1)
        p = 1;
    if (p > n)
        p = n;
    return p;
}

// Red rectangles in the upper half: the lit parts of the line.
void PlotLitParts()
{
    DeviceRecords &records = Session().records;
    if (records.raw.EDGES == 1) {
        if (records.raw.LEVEL_LEFT < records.raw.LEVEL_RIGHT)
            PlotRectangle(pPA, MAIN_BARGRAPH, records.raw.E_LEFT, 0.5, records.pixE, 1.0, VAL_RED);
        else
            PlotRectangle(pPA, MAIN_BARGRAPH, 1, 0.5, records.raw.E_LEFT, 1.0, VAL_RED);
    } else if (records.raw.EDGES >= 2) {
        if (records.pset.Eval_Mode == 0 || records.pset.Eval_Mode == 1) {
            const double edge = records.pset.Eval_Mode == 0 ? records.raw.E_LEFT : records.raw.E_RIGHT;
            if (records.raw.LEVEL_LEFT > records.raw.LEVEL_RIGHT)
                PlotRectangle(pPA, MAIN_BARGRAPH, 1, 0.5, edge, 1.0, VAL_RED);
            else
                PlotRectangle(pPA, MAIN_BARGRAPH, edge, 0.5, records.pixE, 1.0, VAL_RED);
        } else {
            PlotRectangle(pPA, MAIN_BARGRAPH, 1, 0.5, records.raw.E_LEFT, 1.0, VAL_RED);
            PlotRectangle(pPA, MAIN_BARGRAPH, records.raw.E_RIGHT, 0.5, records.pixE, 1.0, VAL_RED);
        }
    }
}

// Bright-green rectangles in the lower half: the tolerance window, in
// evaluation mode 2 one window around each expected edge of an object of
// width s centred on the measuring point p (the divisions truncate).
void PlotToleranceWindow(const Band &b, int p, int n)
{
    const int s = b.s, tu = b.tu, tl = b.tl;
    if (Session().records.pset.Eval_Mode == 2) {
        if (Session().records.raw.EDGES > 0) {
            int leftBegin = p - s / 2 - tu / 2;
            if (leftBegin < 0)
                leftBegin = 1;
            int leftEnd = p - s / 2 + tl / 2;
            if (leftEnd > n - 1)
                leftEnd = n;
            PlotRectangle(pPA, MAIN_BARGRAPH, leftBegin, 0.0, leftEnd, 0.5, BRIGHT_GREEN);
            PlotRectangle(pPA, MAIN_BARGRAPH, p + s / 2 - tl / 2, 0.0, p + s / 2 + tu / 2, 0.5, BRIGHT_GREEN);
        }
    } else {
        int begin = s - tl;
        if (begin < 0)
            begin = 1;
        int end = s + tu;
        if (end > n - 1)
            end = n;
        PlotRectangle(pPA, MAIN_BARGRAPH, begin, 0.0, end, 0.5, BRIGHT_GREEN);
    }
}

// The sensor bar graph: the evaluation window and the measuring point as
// cursors, the lit parts and the tolerance window as rectangles.
void PlotSensorBar(const Band &b)
{
    DeviceRecords &records = Session().records;
    const int n = records.hwinfo.PIXELS;
    SetAxisScalingMode(pPA, MAIN_BARGRAPH, VAL_XAXIS, true, 1.0, n);
    SetGraphCursor(pPA, MAIN_BARGRAPH, 2, records.pset.Eval_Begin, 0.5);
    SetGraphCursor(pPA, MAIN_BARGRAPH, 3, records.pset.Eval_End, 0.5);
    DeleteGraphPlot(pPA, MAIN_BARGRAPH, -1);
    const int p = MeasuringPoint(n);
    SetGraphCursor(pPA, MAIN_BARGRAPH, 1, p, 0.5);
    PlotLitParts();
    PlotToleranceWindow(b, p, n);
}
} // namespace

void PlotVIDEOBarGraph()
{
    const Band band = CurrentBand();
    ShowReadouts(band);
    ShowLamps();
    PlotSensorBar(band);
}

int CC_BINSWmillimeter(int panel, int control, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    if (event != EVENT_VAL_CHANGED)
        return 0;
    const bool millimetres = GetCtrlValInt(panel, control) != 0;
    ApplyUnits(millimetres);
    // Every display of the unit converts what it holds at once, running or
    // not: the max/min group, the figures, the roll graph's history, the profile.
    SetCtrlVal(pPA, MAIN_MAXMIN_MAX, MaxMinValue(records.raw.MAX_VAL));
    SetCtrlVal(pPA, MAIN_MAXMIN_MIN, MaxMinValue(records.raw.MIN_VAL));
    SetCtrlVal(pPA, MAIN_MAXMIN_ACT, MaxMinValue(records.raw.M_VALUE));
    ShowReadingStats();
    ShowRollGraphInUnit();
    SetAxisPrecision(pPA, MAIN_VIDEOGRAPH, VAL_XAXIS, millimetres ? 1 : 0);
    if (LoopsRunning() == 0) {
        const uint16_t *curve = GetCtrlValInt(pPara2, PARA2_DROPvthdmode) == 0 ? records.thdArray : records.vtbuf;
        PlotVIDEOCurve(records.adbuf, curve, records.xARRAY, VIDEO_POINTS);
    }
    return 0;
}

int CC_TOGGButtonRaw(int panel, int control, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    if (event != EVENT_VAL_CHANGED || GetCtrlValInt(panel, control) == 0)
        return 0;
    const uint16_t fixed = static_cast<uint16_t>(records.ADCMAX * records.pset.Video_Thd_Fix / 100);
    const uint16_t tracked = static_cast<uint16_t>(records.ADCMAX * records.pset.Video_Thd_Auto / 100);
    for (int i = 0; i < VIDEO_POINTS; ++i) {
        records.thdArray[i] = fixed;
        records.thdArrayDYN[i] = tracked;
    }
    return 0;
}
