// The settings pages: pset shown on the controls and collected from them, the
// repair rules, the threshold curves and the callbacks of the parameter controls.
#include "model/settings.h"

#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"
#include "link/flags.h"
#include "model/choices.h"
#include "model/units.h"
#include "model/videograph.h"
#include "model/catalogue.h"
#include "model/controltable.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <algorithm>

// Shown by CC_CBTNSaveThreshold through ShowStatusText only, so it never replaces szStatus, which
// belongs to an exchange that may still be waiting.
const char *const THRESHOLD_BUSY_TEXT = "Threshold not stored - stop the running loop first!";

namespace {

// Fill colour of the rectangle ShowParameters draws across the bar graph, from pixel 0 to the
// sensor's pixel count and height 0 to 1.
constexpr int GREY_160 = 0xA0A0A0;

// The record the sensor was last known to hold (read from it or sent to it);
// the controls are compared with it, whatever else put a value on them.
PSET g_matched;
// False until the first MarkParametersSent. While false, UnsentEdits returns nothing, so before
// any Get from the sensor or any successful Send no control counts as an unsent edit.
bool g_matchedValid = false;

// The Eval-Mode value is used as the position in the evaluation-mode list: the main panel's text
// shows the label at that index.
void ShowEvalModeText(uint16_t evalMode)
{
    SetCtrlVal(pPA, MAIN_EVALMODE_TEXT, GetLabelFromIndex(pPara1, PARA1_DROPevalmode, evalMode));
}

// Hardware modes 1 and 3 dim both tolerance inputs; every other mode enables them. ShowParameters
// and CC_DROPhardware both call this, so a shown record and a changed list give the same result.
void SetToleranceInputsDimmed(int hardwareMode)
{
    const bool dim = hardwareMode == 1 || hardwareMode == 3;
    SetDimmed(pPara1, PARA1_NEDITToleranceUP, dim);
    SetDimmed(pPara1, PARA1_NEDITToleranceLO, dim);
}

// The left level display stays lit for TC_LEFT and TC_LEFT_RIGHT, the right one for TC_RIGHT and
// TC_LEFT_RIGHT. Any other mode, such as FIX_VTHD or AUTO_TRACK, dims both.
void SetLevelDisplaysDimmed(int thdMode)
{
    SetDimmed(pPA, MAIN_LEVEL_LEFT, !(thdMode == TC_LEFT || thdMode == TC_LEFT_RIGHT));
    SetDimmed(pPA, MAIN_LEVEL_RIGHT, !(thdMode == TC_RIGHT || thdMode == TC_LEFT_RIGHT));
}

// Draws the given threshold curve together with the current profile (adbuf) against xARRAY, over
// all VIDEO_POINTS points.
void PlotThreshold(const uint16_t *curve) { PlotVIDEOCurve(Session().records.adbuf, curve, Session().records.xARRAY, VIDEO_POINTS); }

// A tolerance never goes below 1, the lowest value the parameter record allows: a
// teach value at or beyond the line's end (or 0) would otherwise pull it to 0 or below.
int AtLeastOne(int v) { return v < 1 ? 1 : v; }

} // namespace

// Works in place, field by field in PSET_FIELDS order. Each field is replaced with its own repair
// for this pixel count, so the pixel-bound fields follow the connected sensor. SetPanelValues and
// CheckParaFile both run it before a record is shown or judged.
void SanitisePset(PSET &p, int16_t pixels)
{
    for (const PsetField &f : PSET_FIELDS)
        p.*f.member = f.Repaired(p.*f.member, pixels);
}

// Builds a flat curve from a base level and a percentage in whole numbers: a level of 1000 at 50
// percent fills every point with 500. TC_LEFT_RIGHT averages the two levels with integer division
// (301 and 400 give 350). AUTO_TRACK and unknown modes return false and leave thdArray as it was;
// the callers shown ignore the result.
bool ComputeThresholdCurve(int mode, uint16_t percent)
{
    DeviceRecords &records = Session().records;
    int level;
    switch (mode) {
    case FIX_VTHD: level = records.ADCMAX; break;
    case TC_LEFT: level = records.raw.LEVEL_LEFT; break;
    case TC_RIGHT: level = records.raw.LEVEL_RIGHT; break;
    case TC_LEFT_RIGHT: level = (records.raw.LEVEL_LEFT + records.raw.LEVEL_RIGHT) / 2; break;
    default: return false;
    }
    // The product is taken in int before the cast, so only the final result is cut to 16 bits.
    const uint16_t v = static_cast<uint16_t>(level * percent / 100);
    std::fill(records.thdArray, records.thdArray + VIDEO_POINTS, v);
    return true;
}

// Unlike the flat curve, this one follows the profile point by point into thdArrayDYN: a profile
// point of 800 at 25 percent gives 200.
void ComputeTrackedCurve(uint16_t percent)
{
    for (int i = 0; i < VIDEO_POINTS; ++i)
        Session().records.thdArrayDYN[i] = static_cast<uint16_t>(Session().records.adbuf[i] * percent / 100);
}

// A trigger mode of 0 forces the output mode to 0 and enables it, dims the trigger-pixel input,
// and hides the pixel display and all three lamps. Any other mode enables the trigger pixel. On
// hardware type 1 it also locks the output mode to twoOutputValue: the record's own
// Digital_Out_Mode from ShowParameters, or 4 or 3 from CC_DROPintrgMode.
void ApplyIntTriggerRule(int t, int twoOutputValue)
{
    if (t == 0) {
        SetCtrlVal(pPara1, PARA1_DROPoutmode, 0);
        SetDimmed(pPara1, PARA1_DROPoutmode, false);
        SetDimmed(pPara1, PARA1_NUMtrgPix, true);
        SetCtrlAttribute(pPA, MAIN_DARKPIX, ATTR_LABEL_TEXT, "TRIGG-PIX");
        SetVisible(pPA, MAIN_DARKPIX, false);
        SetVisible(pPA, MAIN_TRIGLAMP, false);
        SetVisible(pPA, MAIN_LAMP2A, false);
        SetVisible(pPA, MAIN_LAMP2B, false);
        return;
    }
    if (Session().records.HWTYPE == 1) {
        SetDimmed(pPara1, PARA1_DROPoutmode, true);
        SetCtrlVal(pPara1, PARA1_DROPoutmode, twoOutputValue);
    } else {
        SetDimmed(pPara1, PARA1_DROPoutmode, false);
    }
    SetDimmed(pPara1, PARA1_NUMtrgPix, false);
    SetVisible(pPA, MAIN_TRIGFRAME, true);
    // Modes 3 and up are dark-pixel modes: the display is relabelled, and the two LAMP2 lamps
    // replace the single trigger lamp.
    const bool darkPixel = t >= 3;
    SetCtrlAttribute(pPA, MAIN_DARKPIX, ATTR_LABEL_TEXT, darkPixel ? "DARK-PIX" : "TRIGG-PIX");
    SetVisible(pPA, MAIN_DARKPIX, true);
    SetVisible(pPA, MAIN_TRIGLAMP, !darkPixel);
    SetVisible(pPA, MAIN_LAMP2A, darkPixel);
    SetVisible(pPA, MAIN_LAMP2B, darkPixel);
}

// pset is repaired in place before it is shown, so the record and the pages hold the same values
// afterwards.
void SetPanelValues()
{
    DeviceRecords &records = Session().records;
    SanitisePset(records.pset, records.hwinfo.PIXELS);
    ShowParameters(records.pset, records.cal);
}

// First every control bound to a field in the control table gets its value. Then come the controls
// outside the table: the calibration values, the threshold slider and curve, and the dimming rules
// that depend on the record.
void ShowParameters(const PSET &p, const CAL &c)
{
    DeviceRecords &records = Session().records;
    const int pixels = records.hwinfo.PIXELS;

    for (const ControlRow &row : ControlTable())
        if (row.field)
            SetCtrlVal(row.panel, row.id, static_cast<int>(p.*row.field));
    SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, static_cast<int>(p.Video_Thd_Fix));

    // The calibration keeps the slope as a scaled integer. Dividing by UMSLOPE_SCALE gives the
    // factor both calibration pages show.
    const double slope = c.UMSLOPE_x16384 / static_cast<double>(UMSLOPE_SCALE);
    SetCtrlVal(pCal1, CAL1_NUMslope, slope);
    SetCtrlVal(pCal2, CAL2_SLOPE, slope);
    SetCtrlVal(pCal1, CAL1_NUMoffset, static_cast<int>(c.UM_OFFSET));
    SetCtrlVal(pCal2, CAL2_UMOFFSET, static_cast<int>(c.UM_OFFSET));
    SetCtrlVal(pCal2, CAL2_SERNO, static_cast<int>(c.SER_NO));
    SetCtrlVal(pCal2, CAL2_DROPhwtype, static_cast<int>(c.HW_TYPE));
    SetCtrlVal(pCal2, CAL2_XFSIZE, static_cast<int>(c.XF_SIZE));
    SetCtrlVal(pCal2, CAL2_XFDIVISOR, static_cast<int>(c.XF_DIVISOR));

    ShowEvalModeText(p.Eval_Mode);

    // In AUTO_TRACK the slider shows the Auto percentage, saving is allowed, and the stored curve
    // thdArrayEE is drawn. Every other mode shows the Fix percentage and draws the flat curve just
    // computed from it.
    if (p.Video_Thd_Mode == AUTO_TRACK) {
        SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, static_cast<int>(p.Video_Thd_Auto));
        SetDimmed(pPara2, PARA2_CBTNSaveThreshold, false);
        PlotThreshold(records.thdArrayEE);
    } else {
        SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, static_cast<int>(p.Video_Thd_Fix));
        SetDimmed(pPara2, PARA2_CBTNSaveThreshold, true);
        ComputeThresholdCurve(p.Video_Thd_Mode, p.Video_Thd_Fix);
        PlotThreshold(records.thdArray);
    }

    ApplyIntTriggerRule(p.IntTrigger_Mode, p.Digital_Out_Mode);
    SetToleranceInputsDimmed(p.Hardware_Mode);

    // Once deco_flag is set to 1 here, later calls keep the max/min displays visible even when
    // Analog_Out_Mode returns to 0.
    const bool maxMinShown = p.Analog_Out_Mode != 0 || deco_flag != 0;
    for (int control : {MAIN_MAXMIN_ACT, MAIN_MAXMIN_MAX, MAIN_MAXMIN_MIN, MAIN_ButtonReset})
        SetVisible(pPA, control, maxMinShown);
    deco_flag = maxMinShown ? 1 : 0;

    SetLevelDisplaysDimmed(p.Video_Thd_Mode);
    // The increment-time input on the recording panel is dimmed whenever RS232_Mode is not 0.
    SetDimmed(pRec, REC_NUMinctime, p.RS232_Mode != 0);
    ShowResolutionLine(p.CCD_Operation_Mode);
    // The bar graph's x axis runs from 1 to the pixel count of the connected sensor.
    SetAxisScalingMode(pPA, MAIN_BARGRAPH, VAL_XAXIS, true, 1.0, pixels);

    // The tolerances and the teach value are shown in millimetres, converted with records.cal, on
    // both the main panel and the first parameter page.
    SetCtrlVal(pPA, MAIN_TOL_UP_MM, PixelsToMillimetres(records.cal, p.Upper_Tolerance));
    SetCtrlVal(pPA, MAIN_TOL_LO_MM, PixelsToMillimetres(records.cal, p.Lower_Tolerance));
    SetCtrlVal(pPara1, PARA1_TOL_LO_MM, PixelsToMillimetres(records.cal, p.Lower_Tolerance));
    SetCtrlVal(pPara1, PARA1_TEACH_MM, PixelsToMillimetres(records.cal, p.Teach_Value));
    SetCtrlVal(pPara1, PARA1_TOL_UP_MM, PixelsToMillimetres(records.cal, p.Upper_Tolerance));

    // Cursors 2 and 3 mark the evaluation window's begin and end. Cursor 1 is the teach value, set
    // in ShowTaughtValue.
    SetGraphCursor(pPA, MAIN_BARGRAPH, 2, p.Eval_Begin, 0.75);
    SetGraphCursor(pPA, MAIN_BARGRAPH, 3, p.Eval_End, 0.75);
    PlotRectangle(pPA, MAIN_BARGRAPH, 0.0, 0.0, pixels, 1.0, GREY_160);
}

// Called after a Get from the sensor and after a successful Send. The record becomes the baseline
// that UnsentEdits compares the controls with.
void MarkParametersSent(const PSET &sent)
{
    g_matched = sent;
    g_matchedValid = true;
}

// Updates a single field of the baseline, such as the teach value the sensor now holds. It does
// not set g_matchedValid.
void MatchSensorValue(uint16_t PSET::*field, uint16_t value) { g_matched.*field = value; }

// Compares each bound control's integer value with the baseline and returns the rows that differ,
// in table order.
std::vector<const ControlRow *> UnsentEdits()
{
    std::vector<const ControlRow *> edits;
    if (!g_matchedValid)
        return edits;
    for (const ControlRow &row : ControlTable())
        if (row.field && GetCtrlValInt(row.panel, row.id) != static_cast<int>(g_matched.*row.field))
            edits.push_back(&row);
    return edits;
}

// Uses the caption, or the object name when a row has no caption, with every '&' removed: "&Send"
// becomes "Send".
std::string ControlName(const ControlRow &row)
{
    std::string name = row.label ? row.label : row.name;
    name.erase(std::remove(name.begin(), name.end(), '&'), name.end());
    return name;
}

// A choice list gives the label of its current value. A value its list lacks falls back to the
// plain number, followed by the row's unit when it has one.
std::string ShownValue(const ControlRow &row)
{
    if (row.kind == CtrlKind::Ring) {
        const int index = GetIndexFromValue(row.panel, row.id, GetCtrlValInt(row.panel, row.id));
        if (index >= 0)
            return GetLabelFromIndex(row.panel, row.id, index);
    }
    std::string v = std::to_string(GetCtrlValInt(row.panel, row.id));
    if (row.unit && *row.unit)
        v += std::string(" ") + row.unit;
    return v;
}

// The reverse of ShowParameters' table loop, each control's value cast to 16 bits. The slider is
// read afterwards, so its value wins for the field that p's Video_Thd_Mode selects after the loop:
// Auto or Fix.
void CollectPanelValues(PSET &p)
{
    for (const ControlRow &row : ControlTable())
        if (row.field)
            p.*row.field = static_cast<uint16_t>(GetCtrlValInt(row.panel, row.id));
    const uint16_t slider = static_cast<uint16_t>(GetCtrlValInt(pPara2, PARA2_SLIDEVideoThreshold));
    if (p.Video_Thd_Mode == AUTO_TRACK)
        p.Video_Thd_Auto = slider;
    else
        p.Video_Thd_Fix = slider;
}

// The flat curve is refilled from ADCMAX and the Fix percentage whatever the mode: with ADCMAX
// 1000 and Fix 40, every point becomes 400.
void GetPanelValues()
{
    DeviceRecords &records = Session().records;
    CollectPanelValues(records.pset);
    std::fill(records.thdArray, records.thdArray + VIDEO_POINTS, static_cast<uint16_t>(records.ADCMAX * records.pset.Video_Thd_Fix / 100));
    ShowEvalModeText(records.pset.Eval_Mode);
}

// Returns the first row showing the field and false when none does. The comparison in paramdiff
// relies on this to find a field's choice list.
bool BoundControl(uint16_t PSET::*field, int &panel, int &control)
{
    for (const ControlRow &row : ControlTable()) {
        if (row.field == field) {
            panel = row.panel;
            control = row.id;
            return true;
        }
    }
    return false;
}

// Fills only the rows with a fixed list. Rows without one are left for the model-dependent lists.
void InitSettingsLists()
{
    for (const ControlRow &row : ControlTable())
        if (row.choices)
            FillList(row.panel, row.id, row.choices, row.choiceCount);
}

// Only these controls react while being edited. The other bound controls are read when the panel
// is collected.
void InstallSettingsCallbacks()
{
    InstallCtrlCallback(pPA, MAIN_NEDITEdgeLeft, CC_NEDITEdgeLeft);
    InstallCtrlCallback(pPA, MAIN_NEDITEdgeRight, CC_NEDITEdgeRight);
    InstallCtrlCallback(pPara1, PARA1_NEDITTeach, CC_NEDITTeach);
    InstallCtrlCallback(pPara1, PARA1_NEDITToleranceUP, CC_NEDITToleranceUP);
    InstallCtrlCallback(pPara1, PARA1_NEDITToleranceLO, CC_NEDITToleranceLO);
    InstallCtrlCallback(pPara1, PARA1_ButtonTeach, CC_ButtonTeach);
    InstallCtrlCallback(pPara1, PARA1_DROPintrgMode, CC_DROPintrgMode);
    InstallCtrlCallback(pPara1, PARA1_DROPanaMode, CC_DROPanaMode);
    InstallCtrlCallback(pPara2, PARA2_DROPhardware, CC_DROPhardware);
    InstallCtrlCallback(pPara2, PARA2_DROPopMode, CC_DROPopMode);
    InstallCtrlCallback(pPara2, PARA2_DROPvthdmode, CC_DROPvthdmode);
    InstallCtrlCallback(pPara2, PARA2_SLIDEVideoThreshold, CC_SLIDEVideoThreshold);
    InstallCtrlCallback(pPara2, PARA2_CBTNSaveThreshold, CC_CBTNSaveThreshold);
    InstallCtrlCallback(pCal2, CAL2_DROPhwtype, CC_DROPhwtype);
}

// ---------------------------------------------------------------- callbacks

int CC_NEDITEdgeLeft(int panel, int control, int event, void *, int, int)
{
    // On commit, a value below PIX_FIRST is raised to it. A value above PIX_LAST becomes PIX_LAST
    // - 1 (PIX_LAST 1024 and an entry of 2000 give 1023). pset.Eval_Begin is written only when the
    // value was pulled back; an in-range value waits for collection.
    DeviceRecords &records = Session().records;
    if (event != EVENT_COMMIT)
        return 0;
    int v = GetCtrlValInt(panel, control);
    if (v < records.hwinfo.PIX_FIRST) {
        v = records.hwinfo.PIX_FIRST;
        records.pset.Eval_Begin = static_cast<uint16_t>(v);
    }
    if (v > records.hwinfo.PIX_LAST) {
        v = records.hwinfo.PIX_LAST - 1;
        records.pset.Eval_Begin = static_cast<uint16_t>(v);
    }
    SetCtrlVal(panel, control, v);
    SetGraphCursor(pPA, MAIN_BARGRAPH, 2, v, 1.0);
    return 0;
}

int CC_NEDITEdgeRight(int panel, int control, int event, void *, int, int)
{
    // Mirrors the left edge: a value above PIX_LAST becomes PIX_LAST, one below PIX_FIRST becomes
    // PIX_FIRST + 1 (PIX_FIRST 1 and an entry of 0 give 2). Cursor 3 follows.
    DeviceRecords &records = Session().records;
    if (event != EVENT_COMMIT)
        return 0;
    int v = GetCtrlValInt(panel, control);
    if (v > records.hwinfo.PIX_LAST) {
        v = records.hwinfo.PIX_LAST;
        records.pset.Eval_End = static_cast<uint16_t>(v);
    }
    if (v < records.hwinfo.PIX_FIRST) {
        v = records.hwinfo.PIX_FIRST + 1;
        records.pset.Eval_End = static_cast<uint16_t>(v);
    }
    SetCtrlVal(panel, control, v);
    SetGraphCursor(pPA, MAIN_BARGRAPH, 3, v, 1.0);
    return 0;
}

int CC_NEDITTeach(int panel, int control, int event, void *, int, int)
{
    // A value above PIXELS becomes PIXELS - 1 (1024 pixels and an entry of 1100 give 1023), and 0
    // becomes 1. Only the input and its millimetre display change; pset does not.
    DeviceRecords &records = Session().records;
    if (event != EVENT_COMMIT)
        return 0;
    int v = GetCtrlValInt(panel, control);
    if (v > records.hwinfo.PIXELS)
        v = records.hwinfo.PIXELS - 1;
    if (v == 0)
        v = 1;
    SetCtrlVal(panel, control, v);
    SetCtrlVal(pPara1, PARA1_TEACH_MM, PixelsToMillimetres(records.cal, static_cast<uint16_t>(v)));
    return 0;
}

int CC_NEDITToleranceUP(int panel, int control, int event, void *, int, int)
{
    // Reacts to every change and keeps the teach value plus the upper tolerance within the line,
    // using pset's teach value rather than the input's: teach 1000 on 1024 pixels with an entry of
    // 50 gives 23.
    DeviceRecords &records = Session().records;
    if (event != EVENT_VAL_CHANGED)
        return 0;
    int v = GetCtrlValInt(panel, control);
    if (records.pset.Teach_Value + v > records.hwinfo.PIXELS)
        v = records.hwinfo.PIXELS - records.pset.Teach_Value - 1;
    v = AtLeastOne(v);
    SetCtrlVal(panel, control, v);
    const double mm = PixelsToMillimetres(records.cal, static_cast<uint16_t>(v));
    SetCtrlVal(pPA, MAIN_TOL_UP_MM, mm);
    SetCtrlVal(pPara1, PARA1_TOL_UP_MM, mm);
    return 0;
}

int CC_NEDITToleranceLO(int panel, int control, int event, void *, int, int)
{
    // A lower tolerance above the teach value becomes teach - 1 (teach 100 and an entry of 150
    // give 99). A teach value of 0 would give -1, which AtLeastOne raises to 1.
    DeviceRecords &records = Session().records;
    if (event != EVENT_VAL_CHANGED)
        return 0;
    int v = GetCtrlValInt(panel, control);
    if (v > records.pset.Teach_Value)
        v = records.pset.Teach_Value - 1;
    v = AtLeastOne(v);
    SetCtrlVal(panel, control, v);
    const double mm = PixelsToMillimetres(records.cal, static_cast<uint16_t>(v));
    SetCtrlVal(pPA, MAIN_TOL_LO_MM, mm);
    SetCtrlVal(pPara1, PARA1_TOL_LO_MM, mm);
    return 0;
}

// After a teach the sensor holds the new value. Marking it as matched keeps the teach input from
// counting as an unsent edit.
void ShowTaughtValue()
{
    const DeviceRecords &records = Session().records;
    const uint16_t value = records.pset.Teach_Value;
    SetCtrlVal(pPara1, PARA1_NEDITTeach, value);
    SetCtrlVal(pPara1, PARA1_TEACH_MM, PixelsToMillimetres(records.cal, value));
    SetGraphCursor(pPA, MAIN_BARGRAPH, 1, value, 0.75);
    MatchSensorValue(&PSET::Teach_Value, value);
}

// Pressing the button raises teach_flag at once. On release, a stopped program teaches itself and
// shows the value when PushTEACH returns 0, then clears the flag.
int CC_ButtonTeach(int, int, int event, void *, int, int)
{
    LoopFlags &loopFlags = Session().loopFlags;
    if (event == EVENT_LEFT_CLICK) {
        loopFlags.teach_flag = 1;
    } else if (event == EVENT_COMMIT) {
        if (loopFlags.stop_flag == StopFlag::Stopped) {
            if (PushTEACH() == 0)
                ShowTaughtValue();
            loopFlags.teach_flag = 0;
        } else {
            loopFlags.teach_flag = 1;   // the running loop teaches between two of its exchanges
        }
    }
    return 0;
}

// The output-mode value for hardware type 1 is 4 for dark-pixel trigger modes (3 and up),
// otherwise 3.
int CC_DROPintrgMode(int panel, int control, int event, void *, int, int)
{
    if (event != EVENT_VAL_CHANGED)
        return 0;
    const int t = GetCtrlValInt(panel, control);
    ApplyIntTriggerRule(t, t >= 3 ? 4 : 3);
    return 0;
}

int CC_DROPhardware(int panel, int control, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SetToleranceInputsDimmed(GetCtrlValInt(panel, control));
    return 0;
}

int CC_DROPopMode(int panel, int control, int event, void *, int, int)
{
    if (event == EVENT_VAL_CHANGED)
        ShowResolutionLine(GetCtrlValInt(panel, control));
    return 0;
}

int CC_DROPanaMode(int, int, int, void *, int, int)
{
    return 0;   // its value is only read when the panel is collected
}

// The slider takes the percentage stored in pset for the new mode, not its current position. In
// AUTO_TRACK the raw toggle picks between the tracked curve (on) and the stored curve (off).
int CC_DROPvthdmode(int panel, int control, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    if (event != EVENT_COMMIT)
        return 0;
    const int m = GetCtrlValInt(panel, control);
    if (m == AUTO_TRACK) {
        SetDimmed(pPara2, PARA2_CBTNSaveThreshold, false);
        SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, static_cast<int>(records.pset.Video_Thd_Auto));
        PlotThreshold(GetCtrlValInt(pPA, MAIN_TOGGButtonRaw) != 0 ? records.thdArrayDYN : records.thdArrayEE);
    } else {
        SetDimmed(pPara2, PARA2_CBTNSaveThreshold, true);
        ComputeThresholdCurve(m, records.pset.Video_Thd_Fix);
        SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, static_cast<int>(records.pset.Video_Thd_Fix));
        PlotThreshold(records.thdArray);
    }
    SetLevelDisplaysDimmed(m);
    return 0;
}

int CC_SLIDEVideoThreshold(int panel, int control, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    // Grabbing the slider in any mode but FIX_VTHD stops the running loop.
    if (event == EVENT_LEFT_CLICK) {
        if (GetCtrlValInt(pPara2, PARA2_DROPvthdmode) != FIX_VTHD)
            Session().loopFlags.stop_flag = StopFlag::Stopped;
        return 0;
    }
    if (event != EVENT_COMMIT)
        return 0;
    ShowVideoGraph();
    const int m = GetCtrlValInt(pPara2, PARA2_DROPvthdmode);
    const uint16_t p = static_cast<uint16_t>(GetCtrlValInt(panel, control));
    // The video graph is cleared and redrawn with three plots: the profile, the stored curve, and
    // the tracked curve just computed from the slider.
    if (m == AUTO_TRACK) {
        ComputeTrackedCurve(p);
        double yProfile[VIDEO_POINTS], yStored[VIDEO_POINTS], yTracked[VIDEO_POINTS];
        for (int i = 0; i < VIDEO_POINTS; ++i) {
            yProfile[i] = records.adbuf[i];
            yStored[i] = records.thdArrayEE[i];
            yTracked[i] = records.thdArrayDYN[i];
        }
        DeleteGraphPlot(pPA, MAIN_VIDEOGRAPH, -1);
        PlotXY(pPA, MAIN_VIDEOGRAPH, records.xARRAY, yProfile, VIDEO_POINTS, VIDEO_PROFILE_COLOR);
        PlotXY(pPA, MAIN_VIDEOGRAPH, records.xARRAY, yStored, VIDEO_POINTS, VIDEO_CURVE_COLOR);
        // The tracked curve is told from the stored one by its dashed thin line.
        const int tracked = PlotXY(pPA, MAIN_VIDEOGRAPH, records.xARRAY, yTracked, VIDEO_POINTS, VIDEO_CURVE_COLOR);
        SetPlotLineStyle(pPA, MAIN_VIDEOGRAPH, tracked, VAL_DASH, 1);
        RefreshGraph(pPA, MAIN_VIDEOGRAPH);
    } else {
        ComputeThresholdCurve(m, p);
        PlotThreshold(records.thdArray);
    }
    return 0;
}

// Copies the tracked curve into the stored one and takes the slider as Video_Thd_Auto. It then
// writes to RAM or EEPROM as the target switch says, waits 0.2 s, and redraws the curve the sensor
// reports back when GetDATA(1) returns 1.
int CC_CBTNSaveThreshold(int, int, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    if (event != EVENT_COMMIT)
        return 0;
    ShowVideoGraph();
    // The store makes its exchanges at once; a loop that owns the link would be
    // waiting for its own reply underneath this callback.
    // The refusal is only shown: szStatus belongs to the exchange that may be waiting.
    if (Session().loopFlags.stop_flag == StopFlag::Running || ExchangeInProgress()) {
        ShowStatusText(THRESHOLD_BUSY_TEXT);
        return 0;
    }
    if (!ConfirmPopup("ATTENTION!", "Laser-Light measureing section must be uncovered!"))
        return 0;
    std::copy(records.thdArrayDYN, records.thdArrayDYN + VIDEO_POINTS, records.thdArrayEE);
    const uint16_t p = static_cast<uint16_t>(GetCtrlValInt(pPara2, PARA2_SLIDEVideoThreshold));
    records.pset.Video_Thd_Auto = p;
    if (GetCtrlValInt(pPara2, PARA2_BINSWTarget) == RAM)
        (void)WriteVideoDataToRAM(p);
    else
        (void)WriteVideoDataToEE(p);
    Delay(0.2);
    if (GetDATA(1) == 1) {
        std::copy(records.vtbuf, records.vtbuf + VIDEO_POINTS, records.thdArrayEE);
        PlotThreshold(records.thdArrayEE);
    }
    return 0;
}
