// The roll graph: six traces of the recent measurement history with the
// tolerance band, and the max/min group's visibility.
#include "link/session.h"
#include "measure/measure.h"

#include "link/flags.h"
#include "link/records.h"
#include "model/units.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <cmath>
#include <cstring>
#include <string>

uint16_t tol = 0;
double arrayNORM[ROLL_TRACES * ROLL_POINTS];

namespace {
const std::string Y_NAME_PIXEL = "Measurement-Value [pixel]";
const std::string Y_NAME_MM = "Measurement-Value [mm]";

// The history of arrayNORM in pixels, and before it the point the screen
// still shows that dropped out of arrayNORM: a unit change converts what the
// screen shows from it, so that no point is shown in the unit it was taken in.
double arrayPIX[ROLL_TRACES * ROLL_POINTS_PER_SCREEN];
// The zoom window of the newest point, in pixels (after clamping).
int zoomMin = 1;
int zoomMax = 1;

// One point of the history in the unit shown.
void ToShownUnit(const double *pixels, double *shown)
{
    const double scale = mm_flag ? Session().records.YSCALE_FAC : 1.0;
    for (int i = 0; i < ROLL_TRACES; ++i)
        shown[i] = pixels[i] * scale;
}

// The y axis in the unit shown: its name, precision and range (the full line,
// or the zoom window around the set-point and the tolerances).
void ShowRollAxis()
{
    DeviceRecords &records = Session().records;
    double yFull = records.hwinfo.PIXELS;
    double lo = zoomMin, hi = zoomMax;
    if (mm_flag == 0) {
        SetAxisPrecision(pPA, MAIN_ROLLGRAPH, VAL_LEFT_YAXIS, 0);
        SetAxisLabel(pPA, MAIN_ROLLGRAPH, VAL_LEFT_YAXIS, Y_NAME_PIXEL);
    } else {
        SetAxisPrecision(pPA, MAIN_ROLLGRAPH, VAL_LEFT_YAXIS, 2);
        SetAxisLabel(pPA, MAIN_ROLLGRAPH, VAL_LEFT_YAXIS, Y_NAME_MM);
        yFull = static_cast<int>(std::ceil(records.MAXRANGE_MM));
        lo = static_cast<int>(records.YSCALE_FAC * zoomMin);
        hi = static_cast<int>(std::ceil(records.YSCALE_FAC * zoomMax));
    }
    if (GetCtrlValInt(pPA, MAIN_TOGGButtonZoom) == 0)
        SetAxisScalingMode(pPA, MAIN_ROLLGRAPH, VAL_LEFT_YAXIS, true, 0.0, yFull);
    else
        SetAxisScalingMode(pPA, MAIN_ROLLGRAPH, VAL_LEFT_YAXIS, true, lo, hi);
}
} // namespace

int MeasuringSetPoint()
{
    const int pixels = Session().records.hwinfo.PIXELS;
    int s = static_cast<int16_t>(Session().records.raw.TEACH_VAL);
    if (s < 1)
        s = 1;
    if (s > pixels - 1)
        s = pixels;
    return s;
}

void ToleranceBand(int &upper, int &lower)
{
    DeviceRecords &records = Session().records;
    if (records.pset.Hardware_Mode == 1 || records.pset.Hardware_Mode == 3) {
        upper = lower = tol;
    } else {
        upper = records.pset.Upper_Tolerance;
        lower = records.pset.Lower_Tolerance;
    }
}

void PlotRAWGraph()
{
    DeviceRecords &records = Session().records;
    const int n = records.hwinfo.PIXELS;
    const int m = records.raw.M_VALUE;

    int a, b;
    switch (records.pset.Analog_Out_Mode) {
    case 0: a = m; b = m; break;
    case 1: a = records.raw.MAX_VAL; b = m; break;
    case 2: a = m; b = records.raw.MIN_VAL == n - 1 ? 1 : records.raw.MIN_VAL; break;
    case 3: a = records.raw.MAX_VAL; b = records.raw.MIN_VAL; break;
    default: a = 1; b = n - 1; break;
    }

    const int s = MeasuringSetPoint();
    int tu, tl;
    ToleranceBand(tu, tl);
    SetCtrlVal(pPA, MAIN_TOL_UP_MM, PixelsToMillimetres(records.cal, static_cast<uint16_t>(tu)));
    SetCtrlVal(pPA, MAIN_TOL_LO_MM, PixelsToMillimetres(records.cal, static_cast<uint16_t>(tl)));
    int upper = static_cast<int16_t>(s + tu);
    int lower = static_cast<int16_t>(s - tl);

    int yMin, yMax;
    if (tl < 40) {
        yMin = s - 40;
        if (m < yMin)
            yMin = m - 60;
    } else {
        yMin = s - 2 * tl;
        if (m < yMin)
            yMin = m - 100;
    }
    if (tu < 40) {
        yMax = s + 40;
        if (m > yMax)
            yMax = m + 60;
    } else {
        yMax = s + 2 * tu;
        if (m > yMax)
            yMax = m + 100;
    }

    std::memmove(arrayNORM, arrayNORM + ROLL_TRACES, sizeof arrayNORM - ROLL_TRACES * sizeof arrayNORM[0]);
    std::memmove(arrayPIX, arrayPIX + ROLL_TRACES, sizeof arrayPIX - ROLL_TRACES * sizeof arrayPIX[0]);
    double *newest = arrayNORM + ROLL_TRACES * (ROLL_POINTS - 1);
    double *newestPixels = arrayPIX + ROLL_TRACES * (ROLL_POINTS_PER_SCREEN - 1);
    SetStripChartLayout(pPA, MAIN_ROLLGRAPH, ROLL_TRACES, ROLL_POINTS_PER_SCREEN);

    if (upper > n - 1)
        upper = n - 1;
    if (lower < 1)
        lower = 1;
    if (yMax > n - 1)
        yMax = n - 1;
    if (yMin < 1)
        yMin = 1;

    const double values[ROLL_TRACES] = {double(upper), double(lower), double(s), double(m), double(b), double(a)};
    std::memcpy(newestPixels, values, sizeof values);
    ToShownUnit(newestPixels, newest);
    zoomMin = yMin;
    zoomMax = yMax;
    ShowRollAxis();
    // The chart keeps what its screen shows and gets one point a cycle; a chart
    // that holds less than the history (at start, or cleared) gets the whole
    // history once, so that the zeros of a fresh history show left of the newest.
    if (StripChartPoints(pPA, MAIN_ROLLGRAPH) < ROLL_POINTS)
        PlotStripChart(pPA, MAIN_ROLLGRAPH, arrayNORM, ROLL_TRACES * ROLL_POINTS);
    else
        PlotStripChart(pPA, MAIN_ROLLGRAPH, newest, ROLL_TRACES);
}

void ShowRollGraphInUnit()
{
    const double *history = arrayPIX + ROLL_TRACES;
    for (int i = 0; i < ROLL_POINTS; ++i)
        ToShownUnit(history + ROLL_TRACES * i, arrayNORM + ROLL_TRACES * i);
    ShowRollAxis();
    // A chart that shows nothing yet stays empty.
    const int shown = StripChartPoints(pPA, MAIN_ROLLGRAPH);
    if (shown == 0)
        return;
    ClearStripChart(pPA, MAIN_ROLLGRAPH);
    SetStripChartLayout(pPA, MAIN_ROLLGRAPH, ROLL_TRACES, ROLL_POINTS_PER_SCREEN);
    if (shown > ROLL_POINTS) {
        double dropped[ROLL_TRACES];
        ToShownUnit(arrayPIX, dropped);
        PlotStripChart(pPA, MAIN_ROLLGRAPH, dropped, ROLL_TRACES);
    }
    PlotStripChart(pPA, MAIN_ROLLGRAPH, arrayNORM, ROLL_TRACES * ROLL_POINTS);
}

int CC_TOGGButtonZoom(int, int, int event, void *, int, int)
{
    if (event == EVENT_VAL_CHANGED)
        ShowRollAxis();
    return 0;
}

int CC_DECOmaxmin1(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_LEFT_DOUBLE_CLICK)
        return 0;
    deco_flag = deco_flag ? 0 : 1;
    const int members[] = {MAIN_MAXMIN_ACT, MAIN_MAXMIN_MAX, MAIN_MAXMIN_MIN, MAIN_ButtonReset};
    for (int c : members)
        SetCtrlAttribute(panel, c, ATTR_VISIBLE, deco_flag);
    SetCtrlAttribute(panel, MAIN_DECOmaxmin1, ATTR_VISIBLE, 1);
    return 0;
}
