// The XFLASH page: the calibration record in the sensor's flash, read, edited
// and written back by a service user; hidden in normal use.
#include "calib/calib.h"

#include "link/commands.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "model/catalogue.h"
#include "recorder/recorder.h"
#include "rt/controls.h"
#include "rt/rt.h"

// Stays 1 while the XFLASH controls are hidden. CC_TEXTcalibration flips it between 1 and 0 on
// each right double click, so the first such click reveals the page.
int32_t hide_flag = 1;
// Read only by CC_PICBTNcalibfile, which shows it in CAL2_CALIBFILE.
std::string calib_fname;

namespace {
// These are the record fields a service user may edit. CC_TEXTcalibration undims them only while
// the page is revealed. The divisor and size fields stay dimmed either way, but CC_WriteXFLASH
// still reads them back.
const int EDITABLE_FIELDS[] = {CAL2_SERNO, CAL2_HWTYPE, CAL2_UMOFFSET, CAL2_SLOPE, CAL2_UMRANGE};
// These buttons are visible only while the page is revealed. CALIB_XFLASH_COVER is shown in their
// place otherwise.
const int XFLASH_BUTTONS[] = {CALIB_WriteXFLASH, CALIB_ReadXFLASH, CALIB_RBTHeader, CALIB_RBTLookup};

// Shows the calibration record on the XFLASH page with the given slope.
void ShowCalFields(double slope)
{
    // The slope comes in as a separate argument because the record holds it only as the
    // fixed-point UMSLOPE_x16384. Callers convert it first, by dividing by UMSLOPE_SCALE or by
    // passing DSLOPE_UM.
    DeviceRecords &records = Session().records;
    SetCtrlVal(pCal2, CAL2_SERNO, records.cal.SER_NO);
    SetCtrlVal(pCal2, CAL2_HWTYPE, records.cal.HW_TYPE);
    SetCtrlVal(pCal2, CAL2_UMOFFSET, records.cal.UM_OFFSET);
    SetCtrlVal(pCal2, CAL2_SLOPE, slope);
    SetCtrlVal(pCal2, CAL2_UMRANGE, records.cal.UM_RANGE);
    SetCtrlVal(pCal2, CAL2_XFDIVISOR, records.cal.XF_DIVISOR);
    SetCtrlVal(pCal2, CAL2_XFSIZE, records.cal.XF_SIZE);
}
} // namespace

// On a right double click, toggles the hidden XFLASH page between revealed and covered. It first
// switches the calibration tab to page 1, then shows or hides the buttons, the cover and the
// editable fields together.
int CC_TEXTcalibration(int, int, int event, void *, int, int)
{
    if (event != EVENT_RIGHT_DOUBLE_CLICK)
        return 0;
    const bool reveal = hide_flag == 1;
    hide_flag = reveal ? 0 : 1;
    SetActiveTabPage(pCalib, CALIB_TAB, 1);
    for (int c : XFLASH_BUTTONS)
        SetCtrlAttribute(pCalib, c, ATTR_VISIBLE, reveal ? 1 : 0);
    SetCtrlAttribute(pCalib, CALIB_XFLASH_COVER, ATTR_VISIBLE, reveal ? 0 : 1);
    for (int c : EDITABLE_FIELDS)
        SetCtrlAttribute(pCal2, c, ATTR_DIMMED, reveal ? 0 : 1);
    // The divisor, size and calibration-file controls are dimmed in both states, so they are never
    // editable from this page.
    for (int c : {CAL2_XFDIVISOR, CAL2_XFSIZE, CAL2_CALIBFILE, CAL2_PICBTNcalibfile})
        SetCtrlAttribute(pCal2, c, ATTR_DIMMED, 1);
    // Revealing dims the Lookup selector. Hiding leaves its dimmed state unchanged.
    if (reveal)
        SetCtrlAttribute(pCalib, CALIB_RBTLookup, ATTR_DIMMED, 1);
    // The main panel's Send and Get are blocked while the record is open for editing, and enabled
    // again when the page is hidden.
    SetCtrlAttribute(pPA, MAIN_BTNSend, ATTR_DIMMED, reveal ? 1 : 0);
    SetCtrlAttribute(pPA, MAIN_BTNGet, ATTR_DIMMED, reveal ? 1 : 0);
    return 0;
}

namespace {
// Shared by both selectors. Write is enabled only while at least one of Header or Lookup is set.
// During a triggered recording, Write's dimmed state is left unchanged.
int SelectorChanged(int event)
{
    if (event != EVENT_COMMIT)
        return 0;
    const bool any = GetCtrlValInt(pCalib, CALIB_RBTHeader) != 0 || GetCtrlValInt(pCalib, CALIB_RBTLookup) != 0;
    if (!TriggeredRecordingRuns())   // the recording dims it until it ends
        SetCtrlAttribute(pCalib, CALIB_WriteXFLASH, ATTR_DIMMED, any ? 0 : 1);
    return 0;
}
} // namespace

int CC_RBTHeader(int, int, int event, void *, int, int) { return SelectorChanged(event); }
int CC_RBTLookup(int, int, int event, void *, int, int) { return SelectorChanged(event); }

// Header selected: checks the slope, asks about an unusual one, copies the edited fields into the
// session's record and writes it. Lookup selected: shows only an info message. With both set, both
// parts run in that order.
int CC_WriteXFLASH(int, int, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    // Dimmed during a mode-1 recording, whose frames the exchange would drop.
    if (event != EVENT_COMMIT || TriggeredRecordingRuns())
        return 0;
    if (GetCtrlValInt(pCalib, CALIB_RBTHeader) != 0) {
        const double slope = GetCtrlValDouble(pCal2, CAL2_SLOPE);
        // A slope that is not above zero is refused before the session's record is touched.
        if (const std::string why = SlopeNotAboveZero(slope); !why.empty()) {
            ShowCalibrationOutcome("Write refused: " + why + " - nothing sent!");
            return 0;
        }
        // The note judges the slope after its round trip through the fixed-point form, so it sees
        // the truncated value that would be stored. That value is compared with the model's
        // nominal pixel pitch.
        const std::string note = CalibrationNote(
            SlopeToFixed(slope) / UMSLOPE_SCALE,
            NominalPixelPitchUm(records.hwinfo.MODEL_CODE, records.hwinfo.HW_TYPE, records.hwinfo.PIXELS), -1.0,
            records.hwinfo.PIXELS);
        // An empty note means there is nothing to ask. Otherwise, any answer but 1 cancels the
        // write with nothing sent.
        if (!note.empty() && ConfirmPopup(CALIB_QUESTION_TITLE, CalibrationQuestion(note)) != 1) {
            ShowCalibrationOutcome("Calibration not written - nothing sent!");
            return 0;
        }
        // The session's record is changed before the write. A write that fails still leaves these
        // edited values in records.cal.
        records.cal.SER_NO = static_cast<uint16_t>(GetCtrlValInt(pCal2, CAL2_SERNO));
        records.cal.HW_TYPE = GetCtrlValInt(pCal2, CAL2_HWTYPE);
        records.cal.UM_OFFSET = GetCtrlValInt(pCal2, CAL2_UMOFFSET);
        records.cal.UM_RANGE = GetCtrlValInt(pCal2, CAL2_UMRANGE);
        records.cal.XF_SIZE = static_cast<uint16_t>(GetCtrlValInt(pCal2, CAL2_XFSIZE));
        records.cal.XF_DIVISOR = static_cast<uint16_t>(GetCtrlValInt(pCal2, CAL2_XFDIVISOR));
        // DSLOPE_UM keeps the slope exactly as typed, while UMSLOPE_x16384 holds its truncated
        // fixed-point form. The two-point page is given the typed value.
        records.DSLOPE_UM = GetCtrlValDouble(pCal2, CAL2_SLOPE);
        records.cal.UMSLOPE_x16384 = SlopeToFixed(records.DSLOPE_UM);
        uint8_t record[CAL_SIZE];
        EncodeCAL(records.cal, record);
        // It shows its own text; the two-point page's note, which an earlier
        // Calc may have filled, then says only what this write did not do.
        const bool written = WriteCalibDataToXF(record, static_cast<int>(CAL_SIZE)) == 1;
        // An empty outcome on success. On failure, the session's status text is shown.
        ShowCalibrationOutcome(written ? std::string() : Session().szStatus);
        SetCtrlVal(pCal1, CAL1_NUMslope, records.DSLOPE_UM);
        // The two-point page shows the line the record now holds, offset included.
        SetCtrlVal(pCal1, CAL1_NUMoffset, records.cal.UM_OFFSET);
    }
    // Nothing is written for Lookup.
    if (GetCtrlValInt(pCalib, CALIB_RBTLookup) != 0)
        MessagePopup("Info", "No valid calibration file selected!");
    return 0;
}

// Used by both the Read button and the command line's calib read. The outcome becomes Read only
// when the sensor read returns 1 and the bytes then decode as a CAL. Refused marks a read that was
// not attempted.
RecordRead<CAL> ReadCalibrationRecord()
{
    RecordRead<CAL> read;
    // A mode-1 recording's frames would be dropped as unasked.
    if (TriggeredRecordingRuns()) {
        read.outcome = ReadOutcome::Refused;
        return read;
    }
    uint8_t bytes[CAL_SIZE];
    if (ReadCalibDataFromXF(bytes, static_cast<int>(CAL_SIZE)) == 1 && DecodeCAL(bytes, CAL_SIZE, read.record))
        read.outcome = ReadOutcome::Read;
    return read;
}

int CC_ReadXFLASH(int, int, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    if (event != EVENT_COMMIT)
        return 0;
    // A refused or failed read leaves the session's record and every display as they were.
    const RecordRead<CAL> read = ReadCalibrationRecord();
    if (!read.ok())
        return 0;
    records.cal = read.record;
    // The double slope is rebuilt from the stored fixed-point value, so it shows the truncated
    // slope, not the one last typed.
    records.DSLOPE_UM = records.cal.UMSLOPE_x16384 / UMSLOPE_SCALE;
    SetCtrlVal(pCal1, CAL1_NUMslope, records.DSLOPE_UM);
    SetCtrlVal(pCal1, CAL1_NUMoffset, records.cal.UM_OFFSET);
    ShowCalFields(records.DSLOPE_UM);
    ShowCalibrationOutcome({});   // the inputs show the sensor's line: an earlier Calc's note is gone
    return 0;
}

// Shows the file name and redraws the fields from the session's record. Any unsaved edits on the
// page are overwritten.
int CC_PICBTNcalibfile(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    SetCtrlVal(pCal2, CAL2_CALIBFILE, calib_fname);
    ShowCalFields(Session().records.cal.UMSLOPE_x16384 / UMSLOPE_SCALE);
    return 0;
}

// Binds the two-point page's controls (pCal1), the XFLASH selectors and buttons (pCalib) and the
// file button (pCal2) to their callbacks.
void InstallCalibrationCallbacks()
{
    InstallCtrlCallback(pCal1, CAL1_CheckStep1, CC_CheckStep1);
    InstallCtrlCallback(pCal1, CAL1_CheckStep2, CC_CheckStep2);
    InstallCtrlCallback(pCal1, CAL1_ButtonAcceptObject1, CC_ButtonAcceptObject1);
    InstallCtrlCallback(pCal1, CAL1_ButtonAcceptObject2, CC_ButtonAcceptObject2);
    InstallCtrlCallback(pCal1, CAL1_ButtonDoFit, CC_ButtonDoFit);
    InstallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, CC_ButtonSaveCalValues);
    InstallCtrlCallback(pCal1, CAL1_CBTNDiscardCalib, CC_CBTNDiscardCalib);
    InstallCtrlCallback(pCalib, CALIB_TEXTcalibration, CC_TEXTcalibration);
    InstallCtrlCallback(pCalib, CALIB_RBTHeader, CC_RBTHeader);
    InstallCtrlCallback(pCalib, CALIB_RBTLookup, CC_RBTLookup);
    InstallCtrlCallback(pCalib, CALIB_WriteXFLASH, CC_WriteXFLASH);
    InstallCtrlCallback(pCalib, CALIB_ReadXFLASH, CC_ReadXFLASH);
    InstallCtrlCallback(pCal2, CAL2_PICBTNcalibfile, CC_PICBTNcalibfile);
}
