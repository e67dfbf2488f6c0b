// The two-point calibration page: take the pixel value of two reference
// objects of known diameter, fit the straight line, store slope and offset.
#include "calib/calib.h"

#include "link/commands.h"
#include "link/flags.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "measure/measure.h"
#include "model/catalogue.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <cmath>
#include <limits>

double pixel[2];
double umeter[2];
int16_t flagstep1 = 0, flagstep2 = 0;

namespace {
// The last Calc's line, so that Write can judge the objects' span while the
// slope input still shows that line (a slope typed by hand has no objects).
bool g_calcShown = false;
int32_t g_calcSlopeFixed = 0;
double g_calcSpanPx = -1.0;

// Shows the calibration note in full beside the inputs (empty: none), without
// the line feed a status text carries once it has gone to the connection log.
void ShowCalibrationNote(std::string note)
{
    while (!note.empty() && (note.back() == '\n' || note.back() == '\r'))
        note.pop_back();
    SetCtrlVal(pCal1, CAL1_NOTE, note);
}

// Why Calc gives no line for a slope Write would refuse, with what the
// operator can do about it; um: the diameters of the line's two points.
std::string CalcSlopeRefusal(const std::string &why, double slope, int count, const double *um)
{
    std::string hint;   // none for a rise the record keeps as 0
    if (slope <= 0.0) {
        if (count < 2)
            hint = " (the object's diameter must be above 0)";
        else if (um[0] == um[1])
            hint = " (the objects' diameters must differ)";
        else
            hint = " (the larger object must give the larger reading)";
    }
    return "Calc refused: " + why + hint + " - slope and offset not filled in!";
}

// The controls of one object: step box, diameter and Accept button.
struct ObjectControls {
    int step, diameter, accept;
};
const ObjectControls OBJECTS[2] = {{CAL1_CheckStep1, CAL1_NUMdiameter1, CAL1_ButtonAcceptObject1},
                                   {CAL1_CheckStep2, CAL1_NUMdiameter2, CAL1_ButtonAcceptObject2}};

void ResetStepBoxes()
{
    for (const ObjectControls &o : OBJECTS) {
        SetCtrlAttribute(pCal1, o.step, ATTR_DIMMED, 0);
        SetCtrlVal(pCal1, o.step, 0);
    }
}

int StepChanged(int which, int event)
{
    LoopFlags &loopFlags = Session().loopFlags;
    if (event != EVENT_VAL_CHANGED)
        return 0;
    const ObjectControls &self = OBJECTS[which];
    const ObjectControls &other = OBJECTS[1 - which];
    if (GetCtrlValInt(pCal1, self.step) != 0) {
        SetCtrlVal(pCal1, other.step, 0);
        SetCtrlAttribute(pCal1, self.accept, ATTR_DIMMED, 0);
        SetCtrlAttribute(pCal1, other.accept, ATTR_DIMMED, 1);
        if (loopFlags.stop_flag == StopFlag::Stopped) {
            (void)ActivateCalibration(1);   // it shows its own text
            Delay(0.2);
            PushRUN();
        } else {
            loopFlags.cal_start_flag = 1;
        }
    } else {
        SetCtrlAttribute(pCal1, self.accept, ATTR_DIMMED, 1);
        SetCtrlAttribute(pCal1, other.accept, ATTR_DIMMED, 1);
        loopFlags.cal_exit_flag = 1;
        loopFlags.stop_flag = StopFlag::Stopped;
    }
    return 0;
}

int AcceptObject(int which, int event)
{
    if (event == EVENT_LEFT_CLICK) {
        Session().loopFlags.stop_flag = StopFlag::Stopped;   // a running loop ends after its cycle; raw keeps the value shown
    } else if (event == EVENT_COMMIT) {
        const ObjectControls &self = OBJECTS[which];
        (which == 0 ? flagstep1 : flagstep2) = 1;
        pixel[which] = Session().records.raw.M_VALUE;
        umeter[which] = static_cast<uint32_t>(GetCtrlValDouble(pCal1, self.diameter));
        Session().loopFlags.cal_exit_flag = 1;
        SetCtrlAttribute(pCal1, CAL1_ButtonDoFit, ATTR_DIMMED, 0);
        SetCtrlAttribute(pCal1, self.accept, ATTR_DIMMED, 1);
        SetCtrlVal(pCal1, self.step, 0);
    }
    return 0;
}
} // namespace

bool LinFit(const double *x, const double *y, int n, double *z, double *slope, double *icept, double *meanSquaredError)
{
    if (n < 2)
        return false;
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < n; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    if (sxx == 0.0)
        return false;
    const double b = sxy / sxx;
    const double a = my - b * mx;
    double sse = 0.0;
    for (int i = 0; i < n; ++i) {
        z[i] = a + b * x[i];
        sse += (y[i] - z[i]) * (y[i] - z[i]);
    }
    *slope = b;
    *icept = a;
    *meanSquaredError = sse / n;
    return true;
}

const char *const CALC_NO_LINE_TEXT = "Calc failed: both objects at the same pixel - no calibration line!";
const char *const CALC_OUT_OF_RANGE_TEXT = "Calc failed: slope or offset beyond the calibration record!";

int32_t OffsetToRecord(double um)
{
    const double whole = std::trunc(um);
    if (std::isnan(whole))
        return 0;
    if (whole <= OFFSET_MIN_UM)
        return std::numeric_limits<int32_t>::min();
    if (whole >= OFFSET_MAX_UM)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(whole);
}

int32_t SlopeToFixed(double umPerPixel)
{
    const double fixed = std::trunc(UMSLOPE_SCALE * umPerPixel);
    // A slope typed beyond what the record holds is kept at the record's limit.
    if (!(fixed >= std::numeric_limits<int32_t>::min()))
        return std::isnan(fixed) ? 0 : std::numeric_limits<int32_t>::min();
    if (fixed > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(fixed);
}

void InitCalibration()
{
    pixel[0] = 241.0;
    pixel[1] = 662.0;
    umeter[0] = 7960.0;
    umeter[1] = 21960.0;
    flagstep1 = flagstep2 = 0;
    hide_flag = 1;
    calib_fname.clear();
    g_calcShown = false;
    g_calcSlopeFixed = 0;
    g_calcSpanPx = -1.0;
}

int CC_CheckStep1(int, int, int event, void *, int, int) { return StepChanged(0, event); }
int CC_CheckStep2(int, int, int event, void *, int, int) { return StepChanged(1, event); }
int CC_ButtonAcceptObject1(int, int, int event, void *, int, int) { return AcceptObject(0, event); }
int CC_ButtonAcceptObject2(int, int, int event, void *, int, int) { return AcceptObject(1, event); }

int CC_ButtonDoFit(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        (void)FitCalibration();   // it shows its own text
    return 0;
}

CalibrationLine FitCalibrationLine(const CalibrationObject *objects, int count)
{
    DeviceRecords &records = Session().records;
    std::string &szStatus = Session().szStatus;
    CalibrationLine line;
    // One object: the line through the origin and that object.
    double px[2] = {0.0, 0.0};
    double um[2] = {0.0, 0.0};
    for (int i = 0; i < count && i < 2; ++i) {
        px[2 - count + i] = objects[i].pixel;
        um[2 - count + i] = objects[i].um;
    }
    double z[2];
    double slope = 0.0, icept = 0.0, meanSquaredError = 0.0;
    if (!LinFit(px, um, 2, z, &slope, &icept, &meanSquaredError)) {
        // Two points at one pixel span no line: nothing to show or store.
        line.failure = CALC_NO_LINE_TEXT;
        szStatus = line.failure;
        ShowStatus();
        return line;
    }
    // A slope Write would refuse is not offered for writing either.
    if (const std::string why = SlopeNotAboveZero(slope); !why.empty()) {
        line.failure = CalcSlopeRefusal(why, slope, count, um);
        szStatus = line.failure;
        ShowStatus();
        return line;
    }
    const double offset = std::round(icept) + 0.0;   // no negative zero
    if (!(slope >= SLOPE_MIN_UM && slope <= SLOPE_MAX_UM && offset >= OFFSET_MIN_UM && offset <= OFFSET_MAX_UM)) {
        // The inputs would show one number and Write store another.
        line.failure = CALC_OUT_OF_RANGE_TEXT;
        szStatus = line.failure;
        ShowStatus();
        return line;
    }
    line.ok = true;
    line.slope = slope;
    line.offset = offset;
    line.spanPx = count == 2 ? std::fabs(px[1] - px[0]) : -1.0;
    line.note =
        CalibrationNote(slope, NominalPixelPitchUm(records.hwinfo.MODEL_CODE, records.hwinfo.HW_TYPE, records.hwinfo.PIXELS),
                        line.spanPx, records.hwinfo.PIXELS);
    if (!line.note.empty()) {
        szStatus = line.note;
        ShowStatus();
    }
    return line;
}

bool FitCalibration()
{
    CalibrationObject objects[2];
    int count = 0;
    for (int i = 0; i < 2; ++i)
        if ((i == 0 ? flagstep1 : flagstep2) == 1)
            objects[count++] = {pixel[i], umeter[i]};
    if (count == 0)
        objects[count++] = {pixel[0], umeter[0]};   // Calc before any Accept: the page's first object
    // The objects as the line uses them: one object goes second, the origin first.
    if (count == 1) {
        pixel[1] = objects[0].pixel;
        umeter[1] = objects[0].um;
        pixel[0] = umeter[0] = 0.0;
    }
    flagstep1 = flagstep2 = 0;
    SetCtrlAttribute(pCal1, CAL1_ButtonDoFit, ATTR_DIMMED, 1);
    const CalibrationLine line = FitCalibrationLine(objects, count);
    if (!line.ok) {
        // The inputs keep what they showed; the page says why, whole.
        SetCtrlAttribute(pCal1, CAL1_ButtonSaveCalValues, ATTR_DIMMED, 1);
        ShowCalibrationNote(line.failure);
        return false;
    }
    SetCtrlVal(pCal1, CAL1_NUMslope, line.slope);
    SetCtrlVal(pCal1, CAL1_NUMoffset, line.offset);
    SetCtrlAttribute(pCal1, CAL1_ButtonSaveCalValues, ATTR_DIMMED, 0);
    g_calcShown = true;
    g_calcSlopeFixed = SlopeToFixed(line.slope);
    g_calcSpanPx = line.spanPx;
    ShowCalibrationNote(line.note);
    return true;
}

std::string SlopeNotAboveZero(double umPerPixel)
{
    const int32_t fixed = SlopeToFixed(umPerPixel);
    if (fixed > 0)
        return {};
    const std::string slope = "slope " + CalibNumberText(umPerPixel) + " \u00B5m/pixel";
    if (umPerPixel > 0.0)
        return slope + " is stored as 0, not above 0";
    return slope + " is not above 0";
}

void ShowCalibrationOutcome(const std::string &text)
{
    if (!text.empty()) {
        Session().szStatus = text;
        ShowStatus();
    }
    ShowCalibrationNote(text);
}

const char *const CALIB_QUESTION_TITLE = "ATTENTION!";

std::string CalibrationQuestion(const std::string &note)
{
    return note + "\nWrite this slope and offset to the sensor anyway?";
}

std::vector<std::pair<int, int>> CalibrationInputsDiffering()
{
    std::vector<std::pair<int, int>> differ;
    if (!Session().calHeld.known)
        return differ;
    const CAL &held = Session().calHeld.cal;
    auto check = [&differ](int panel, int control, bool same) {
        if (!same)
            differ.emplace_back(panel, control);
    };
    check(pCal1, CAL1_NUMslope, SlopeToFixed(GetCtrlValDouble(pCal1, CAL1_NUMslope)) == held.UMSLOPE_x16384);
    check(pCal1, CAL1_NUMoffset, OffsetToRecord(GetCtrlValDouble(pCal1, CAL1_NUMoffset)) == held.UM_OFFSET);
    check(pCal2, CAL2_SERNO, GetCtrlValInt(pCal2, CAL2_SERNO) == held.SER_NO);
    check(pCal2, CAL2_HWTYPE, GetCtrlValInt(pCal2, CAL2_HWTYPE) == held.HW_TYPE);
    check(pCal2, CAL2_UMOFFSET, GetCtrlValInt(pCal2, CAL2_UMOFFSET) == held.UM_OFFSET);
    check(pCal2, CAL2_SLOPE, SlopeToFixed(GetCtrlValDouble(pCal2, CAL2_SLOPE)) == held.UMSLOPE_x16384);
    check(pCal2, CAL2_UMRANGE, GetCtrlValInt(pCal2, CAL2_UMRANGE) == held.UM_RANGE);
    check(pCal2, CAL2_XFDIVISOR, GetCtrlValInt(pCal2, CAL2_XFDIVISOR) == held.XF_DIVISOR);
    check(pCal2, CAL2_XFSIZE, GetCtrlValInt(pCal2, CAL2_XFSIZE) == held.XF_SIZE);
    return differ;
}

int CC_ButtonSaveCalValues(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_CLICK) {
        Session().szStatus = "STORE new calibration values ...";
        ShowStatus();
    } else if (event == EVENT_COMMIT) {
        (void)WriteCalibrationValues();   // it shows its own text
    }
    return 0;
}

CalibrationWrite WriteCalibration(double slopeUm, double offsetUm)
{
    DeviceRecords &records = Session().records;
    CalibrationWrite write;
    const int32_t fixed = SlopeToFixed(slopeUm);
    if (const std::string why = SlopeNotAboveZero(slopeUm); !why.empty()) {
        ShowCalibrationOutcome("Write refused: " + why + " - nothing sent!");
        write.result = WRITE_REFUSED;
        return write;
    }
    const bool calcLine = g_calcShown && fixed == g_calcSlopeFixed;
    const std::string note =
        CalibrationNote(fixed / UMSLOPE_SCALE, NominalPixelPitchUm(records.hwinfo.MODEL_CODE, records.hwinfo.HW_TYPE, records.hwinfo.PIXELS),
                        calcLine ? g_calcSpanPx : -1.0, records.hwinfo.PIXELS);
    if (!note.empty() && ConfirmPopup(CALIB_QUESTION_TITLE, CalibrationQuestion(note)) != 1) {
        ShowCalibrationOutcome("Calibration not written - nothing sent!");
        write.result = WRITE_NOT_CONFIRMED;
        return write;
    }
    records.cal.UM_OFFSET = OffsetToRecord(offsetUm);
    records.cal.UMSLOPE_x16384 = fixed;
    SetCtrlVal(pCal1, CAL1_NUMoffset, records.cal.UM_OFFSET);
    SetCtrlVal(pCal2, CAL2_UMOFFSET, records.cal.UM_OFFSET);
    SetCtrlVal(pCal1, CAL1_NUMslope, records.cal.UMSLOPE_x16384 / UMSLOPE_SCALE);
    SetCtrlVal(pCal2, CAL2_SLOPE, records.cal.UMSLOPE_x16384 / UMSLOPE_SCALE);
    write.cal = records.cal;
    write.result = 2;
    if (Session().loopFlags.stop_flag == StopFlag::Stopped)
        write.result = ActivateCalibration(2);
    else
        Session().loopFlags.cal_save_flag = 1;
    ResetStepBoxes();
    // Stored or left to the loop: no note; the sensor did not take them: its reason.
    ShowCalibrationNote(write.result == 0 ? Session().szStatus : std::string());
    return write;
}

int WriteCalibrationValues()
{
    return WriteCalibration(GetCtrlValDouble(pCal1, CAL1_NUMslope), GetCtrlValDouble(pCal1, CAL1_NUMoffset)).result;
}

int CC_CBTNDiscardCalib(int, int, int event, void *, int, int)
{
    HeldCalibration &calHeld = Session().calHeld;
    if (event == EVENT_LEFT_CLICK) {
        ShowStatusText("STOP calibration...");
    } else if (event == EVENT_COMMIT) {
        if (Session().loopFlags.stop_flag == StopFlag::Stopped)
            (void)ActivateCalibration(0);   // it shows its own text
        else
            Session().loopFlags.cal_exit_flag = 1;
        SetCtrlAttribute(pCal1, CAL1_ButtonAcceptObject1, ATTR_DIMMED, 1);
        SetCtrlAttribute(pCal1, CAL1_ButtonAcceptObject2, ATTR_DIMMED, 1);
        SetCtrlAttribute(pCal1, CAL1_ButtonDoFit, ATTR_DIMMED, 1);
        ResetStepBoxes();
        // What was typed or computed is discarded: the inputs show the sensor's
        // calibration again, so that a later Write sends nothing new.
        if (calHeld.known) {
            SetCtrlVal(pCal1, CAL1_NUMslope, calHeld.cal.UMSLOPE_x16384 / UMSLOPE_SCALE);
            SetCtrlVal(pCal1, CAL1_NUMoffset, calHeld.cal.UM_OFFSET);
        }
        g_calcShown = false;
        ShowCalibrationNote({});
    }
    return 0;
}
