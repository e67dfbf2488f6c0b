// The video graph: the intensity profile and a threshold curve.
#pragma once

#include <cstdint>

// Redraws the video graph with exactly two plots over x: the profile in red and
// the curve in dark green. count is limited to the 256 points of the tables.
void PlotVIDEOCurve(const uint16_t *profile, const uint16_t *curve, const double *x, int16_t count);

// Puts the video view in front, as the video loop does: the video graph, its
// axis label and the raw-video switch shown; the roll graph, its caption and
// the zoom toggle hidden. For the threshold controls, whose curve is drawn
// there; a parameter read (Get, connecting) leaves the view as it is.
void ShowVideoGraph();

constexpr int VIDEO_PROFILE_COLOR = 0xFF0000;   // RGB 255, 0, 0
constexpr int VIDEO_CURVE_COLOR = 0x008000;     // RGB 0, 128, 0
