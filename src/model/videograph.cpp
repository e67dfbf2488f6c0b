// Drawing of the video graph.
#include "model/videograph.h"

#include "link/records.h"
#include "rt/controls.h"
#include "rt/rt.h"

void PlotVIDEOCurve(const uint16_t *profile, const uint16_t *curve, const double *x, int16_t count)
{
    int n = count;
    if (n < 0)
        n = 0;
    if (n > VIDEO_POINTS)
        n = VIDEO_POINTS;
    double yProfile[VIDEO_POINTS];
    double yCurve[VIDEO_POINTS];
    for (int i = 0; i < n; ++i) {
        yProfile[i] = profile[i];
        yCurve[i] = curve[i];
    }
    DeleteGraphPlot(pPA, MAIN_VIDEOGRAPH, -1);
    PlotXY(pPA, MAIN_VIDEOGRAPH, x, yProfile, n, VIDEO_PROFILE_COLOR);
    PlotXY(pPA, MAIN_VIDEOGRAPH, x, yCurve, n, VIDEO_CURVE_COLOR);
    RefreshGraph(pPA, MAIN_VIDEOGRAPH);
}

void ShowVideoGraph()
{
    // The whole video view, as the video loop shows it: without the roll
    // graph's caption and zoom toggle, which belong to the readings.
    SetCtrlAttribute(pPA, MAIN_VIDEOGRAPH, ATTR_VISIBLE, 1);
    SetCtrlAttribute(pPA, MAIN_VIDEOAXISLABEL, ATTR_VISIBLE, 1);
    SetCtrlAttribute(pPA, MAIN_TOGGButtonRaw, ATTR_VISIBLE, 1);
    SetCtrlAttribute(pPA, MAIN_ROLLGRAPH, ATTR_VISIBLE, 0);
    SetCtrlAttribute(pPA, MAIN_ROLLCAPTION, ATTR_VISIBLE, 0);
    SetCtrlAttribute(pPA, MAIN_TOGGButtonZoom, ATTR_VISIBLE, 0);
}
