// Calibration: the two-point calibration page (slope and offset from two
// reference objects) and the XFLASH page (the calibration record in the sensor).
#pragma once

#include "link/recordread.h"
#include "link/records.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern double pixel[2];      // pixel values of object 1 and 2
extern double umeter[2];     // diameters of object 1 and 2 in µm
extern int16_t flagstep1, flagstep2;
extern int32_t hide_flag;    // 1 while the XFLASH controls are hidden
extern std::string calib_fname;

// Least-squares straight line through n points: slope, intercept, mean squared
// error and the fitted values z. False (outputs untouched) when the x values do
// not span a line (fewer than two points, or all x equal).
[[nodiscard]] bool LinFit(const double *x, const double *y, int n, double *z, double *slope, double *icept, double *meanSquaredError);

// 16384 x a slope in µm per pixel, truncated toward zero, kept within 32 bits.
int32_t SlopeToFixed(double umPerPixel);
// An offset in µm as the record holds it: truncated toward zero, kept within 32 bits.
int32_t OffsetToRecord(double um);
// The slopes and offsets the calibration record can hold (the inputs' ranges).

// Status texts of a Calc that gives no line to store.
extern const char *const CALC_NO_LINE_TEXT;
extern const char *const CALC_OUT_OF_RANGE_TEXT;

// A number as the calibration texts write it: plain decimal with the dot and
// never an exponent, 6 significant digits (at most 15 decimals), trailing zeros
// dropped: "-1000", "0.0000001", "7.9375", "1555.56", "0.123457".
std::string CalibNumberText(double v);

// A computed calibration line that deserves a second look, as one status line:
// the slope more than 50 % away from the nominal pixel pitch (skipped when the
// nominal pitch is 0, unknown), or two objects less than 5 % of the sensor's
// pixels apart (objectSpanPx below 0: one object only, no span to judge).
// Empty when neither applies.
std::string CalibrationNote(double slopeUm, double nominalUm, double objectSpanPx, int pixels);

// Why a slope cannot be stored: empty when 16384 x the slope, truncated, is
// above 0; else a text naming the slope ("slope 0 µm/pixel is not above 0").
// A slope of 0 or below makes the sensor read every value as the offset.
// The one rule for every slope: Calc refuses to fill it in, and both Write
// buttons (and the command line's calib write) refuse to store it.
std::string SlopeNotAboveZero(double umPerPixel);

// The outcome of a Calc or a Write, in the status line and, whole, in the
// calibration note of the two-point page (empty: the note is cleared), so that
// the note never keeps the text of an earlier outcome.
void ShowCalibrationOutcome(const std::string &text);

// The question Write asks before it stores a line the calibration note applies to.
extern const char *const CALIB_QUESTION_TITLE;
std::string CalibrationQuestion(const std::string &note);

// Reads the calibration record from the sensor's XFLASH page 1 (its status text
// in the status line); nothing else changes. Refused while a mode-1 recording runs.
[[nodiscard]] RecordRead<CAL> ReadCalibrationRecord();

// Write: slope (µm/pixel) and offset (µm) into `cal` and to the sensor. A slope
// not above 0 is refused with a status text; when the calibration note applies
// (the slope against the model's nominal pitch, and the objects' span while the
// slope is the last Calc's), Write asks first. The inputs then show what the
// record holds. `result` is 1 stored, 0 the sensor did not take them, 2 left to
// the running loop, WRITE_REFUSED or WRITE_NOT_CONFIRMED (nothing sent, inputs
// and `cal` unchanged); `cal` is the record as written.
constexpr int WRITE_REFUSED = -1;
constexpr int WRITE_NOT_CONFIRMED = -2;
struct [[nodiscard]] CalibrationWrite {
    int result = WRITE_REFUSED;
    CAL cal{};
};
[[nodiscard]] CalibrationWrite WriteCalibration(double slopeUm, double offsetUm);
// The Write button: WriteCalibration with the two-point page's inputs; its result.
[[nodiscard]] int WriteCalibrationValues();

// The calibration inputs (two-point page's slope and offset, the XFLASH page's
// fields) whose values differ from the calibration the sensor holds, as
// (panel, control); none while that is unknown. Write would change these.
std::vector<std::pair<int, int>> CalibrationInputsDiffering();
// A reference object: its pixel value and its diameter in µm.
struct CalibrationObject {
    double pixel = 0.0;
    double um = 0.0;
};
// The line Calc computes: slope (µm/pixel) and offset (µm, rounded); `ok`
// false when there is no line to store, `failure` then saying why (the text
// the status line shows).
// `spanPx` is the objects' distance in pixels, below 0 for one object; `note`
// the line's calibration note (empty: none).
struct [[nodiscard]] CalibrationLine {
    bool ok = false;
    std::string failure;
    double slope = 0.0;
    double offset = 0.0;
    double spanPx = -1.0;
    std::string note;
};
// The straight line through the objects (one object: through the origin too).
// No line when both are at one pixel (CALC_NO_LINE_TEXT), when Write would
// refuse its slope (SlopeNotAboveZero: "Calc refused: ..."), or when its slope
// or offset is beyond the record (CALC_OUT_OF_RANGE_TEXT); the text goes to the
// status line. The calibration note of a line, when it applies, goes there too.
[[nodiscard]] CalibrationLine FitCalibrationLine(const CalibrationObject *objects, int count);
// The Calc button's fit over the accepted objects; shows slope and offset and
// enables Write. Returns false when there is no line to store: the inputs then
// keep their values, Write stays dimmed and the note on the page says why.
[[nodiscard]] bool FitCalibration();

// Start-up values of the calibration globals.
void InitCalibration();
void InstallCalibrationCallbacks();

int CC_CheckStep1(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CheckStep2(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonAcceptObject1(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonAcceptObject2(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonDoFit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonSaveCalValues(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CBTNDiscardCalib(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_TEXTcalibration(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_RBTHeader(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_RBTLookup(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_WriteXFLASH(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ReadXFLASH(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_PICBTNcalibfile(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
