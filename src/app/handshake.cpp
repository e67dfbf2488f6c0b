// The start-up handshake (InitDataExchange) and the command buttons' state (DimmButtons).
#include "app/handshake.h"

#include "link/commands.h"
#include "link/exchange.h"
#include "link/health.h"
#include "link/session.h"
#include "link/status.h"
#include "model/catalogue.h"
#include "model/paramrequests.h"
#include "link/records.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <string>

// Every return path of RunHandshake except the no-reply firmware exit and the calibration-read
// failure sets this flag; those two leave it as it was.
int32_t err_flag = 0;

namespace {

// Cleared at each InitDataExchange. It is set when the echo fails, when the identification reply
// is too short, or when the hardware information fails.
bool g_unanswered = false;

// A firmware reply below this value is treated as a timeout or error.
constexpr int FIRMWARE_REPLY_MIN = 72;
constexpr const char *ATTENTION = "Attention !!!";

// What the panel does with a firmware family, recognised by the start of the version text.
struct FirmwareFamily {
    const char *text;
    bool accepted;
    const char *popup;      // nullptr: no notice
    const char *status;
    bool logAtOnce;         // the status text goes to the connection status text at once
};

// Families are tried in table order and the first matching prefix wins. A version that matches
// none is refused without a notice: the buttons are dimmed and err_flag is set to 1.
const FirmwareFamily FAMILIES[] = {
    {"K-ORB-MX", true, nullptr, nullptr, false},
    {"WYT12", true, "Telvoran WYT-TOOL firmware-version detected!\nPlease use WYT-TOOL-V4.x software!",
     "Please use WYT-TOOL-V4.x software!", false},
    {"K-ORB-QD", false, "Incompatible hardware detected!\nPlease use K-ORB-QD-Zelph software version!",
     "Please use K-ORB-QD-Zelph software version!", false},
    {"K-ORB-VN", false, "Incompatible hardware detected!\nPlease use K-ORB-VN-Zelph software version!",
     "Please use K-ORB-VN-Zelph software version!", false},
    {"KAVLOPE", false, "Incompatible hardware detected!\nPlease use KAVLOPE-Zelph software version!",
     "Please use KAVLOPE-Zelph software version!", true},
};

// Compares exactly the family text's length of characters, case-sensitively.
const FirmwareFamily *MatchFamily(const std::string &version)
{
    // A version shorter than the family text cannot compare equal, so it does not match.
    for (const FirmwareFamily &f : FAMILIES) {
        const std::string t = f.text;
        if (version.compare(0, t.size(), t) == 0)
            return &f;
    }
    return nullptr;
}

// Shows DSLOPE_UM, so it must run after that value is computed from the decoded record.
void ShowCalibrationRecord()
{
    DeviceRecords &records = Session().records;
    SetCtrlVal(pCal2, CAL2_SERNO, static_cast<int>(records.cal.SER_NO));
    SetCtrlVal(pCal2, CAL2_DROPhwtype, static_cast<int>(records.cal.HW_TYPE));
    SetCtrlVal(pCal2, CAL2_UMOFFSET, static_cast<int>(records.cal.UM_OFFSET));
    SetCtrlVal(pCal2, CAL2_SLOPE, records.DSLOPE_UM);
    SetCtrlVal(pCal2, CAL2_UMRANGE, static_cast<int>(records.cal.UM_RANGE));
    SetCtrlVal(pCal2, CAL2_XFDIVISOR, static_cast<int>(records.cal.XF_DIVISOR));
    SetCtrlVal(pCal2, CAL2_XFSIZE, static_cast<int>(records.cal.XF_SIZE));
}

// Steps 1 to 10; the caller runs the end step. `log` is the connection log line.
int RunHandshake(std::string &log)
{
    DeviceRecords &records = Session().records;
    std::string &szStatus = Session().szStatus;
    // With no echo, the connection tab is brought forward and both the accept button and the
    // command buttons are dimmed. The log line takes whatever szStatus holds at this point.
    if (CheckComLine() != 1) {
        g_unanswered = true;
        SetActiveTabPage(pPA, MAIN_TAB, TAB_CONN);
        log = szStatus;
        SetCtrlAttribute(pConn, CONN_CBTNAcceptComSetting, ATTR_DIMMED, 1);
        DimmButtons(1);
        err_flag = 1;
        return 0;
    }
    // Waits 0.05 s while still handling events before asking for the identification.
    DelayWithEventProcessing(0.05);

    // Any non-negative reply sets the tool tip, even one shorter than FIRMWARE_REPLY_MIN. A reply
    // of 40, for example, sets the tool tip and then still fails as a timeout.
    const int firmwareReply = GetVERSIONInfo();
    // The status line's tool tip gives the sensor's whole identification text.
    if (firmwareReply >= 0)
        SetCtrlAttribute(pPA, MAIN_STATUS, ATTR_TOOLTIP_TEXT, Session().szFirmwareVersion);
    if (firmwareReply < FIRMWARE_REPLY_MIN) {
        g_unanswered = true;
        szStatus = "Timeout/Error reading firmware-info!";
        return 0;
    }

    const FirmwareFamily *family = MatchFamily(Session().szVersion);
    // Only an accepted family enables the buttons; an unmatched or refused family dims them and
    // sets err_flag.
    if (family && family->accepted) {
        DimmButtons(0);
        err_flag = 0;
    } else {
        DimmButtons(1);
        err_flag = 1;
    }
    // An accepted family with a notice keeps the buttons enabled and goes on with the handshake;
    // refused families stop at the err_flag test below. With logAtOnce, the status text also
    // reaches the connection status text before the final log line.
    if (family && family->popup) {
        DimmButtons(family->accepted ? 0 : 1);
        MessagePopup(ATTENTION, family->popup);
        szStatus = family->status;
        if (family->logAtOnce)
            AppendConnStatus(szStatus + "\n");
        // The line feed added here is stripped again from the status line by InitDataExchange.
        Session().szVersion += "\n";
        log = Session().szVersion;
    }
    if (err_flag == 1)
        return 0;

    if (GetHARDWAREInfo() == 0) {
        g_unanswered = true;
        szStatus = "Error reading HARDWARE-info!";
        err_flag = 1;
        return 0;
    }

    // Both ends of the window are included. A version of 399 gets the older-version notice, and
    // 410 gets the newer-firmware notice.
    if (records.hwinfo.FW_VERSION < FW_VERSION_MIN || records.hwinfo.FW_VERSION > FW_VERSION_MAX) {
        if (records.hwinfo.FW_VERSION < FW_VERSION_MIN) {
            MessagePopup(ATTENTION, "Incompatible hardware detected!\nPlease use K-ORB-MX-Zelph software version 3.x !");
            szStatus = "Please use K-ORB-MX-Zelph Version 3.x !";
        } else {
            MessagePopup(ATTENTION, "Incompatible or newer firmware detected!\n"
                                    "Please use K-ORB-MX-Zelph software version newer than V4.0 !");
            szStatus = "Please use K-ORB-MX-Zelph Version newer than V4.0 !";
        }
        Session().szVersion += "\n";
        log = Session().szVersion;
        DimmButtons(1);
        err_flag = 1;
        return 0;
    }

    // Cleared before the calibration read, so a failed read leaves it false.
    Session().calHeld.known = false;   // this may be another sensor than the last one
    const int r = ReadCalibDataFromXF(records.datbuf, static_cast<int>(CAL_SIZE));
    // A zero or negative result is passed out unchanged, and g_unanswered stays false on this
    // path.
    if (r <= 0) {
        szStatus = "Error reading Xflash-Data";
        err_flag = 1;
        return r;
    }
    (void)DecodeCAL(records.datbuf, CAL_SIZE, records.cal);   // the read filled the whole record (0 past a short reply)
    // Turns the scaled integer slope into a double by dividing by UMSLOPE_SCALE.
    records.DSLOPE_UM = records.cal.UMSLOPE_x16384 / static_cast<double>(UMSLOPE_SCALE);
    ShowCalibrationRecord();

    PushGET(RAM);

    NoteSensorIdentified(SensorModelName(), records.hwinfo.MODEL_CODE, records.hwinfo.SER_NO);
    szStatus = Session().szVersion;
    // On success the log holds the version and the serial number, each followed by a line feed.
    log = Session().szVersion + "\nSerial-No:" + std::to_string(records.hwinfo.SER_NO) + "\n";
    err_flag = 0;
    return 1;
}

} // namespace

bool HandshakeUnanswered() { return g_unanswered; }

int InitDataExchange()
{
    // A refusal returns 0 without resetting g_unanswered or touching the status line.
    if (RefuseWhileBusy())
        return 0;
    g_unanswered = false;
    std::string log;
    const int result = RunHandshake(log);
    // The status line is one line: the line feed the echo's text carries for
    // the connection status text is not shown there.
    std::string shown = Session().szStatus;
    // Removes every trailing line feed and carriage return, so "v\r\n" is shown as "v".
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    ShowStatusText(shown);
    // Paths that leave `log` empty, such as the short firmware reply, append only a line feed.
    AppendConnStatus(log + "\n");
    return result;
}

void DimmButtons(uint16_t dim)
{
    // Any value above 1 is clamped to 1, so each control gets a dimmed attribute of 0 or 1.
    if (dim > 1)
        dim = 1;
    SetStatusColors(dim ? VAL_RED : VAL_BLACK);
    struct Button {
        const int *panel;
        int control;
    };
    // Panels are held through pointers to their handles so that the static table always reads the
    // current handles.
    static const Button BUTTONS[] = {
        {&pPA, MAIN_BTNSend},  {&pPA, MAIN_BTNGet},       {&pPA, MAIN_BTNVideo},
        {&pPA, MAIN_BTNRun},   {&pPA, MAIN_ButtonReset},  {&pCal1, CAL1_ButtonSaveCalValues},
        {&pCal1, CAL1_CBTNDiscardCalib},                  {&pPara1, PARA1_ButtonTeach},
    };
    for (const Button &b : BUTTONS)
        SetCtrlAttribute(*b.panel, b.control, ATTR_DIMMED, dim);
}
