// mx-zelph-cli calib read, calib write and calib fit: the calibration record in
// the sensor and the two-point fit.
#include "cli/cli.h"

#include "calib/calib.h"
#include "files/numtext.h"
#include "link/commands.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Numbers are read as ParseReal reads them.
bool ParseNumber(const std::string &text, double &out) { return ParseReal(text, out); }

// A PIXEL:UM point of calib fit.
bool ParsePoint(const std::string &text, double &px, double &um)
{
    // Splits at the first colon, e.g. "120.5:300" gives px 120.5 and um 300. A text without a
    // colon, an unreadable side or a negative value is rejected.
    const std::size_t colon = text.find(':');
    return colon != std::string::npos && ParseNumber(text.substr(0, colon), px) &&
           ParseNumber(text.substr(colon + 1), um) && px >= 0 && um >= 0;
}

// Defaults of 0 are never used: ParseWrite fails unless both options were given.
struct WriteArgs {
    double slope = 0;
    double offset = 0;
};

// args[0] is "write", so the scan starts at 1. Each option takes the next argument, and a repeated
// option keeps its last value. An option at the very end has no value and is reported as an
// unexpected argument.
bool ParseWrite(const std::vector<std::string> &args, WriteArgs &w, std::string &error)
{
    bool slope = false, offset = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        if ((a == "--slope" || a == "--offset") && i + 1 < args.size()) {
            double v = 0;
            if (!ParseNumber(args[++i], v)) {
                error = a + " expects a number, got '" + args[i] + "'";
                return false;
            }
            if (a == "--slope") {
                w.slope = v;
                slope = true;
            } else {
                w.offset = v;
                offset = true;
            }
        } else {
            error = "unexpected argument '" + a + "'";
            return false;
        }
    }
    if (!slope || !offset) {
        error = "calib write needs --slope UM_PER_PIXEL and --offset UM";
        return false;
    }
    // Both values must fit a signed 32-bit field: the slope as slope × UMSLOPE_SCALE, the offset
    // as it is.
    if (std::fabs(w.slope * UMSLOPE_SCALE) > 2147483647.0 || std::fabs(w.offset) > 2147483647.0) {
        error = "slope or offset beyond what the calibration record holds";
        return false;
    }
    // The sensor would read every value as the offset.
    if (const std::string why = SlopeNotAboveZero(w.slope); !why.empty()) {
        error = "--slope must be above 0: " + why;
        return false;
    }
    return true;
}

// Runs before the link opens. RunCalib depends on it and does not check parse results again.
int CheckCalib(const std::vector<std::string> &args)
{
    if (args.empty())
        return CliFail(EXIT_USAGE, "calib expects read, write or fit");
    std::string error;
    if (args[0] == "read") {
        if (args.size() != 1)
            return CliFail(EXIT_USAGE, "calib read takes no arguments");
    } else if (args[0] == "write") {
        WriteArgs w;
        if (!ParseWrite(args, w, error))
            return CliFail(EXIT_USAGE, error);
    } else if (args[0] == "fit") {
        // Scratch values: the points are only validated here and parsed again in RunCalib.
        double px, um;
        if (args.size() < 2 || args.size() > 3)
            return CliFail(EXIT_USAGE, "calib fit expects one or two PIXEL:UM points");
        for (std::size_t i = 1; i < args.size(); ++i)
            if (!ParsePoint(args[i], px, um))
                return CliFail(EXIT_USAGE, "not a PIXEL:UM point: '" + args[i] + "'");
    } else {
        return CliFail(EXIT_USAGE, "unknown calib command '" + args[0] + "'");
    }
    return EXIT_OK;
}

// Prints both the raw fixed-point slope and the um/pixel value derived from it.
void PrintCal(const CAL &cal)
{
    std::printf("HW-TYPE: %d\n", static_cast<int>(cal.HW_TYPE));
    std::printf("SER-NO: %u\n", static_cast<unsigned>(cal.SER_NO));
    std::printf("XF-DIVISOR: %u\n", static_cast<unsigned>(cal.XF_DIVISOR));
    std::printf("XF-SIZE: %u\n", static_cast<unsigned>(cal.XF_SIZE));
    std::printf("UMSLOPE_x16384: %d\n", static_cast<int>(cal.UMSLOPE_x16384));
    std::printf("slope[um/pixel]: %s\n", FormatReal(cal.UMSLOPE_x16384 / UMSLOPE_SCALE).c_str());
    std::printf("UM-OFFSET: %d\n", static_cast<int>(cal.UM_OFFSET));
    std::printf("UM-RANGE: %d\n", static_cast<int>(cal.UM_RANGE));
}

int RunCalib(const std::vector<std::string> &args)
{
    if (args[0] == "read") {
        const RecordRead<CAL> read = ReadCalibrationRecord();
        if (!read.ok())
            return CliFail(EXIT_SENSOR, SensorFailureText());
        PrintCal(read.record);
        return EXIT_OK;
    }
    if (args[0] == "write") {
        WriteArgs w;
        std::string error;
        // The result is ignored because CheckCalib already accepted these arguments.
        ParseWrite(args, w, error);
        // Results: WRITE_NOT_CONFIRMED (no --yes) and WRITE_REFUSED exit with the usage status,
        // REFUSED printing the session's status text. Any other result but 1 is a sensor failure.
        const CalibrationWrite written = WriteCalibration(w.slope, w.offset);
        if (written.result == WRITE_NOT_CONFIRMED)
            return CliFail(EXIT_USAGE, "calibration not written; give --yes to write it");
        if (written.result == WRITE_REFUSED)
            return CliFail(EXIT_USAGE, Session().szStatus);
        if (written.result != 1)
            return CliFail(EXIT_SENSOR, SensorFailureText());
        std::printf("UMSLOPE_x16384: %d\nUM-OFFSET: %d\n", static_cast<int>(written.cal.UMSLOPE_x16384),
                    static_cast<int>(written.cal.UM_OFFSET));
        return EXIT_OK;
    }
    // fit: the Calc button's line through the given objects.
    CalibrationObject objects[2];
    int count = 0;
    // CheckCalib ensured one or two points, so count ends at 1 or 2.
    for (std::size_t i = 1; i < args.size() && count < 2; ++i, ++count)
        ParsePoint(args[i], objects[count].pixel, objects[count].um);
    SetStatusEcho(false);   // a failure is said once, in the failure line
    const CalibrationLine line = FitCalibrationLine(objects, count);
    if (!line.ok)
        return CliFail(EXIT_USAGE, line.failure);   // no sensor was asked: the points given cannot make a line
    // + 0.0: a slope of -0 (a quotient that underflowed) prints as 0.
    std::printf("slope[um/pixel]: %s\noffset[um]: %ld\n", FormatReal(line.slope + 0.0).c_str(),
                std::lround(line.offset));
    return EXIT_OK;
}

// fit is the only subcommand that runs without the sensor. An empty argument list counts as
// needing it.
bool CalibNeedsSensor(const std::vector<std::string> &args) { return args.empty() || args[0] != "fit"; }

const char *const CALIB_USAGE =
    "usage: mx-zelph-cli LINK calib read\n"
    "       mx-zelph-cli LINK [--yes] calib write --slope UM_PER_PIXEL --offset UM\n"
    "       mx-zelph-cli calib fit PIXEL:UM [PIXEL:UM]\n"
    "\n"
    "read   reads the calibration record from the sensor's XFLASH page 1 and\n"
    "       prints its fields.\n"
    "write  stores slope and offset in the sensor as the calibration page's Write\n"
    "       button does (the slope is kept as 16384 x slope, truncated). A slope\n"
    "       not above 0 is refused (exit 2). A slope more than 50 % away from the\n"
    "       model's nominal pixel pitch is a question: written only with --yes,\n"
    "       otherwise nothing is sent (exit 2).\n"
    "fit    prints slope and offset of the straight line through the objects, as\n"
    "       the Calc button computes them; with one object the line passes\n"
    "       through the origin. Needs no sensor. Objects at one pixel, or a\n"
    "       slope or offset the record cannot hold, give no line: exit 1.\n";

// The true needsSensor is overridden per argument list by CalibNeedsSensor.
const CliRegistrar calib({"calib", "read or write the sensor's calibration, or fit one", CALIB_USAGE, true, 60,
                          RunCalib, CheckCalib, CalibNeedsSensor});

} // namespace
