// The plausibility note of a computed calibration line: a slope far from the
// model's pixel pitch, or reference objects too close together for the slope
// to mean much. Calc shows it; Write asks before it stores such a line.
#include "calib/calib.h"

#include "files/numtext.h"

#include <algorithm>
#include <cmath>

std::string CalibNumberText(double v)
{
    if (!std::isfinite(v))
        return FormatReal(v);
    if (v == 0.0)
        return "0";
    // Decimals for 6 significant digits: a slope of 1e-07 reads 0.0000001, not 1e-07.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    std::string text = FormatFixed(v, std::clamp(5 - exponent, 0, 15));
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    if (text == "-0")
        text = "0";
    return text;
}

std::string CalibrationNote(double slopeUm, double nominalUm, double objectSpanPx, int pixels)
{
    std::string slopePart, spanPart;
    // Halves and twentieths multiplied out, so that the limits themselves compare exactly.
    if (nominalUm > 0.0 && !(2.0 * std::fabs(slopeUm - nominalUm) <= nominalUm))
        slopePart = "slope " + CalibNumberText(slopeUm) + " \u00B5m/pixel is more than 50 % away from the nominal " +
                    CalibNumberText(nominalUm) + " \u00B5m/pixel";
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
