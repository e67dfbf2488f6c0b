// The plausibility note of a computed calibration line: a slope far from the
// model's pixel pitch, or reference objects too close together for the slope
// to mean much. Calc shows it; Write asks before it stores such a line.
#include "calib/calib.h"

#include "files/numtext.h"

#include <cmath>

std::string CalibrationNote(double slopeUm, double nominalUm, double objectSpanPx, int pixels)
{
    std::string slopePart, spanPart;
    // Halves and twentieths multiplied out, so that the limits themselves compare exactly.
    if (nominalUm > 0.0 && !(2.0 * std::fabs(slopeUm - nominalUm) <= nominalUm))
        slopePart = "slope " + FormatReal(slopeUm, 6) + " \u00B5m/pixel is more than 50 % away from the nominal " +
                    FormatReal(nominalUm, 6) + " \u00B5m/pixel";
    if (objectSpanPx >= 0.0 && pixels > 0 && 20.0 * objectSpanPx < pixels)
        spanPart = "the objects are only " + FormatFixed(objectSpanPx, 0) + " pixels apart, less than 5 % of the " +
                   std::to_string(pixels) + " pixels";
    if (slopePart.empty() && spanPart.empty())
        return {};
    std::string note = "Check the calibration: ";
    note += slopePart;
    if (!slopePart.empty() && !spanPart.empty())
        note += "; ";
    note += spanPart;
    note += "!";
    return note;
}
