// Display units of the graphs and the max/min group (pixel or millimetre) and
// the visibility state of the max/min group.
#pragma once

#include <cstdint>

// 0 pixel units, 1 millimetre units; follows the unit switch.
extern int32_t mm_flag;
// 1 while the max/min group is shown; remembered in the settings file.
extern int32_t deco_flag;

// Applies a unit state to the tables and graphs: mm_flag, xARRAY, the roll
// graph's y range, the video graph's x range and axis label, and the decimals
// of the max/min group's and the statistics' displays. It neither sets the decimals of the video
// axis labels nor redraws anything; the unit switch adds those itself.
void ApplyUnits(bool millimetres);
