// The plausibility note of a computed calibration line, and the nominal pixel
// pitch of the catalogue it is judged against.
#include "calib/calib.h"
#include "link/session.h"
#include "modelstate.h"

#include <string>

namespace {

// Checks for a clause of the note by a fixed phrase, so the tests pin which clauses appear without
// fixing the rest of the wording.
bool Has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

TEST(CalibrationNote, SlopeAgainstTheNominalPitchAndTheObjectsSpan)
{
    // One call of CalibrationNote and the clauses it should give: slopeNote is the "50 %" clause
    // and spanNote the "5 % of the" clause.
    struct Case {
        const char *what;
        double slope, nominal, span;
        int pixels;
        bool slopeNote, spanNote;
    };
    // Each bound is probed from both sides. With nominal 8, slopes 12 and 4 are exactly 50 % off
    // and pass, while 12.01 and 3.99 are flagged. With 6000 pixels, a span of 300 is exactly 5 %
    // and passes, while 299 is flagged. A falling line is flagged even though its size is close to
    // nominal. A nominal of 0 turns the slope test off, and a negative span turns the span test
    // off.
    const Case cases[] = {
        {"plausible", 7.9, 7.9375, 2000, 6144, false, false},
        {"exactly 50 % above", 12.0, 8.0, 2000, 6144, false, false},
        {"just above 50 %", 12.01, 8.0, 2000, 6144, true, false},
        {"exactly 50 % below", 4.0, 8.0, 2000, 6144, false, false},
        {"just below 50 %", 3.99, 8.0, 2000, 6144, true, false},
        {"falling line", -7.9, 7.9375, 2000, 6144, true, false},
        {"unknown model: no slope judged", 500.0, 0.0, 2000, 6144, false, false},
        {"span exactly 5 %", 7.9, 7.9375, 300, 6000, false, false},
        {"span just under 5 %", 7.9, 7.9375, 299, 6000, false, true},
        {"one object: no span judged", 7.9, 7.9375, -1.0, 6144, false, false},
        {"both", 30.0, 7.9375, 10, 6144, true, true},
    };
    for (const Case &c : cases) {
        const std::string note = CalibrationNote(c.slope, c.nominal, c.span, c.pixels);
        EXPECT_EQ(Has(note, "50 %"), c.slopeNote) << c.what << ": " << note;
        EXPECT_EQ(Has(note, "5 % of the"), c.spanNote) << c.what << ": " << note;
        // An empty note means nothing to report, so it must be empty exactly when neither clause
        // is expected.
        EXPECT_EQ(note.empty(), !c.slopeNote && !c.spanNote) << c.what;
        // Both clauses share one sentence rather than separate lines.
        EXPECT_EQ(note.find('\n'), std::string::npos) << c.what;
    }
    // The full text of the "both" row: slope and nominal are printed as given (30, 7.9375), then
    // the span 10 and pixel count 6144. The clauses are joined by a semicolon and closed with an
    // exclamation mark.
    EXPECT_EQ(CalibrationNote(30.0, 7.9375, 10, 6144),
              "Check the calibration: slope 30 \u00B5m/pixel is more than 50 % away from the nominal 7.9375 "
              "\u00B5m/pixel; the objects are only 10 pixels apart, less than 5 % of the 6144 pixels!");
}

TEST(CalibrationNote, NominalPitchOfTheCatalogue)
{
    // A catalogue key (model code, HW-TYPE, pixel count) and the pitch in µm it should give, 0
    // when none applies.
    struct Case {
        int32_t modelCode, hwType;
        int pixels;
        double pitch;
    };
    // Pitch is range over pixels: 48.768 mm / 6144 = 7.9375 µm, 7.987 mm / 8192 ≈ 0.975 µm, 12.8
    // mm / 2048 = 6.25 µm, and 6.4 mm / 4096 = 1.5625 µm. Zero pixels, an unlisted row and an
    // unknown code all give 0.
    const Case cases[] = {
        {402078, 800845, 6144, 7.9375},    // family range 48.768 mm
        {402058, 80, 8192, 0.975},         // the model row's range, 7.987 mm
        {102130, 120, 2048, 6.25},
        {402059, 800853, 4096, 1.5625},
        {402057, 999, 4096, 0.0},          // range per model, and no row for this one
        {123456, 800845, 6144, 0.0},       // a model code the catalogue does not list
        {402078, 800845, 0, 0.0},
    };
    // The 5e-4 µm tolerance absorbs rounding such as 0.97497 against 0.975.
    for (const Case &c : cases)
        EXPECT_NEAR(NominalPixelPitchUm(c.modelCode, c.hwType, c.pixels), c.pitch, 5e-4) << c.modelCode << " " << c.hwType;
}

TEST(CalibrationNote, CalcShowsItAndWriteStaysPossible)
{
    // The sensor is set to the K-ORB-MX-50 key, so the nominal pitch the fit is judged against is
    // 7.9375 µm.
    DeviceRecords &records = Session().records;
    ResetModelState();
    InstallCalibrationCallbacks();
    records.hwinfo.MODEL_CODE = 402078;
    records.hwinfo.HW_TYPE = 800845;
    records.hwinfo.PIXELS = 6144;
    struct Case {
        const char *what;
        double p0, u0, p1, u1;
        const char *status;   // part of the status text after Calc
    };
    // Slopes are (u1 - u0) / (p1 - p0). Plausible: 15875 / 2000 = 7.9375 over 2000 pixels. Far
    // off: 12000 / 400 = 30, while 400 pixels is still above 5 % of 6144 (307.2). Close: 793.75 /
    // 100 = 7.9375, but 100 pixels is under 307.2.
    const Case cases[] = {
        {"plausible: status untouched", 1000, 7937.5, 3000, 23812.5, "before"},
        {"slope far off", 250, 8000, 650, 20000, "more than 50 % away from the nominal 7.9375"},
        {"objects close together", 3000, 23812.5, 3100, 24606.25, "only 100 pixels apart"},
    };
    for (const Case &c : cases) {
        // Each row starts its calibration afresh before the two points are stored.
        InitCalibration();
        pixel[0] = c.p0;
        umeter[0] = c.u0;
        pixel[1] = c.p1;
        umeter[1] = c.u1;
        flagstep1 = flagstep2 = 1;
        // This marker must survive in the plausible row, which shows that Calc writes the status
        // only when there is a note.
        SetCtrlVal(pPA, MAIN_STATUS, "before");
        CallCtrlCallback(pCal1, CAL1_ButtonDoFit, EVENT_COMMIT);
        EXPECT_TRUE(Has(GetCtrlValString(pPA, MAIN_STATUS), c.status)) << c.what << ": " << GetCtrlValString(pPA, MAIN_STATUS);
        // The note only warns: saving the calibration stays possible even for an implausible line.
        EXPECT_FALSE(Dimmed(pCal1, CAL1_ButtonSaveCalValues)) << c.what;
    }
}

} // namespace
