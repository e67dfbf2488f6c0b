// The unit state (pixel or millimetre) shared by the graphs and displays.
#include "model/units.h"

#include "link/records.h"
#include "link/session.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <cmath>

// Switches the graphs and numeric displays between pixel and millimetre units, keeping mm_flag and
// records.xARRAY in line with the chosen unit. ApplyUnits takes xARRAY from one of the two x
// tables, rescales the roll graph's y axis and the video graph's x axis, and sets the displays'
// decimals. It reads MAXRANGE_MM, ADCMAX, PRECISION and hwinfo.PIXELS from the records, so these
// must hold the sensor's values before it is called.
int32_t mm_flag = 0;
int32_t deco_flag = 1;

void ApplyUnits(bool millimetres)
{
    DeviceRecords &records = Session().records;
    const int maxMinDisplays[] = {MAIN_MAXMIN_ACT, MAIN_MAXMIN_MAX, MAIN_MAXMIN_MIN};
    if (millimetres) {
        mm_flag = 1;
        records.xARRAY = records.xArray_mm;
        // The upper bound is rounded up to a whole millimetre: a MAXRANGE_MM of 12.3 gives an axis
        // from 1 to 13.
        SetAxisScalingMode(pPA, MAIN_ROLLGRAPH, VAL_LEFT_YAXIS, true, 1.0, std::ceil(records.MAXRANGE_MM));
        // In millimetres the sensor axis starts at 0; in pixels it starts at 1.
        SetAxisScalingMode(pPA, MAIN_VIDEOGRAPH, VAL_XAXIS, true, 0.0, records.MAXRANGE_MM);
        SetAxisLabel(pPA, MAIN_VIDEOGRAPH, VAL_XAXIS, "Linear-image-sensor [mm]");
        for (int c : maxMinDisplays)
            SetCtrlAttribute(pPA, c, ATTR_PRECISION, static_cast<int>(records.PRECISION));
        // Mean and spread one decimal finer than the values they come from.
        SetCtrlAttribute(pPA, MAIN_STAT_MEAN, ATTR_PRECISION, static_cast<int>(records.PRECISION) + 1);
        SetCtrlAttribute(pPA, MAIN_STAT_SDEV, ATTR_PRECISION, static_cast<int>(records.PRECISION) + 1);
    } else {
        mm_flag = 0;
        records.xARRAY = records.xArray_pix;
        SetAxisScalingMode(pPA, MAIN_ROLLGRAPH, VAL_LEFT_YAXIS, true, 1.0, records.ADCMAX);
        SetAxisScalingMode(pPA, MAIN_VIDEOGRAPH, VAL_XAXIS, true, 1.0, records.hwinfo.PIXELS);
        SetAxisLabel(pPA, MAIN_VIDEOGRAPH, VAL_XAXIS, "linear-image-sensor [pixel]");
        for (int c : maxMinDisplays)
            SetCtrlAttribute(pPA, c, ATTR_PRECISION, 0);
        // In pixels the decimals do not follow PRECISION: two, whatever the sensor's resolution.
        SetCtrlAttribute(pPA, MAIN_STAT_MEAN, ATTR_PRECISION, 2);
        SetCtrlAttribute(pPA, MAIN_STAT_SDEV, ATTR_PRECISION, 2);
    }
}
