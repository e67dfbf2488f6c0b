// The start-up handshake against the simulated sensor: an accepted sensor, each
// refused family, the firmware version window, and the failing steps.
#include "link/session.h"
#include "modelstate.h"
#include "scriptedpopups.h"
#include "simprocess.h"

#include "link/commands.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Expected twice in the connection text and once in the status row when the sensor does not answer
// the echo step.
const char *const NO_ECHO = "read error - not sync byte 0x55!";

// Each test runs one or more handshakes against a fresh simulator; the popups shown along the way
// are captured by the fixture's ScriptedPopups.
class HandshakeTest : public ::testing::Test {
protected:
    // Each test begins from the start-up model state, so values such as model code 402078 and
    // range 50.0 show that a record never arrived.
    void SetUp() override { ResetModelState(); }
    void TearDown() override { CloseSimLink(); }
    // Closes the link and stops the simulator; a further handshake in the same
    // test starts from the start-up state.
    void Restart()
    {
        // The link is closed before the model state is reset, so the reset does not act on a link
        // that is still open.
        CloseSimLink();
        ResetModelState();
    }
    void CloseSimLink()
    {
        CloseLink();
        // Clears the mapping of COM port 3 that a serial handshake sets up, so a later TCP
        // handshake does not find it.
        SetComDevice(3, "");
        sim.stop();
    }
    // Starts the simulator with the options, connects and runs the handshake.
    int Handshake(const std::vector<std::string> &options, bool serial = false)
    {
        EXPECT_TRUE(sim.start(options, serial)) << sim.error();
        if (serial) {
            // For the serial case, COM port 3 is pointed at the simulator's pseudo-terminal, and
            // the link is then opened on that port.
            SetComDevice(3, sim.ptyPath());
            Session().linkState.comtype = COMTYPE_RS232;
            Session().linkState.rs232port = 3;
            Session().linkState.rs232con = InitRS232(3, 4);
            EXPECT_EQ(Session().linkState.rs232con, 1) << Session().szStatus;
        } else {
            Session().linkState.comtype = COMTYPE_TCP;
            Session().linkState.szIPhostName = sim.host();
            Session().linkState.tcpport = sim.port();
            EXPECT_EQ(InitTCP_IP(), 1) << Session().szStatus;
        }
        // The connection text is cleared first, so the ConnText checks see only what this
        // handshake wrote.
        ResetTextBox(pConn, CONN_STATUS, "");
        return InitDataExchange();
    }

    // True only if every listed button is in the given state; the first button that differs gives
    // false.
    static bool CommandButtonsDimmed(bool dimmed)
    {
        const std::pair<int, int> buttons[] = {
            {pPA, MAIN_BTNSend},  {pPA, MAIN_BTNGet},  {pPA, MAIN_BTNVideo}, {pPA, MAIN_BTNRun}, {pPA, MAIN_ButtonReset},
            {pCal1, CAL1_ButtonSaveCalValues}, {pCal1, CAL1_CBTNDiscardCalib}, {pPara1, PARA1_ButtonTeach}};
        for (auto [panel, control] : buttons)
            if (Dimmed(panel, control) != dimmed)
                return false;
        return true;
    }
    static int StatusColour() { return GetCtrlAttributeInt(pPA, MAIN_STATUS, ATTR_TEXT_COLOR); }
    static int ConnColour() { return GetCtrlAttributeInt(pConn, CONN_STATUS, ATTR_TEXT_COLOR); }
    static std::string StatusLine() { return GetCtrlValString(pPA, MAIN_STATUS); }
    static std::string ConnText() { return GetCtrlValString(pConn, CONN_STATUS); }

    SimProcess sim;
    ScriptedPopups popups;
};

bool EndsWith(const std::string &s, const std::string &tail)
{
    // The size check comes first, so the compare never starts before the beginning of s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST_F(HandshakeTest, AcceptedSensor)
{
    DeviceRecords &records = Session().records;
    // A previous refusal leaves the buttons dimmed and the texts red; a good sensor undoes it.
    DimmButtons(1);
    ASSERT_EQ(Handshake({"--model-code", "402072", "--hw-type", "800848", "--pixels", "9216", "--serial-no", "1234",
                         "--set", "Power=777"}),
              1)
        << Session().szStatus;
    EXPECT_EQ(err_flag, 0);
    EXPECT_TRUE(popups.shown.empty());
    EXPECT_TRUE(CommandButtonsDimmed(false));
    EXPECT_EQ(StatusColour(), VAL_BLACK);
    EXPECT_EQ(ConnColour(), VAL_BLACK);
    EXPECT_EQ(Session().szVersion.rfind("K-ORB-MX", 0), 0u) << Session().szVersion;
    EXPECT_EQ(StatusLine(), Session().szVersion);
    // The status row shows the version text, and its tooltip carries the firmware version.
    EXPECT_EQ(CtrlRef(pPA, MAIN_STATUS).tooltip, Session().szFirmwareVersion);
    EXPECT_TRUE(EndsWith(ConnText(), Session().szVersion + "\nSerial-No:1234\n\n")) << ConnText();

    // The model, the calibration record and the parameter record arrived.
    EXPECT_EQ(records.hwinfo.MODEL_CODE, 402072);
    // The range and the model heading match the model code 402072 given to the simulator.
    EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, 74.9);
    EXPECT_EQ(GetTextBoxLine(pCalib, CALIB_MODELINFO, 0), "-------- K-ORB-MX-75 --------");
    EXPECT_NE(records.cal.UMSLOPE_x16384, 0);
    // The displayed slope is the stored integer divided by 16384; a stored 16384 gives a slope of
    // 1.0.
    EXPECT_DOUBLE_EQ(records.DSLOPE_UM, records.cal.UMSLOPE_x16384 / 16384.0);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal2, CAL2_SLOPE), records.DSLOPE_UM);
    EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_UMRANGE), records.cal.UM_RANGE);
    // The value set with --set Power=777 reaches both the parameter record and its slider.
    EXPECT_EQ(records.pset.Power, 777);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 777);
}

TEST_F(HandshakeTest, AcceptedOverSerialLine)
{
    ASSERT_EQ(Handshake({}, true), 1) << Session().szStatus;
    EXPECT_TRUE(CommandButtonsDimmed(false));
    // Over the serial line the handshake fills the same records; pixE takes the sensor's pixel
    // count.
    EXPECT_EQ(Session().records.pixE, Session().records.hwinfo.PIXELS);
}

TEST_F(HandshakeTest, FirmwareFamilies)
{
    DeviceRecords &records = Session().records;
    struct Case {
        const char *firmware;
        int result;
        const char *popup;     // nullptr: none
        const char *status;    // nullptr: the version text
    } cases[] = {
        {"K-ORB-QD-50.FW405.R01 2024 S/N1 X", 0,
         "Incompatible hardware detected!\nPlease use K-ORB-QD-Zelph software version!",
         "Please use K-ORB-QD-Zelph software version!"},
        {"K-ORB-VN-50.FW405.R01 2024 S/N1 X", 0,
         "Incompatible hardware detected!\nPlease use K-ORB-VN-Zelph software version!",
         "Please use K-ORB-VN-Zelph software version!"},
        {"KAVLOPE-50.FW405.R01 2024 S/N1 X", 0,
         "Incompatible hardware detected!\nPlease use KAVLOPE-Zelph software version!",
         "Please use KAVLOPE-Zelph software version!"},
        {"K-ORB-JOT.FW405.R01 2024 S/N1 X", 0, nullptr, nullptr},
        {"k-orb-mx-50.FW405.R01 2024 S/N1 X", 0, nullptr, nullptr},   // compared case-sensitively
        {"WYT1220-28.FW405.R01 2024 S/N1 X", 1,
         "Telvoran WYT-TOOL firmware-version detected!\nPlease use WYT-TOOL-V4.x software!", nullptr},
    };
    // A Restart before each case ensures no record or button state carries over from the previous
    // firmware text.
    for (const Case &c : cases) {
        Restart();
        popups.shown.clear();
        const int result = Handshake({"--firmware-text", c.firmware, "--model-code", "402111", "--hw-type", "801595",
                                      "--pixels", "16384"});
        const std::string at = c.firmware;
        EXPECT_EQ(result, c.result) << at;
        // err_flag stays 0 only for an accepted handshake; every refused family sets it.
        EXPECT_EQ(err_flag, c.result == 1 ? 0 : 1) << at;
        EXPECT_TRUE(CommandButtonsDimmed(c.result != 1)) << at;
        EXPECT_EQ(StatusColour(), c.result == 1 ? VAL_BLACK : VAL_RED) << at;
        EXPECT_EQ(ConnColour(), c.result == 1 ? VAL_BLACK : VAL_RED) << at;
        if (c.popup) {
            ASSERT_EQ(popups.shown.size(), 1u) << at;
            EXPECT_EQ(popups.shown[0].title, "Attention !!!") << at;
            EXPECT_EQ(popups.shown[0].text, c.popup) << at;
            // When a popup is shown, the version text ends in a line break.
            EXPECT_EQ(Session().szVersion.back(), '\n') << at;
        } else {
            EXPECT_TRUE(popups.shown.empty()) << at;
        }
        // The WYT firmware is the one case that shows a popup and is still accepted.
        if (c.result == 1) {
            // The partner's firmware completes the handshake like an accepted sensor.
            EXPECT_EQ(records.hwinfo.MODEL_CODE, 402111) << at;
            // Serial number 4711 is what this handshake reports when --serial-no is not given.
            EXPECT_TRUE(EndsWith(ConnText(), Session().szVersion + "\nSerial-No:4711\n\n")) << at;
            continue;
        }
        EXPECT_EQ(StatusLine(), c.status ? c.status : Session().szVersion) << at;
        // The hardware information was not requested.
        EXPECT_EQ(records.hwinfo.MODEL_CODE, 402078) << at;
        EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, 50.0) << at;
        // A refusal with a popup ends the connection text with the version line; the two silent
        // refusals leave it at the waiting line.
        EXPECT_TRUE(EndsWith(ConnText(), c.popup ? Session().szVersion + "\n" : "Waiting for firmware info ...\n\n")) << at;
    }
    // KAVLOPE also puts its status text into the connection status text at once.
    Restart();
    // This handshake leaves out the model options, since only the connection text is checked.
    Handshake({"--firmware-text", "KAVLOPE-50.FW405.R01 2024 S/N1 X"});
    EXPECT_NE(ConnText().find("Please use KAVLOPE-Zelph software version!\n"), std::string::npos) << ConnText();
}

TEST_F(HandshakeTest, FirmwareVersionWindow)
{
    struct Case {
        const char *fw;
        int result;
        const char *popup, *status;
    } cases[] = {
        {"399", 0, "Incompatible hardware detected!\nPlease use K-ORB-MX-Zelph software version 3.x !",
         "Please use K-ORB-MX-Zelph Version 3.x !"},
        {"400", 1, nullptr, nullptr},
        {"409", 1, nullptr, nullptr},
        {"410", 0, "Incompatible or newer firmware detected!\nPlease use K-ORB-MX-Zelph software version newer than V4.0 !",
         "Please use K-ORB-MX-Zelph Version newer than V4.0 !"},
    };
    for (const Case &c : cases) {
        Restart();
        popups.shown.clear();
        EXPECT_EQ(Handshake({"--fw-version", c.fw}), c.result) << c.fw;
        // The firmware version is stored even when the sensor is refused for it.
        EXPECT_EQ(std::to_string(Session().records.hwinfo.FW_VERSION), c.fw);
        EXPECT_TRUE(CommandButtonsDimmed(c.result != 1)) << c.fw;
        if (c.popup) {
            ASSERT_EQ(popups.shown.size(), 1u) << c.fw;
            EXPECT_EQ(popups.shown[0].title, "Attention !!!");
            EXPECT_EQ(popups.shown[0].text, c.popup);
            EXPECT_EQ(StatusLine(), c.status);
            EXPECT_EQ(err_flag, 1);
            EXPECT_EQ(StatusColour(), VAL_RED);
            EXPECT_TRUE(EndsWith(ConnText(), Session().szVersion + "\n")) << ConnText();
            EXPECT_EQ(Session().szVersion.back(), '\n');
        } else {
            EXPECT_TRUE(popups.shown.empty()) << c.fw;
            EXPECT_EQ(err_flag, 0);
        }
    }
}

TEST_F(HandshakeTest, SensorDoesNotAnswerTheEcho)
{
    SetActiveTabPage(pPA, MAIN_TAB, TAB_PARA1);
    // A timeout on order 5 means the echo step never gets an answer.
    EXPECT_EQ(Handshake({"--fault", "order 5 timeout"}), 0);
    // The failure brings the connection tab to the front and dims the button that accepts the
    // connection settings.
    EXPECT_EQ(GetActiveTabPage(pPA, MAIN_TAB), TAB_CONN);
    EXPECT_TRUE(Dimmed(pConn, CONN_CBTNAcceptComSetting));
    EXPECT_TRUE(CommandButtonsDimmed(true));
    EXPECT_EQ(StatusColour(), VAL_RED);
    EXPECT_EQ(err_flag, 1);
    // The message appears twice in the connection text and once in the status row.
    EXPECT_EQ(ConnText(), std::string(NO_ECHO) + "\n" + NO_ECHO + "\n\n");
    EXPECT_EQ(StatusLine(), std::string(NO_ECHO));   // one line in the status row
}

TEST_F(HandshakeTest, ShortFirmwareReply)
{
    // 71 bytes fails and 72 succeeds, so 72 bytes is the shortest firmware reply that is accepted.
    EXPECT_EQ(Handshake({"--firmware-len", "71"}), 0);
    EXPECT_EQ(StatusLine(), "Timeout/Error reading firmware-info!");
    EXPECT_TRUE(popups.shown.empty());
    EXPECT_EQ(Session().records.hwinfo.MODEL_CODE, 402078);   // went no further

    Restart();
    EXPECT_EQ(Handshake({"--firmware-len", "72"}), 1) << Session().szStatus;
}

TEST_F(HandshakeTest, FailedHardwareInfoAndCalibrationReads)
{
    DeviceRecords &records = Session().records;
    DimmButtons(1);
    // A timeout on order 10 fails the hardware-information read. This returns 0, yet the buttons
    // stay enabled because the family check before it passed.
    EXPECT_EQ(Handshake({"--fault", "order 10 timeout"}), 0);
    EXPECT_EQ(StatusLine(), "Error reading HARDWARE-info!");
    EXPECT_EQ(err_flag, 1);
    EXPECT_TRUE(CommandButtonsDimmed(false)) << "the family check enabled them";

    Restart();
    // A byte copy of the parameter record, to show afterwards that the failed handshake never
    // touched it.
    const PSET before = records.pset;
    EXPECT_EQ(Handshake({"--fault", "order 24 timeout", "--model-code", "402072", "--hw-type", "800848"}), -1);
    EXPECT_EQ(StatusLine(), "Error reading Xflash-Data");
    EXPECT_EQ(err_flag, 1);
    EXPECT_TRUE(CommandButtonsDimmed(false));
    EXPECT_EQ(records.cal.UMSLOPE_x16384, 16384);                  // keeps its start-up record
    EXPECT_EQ(records.hwinfo.MODEL_CODE, 402072);                  // read before the failing step
    // The record is compared byte for byte, so any field written by a parameter read would show.
    EXPECT_EQ(std::memcmp(&before, &records.pset, sizeof records.pset), 0);   // never read

    // A calibration reply without the whole slope is a failed read, not a slope of 0.
    Restart();
    // Fifteen bytes stop short of the whole slope; this must count as a failed read and leave the
    // slope unknown, not zero.
    EXPECT_EQ(Handshake({"--xf-read-len", "15"}), -1);
    EXPECT_EQ(StatusLine(), "Error reading Xflash-Data");
    EXPECT_EQ(records.cal.UMSLOPE_x16384, 16384);
    EXPECT_EQ(err_flag, 1);
    EXPECT_FALSE(Session().calHeld.known);
}

TEST_F(HandshakeTest, OlderSensorsCalibrationPageOfSixteenBytes)
{
    DeviceRecords &records = Session().records;
    // The full record first, to know the sensor's slope.
    ASSERT_EQ(Handshake({"--model", "K-ORB-MX-50"}), 1) << Session().szStatus;
    const CAL full = records.cal;
    ASSERT_NE(full.UMSLOPE_x16384, 16384);

    // An older sensor answers with the record up to the slope: offset and range read 0.
    Restart();
    // The buffer is filled with 0xFF first, so offset and range reading 0 below cannot come from
    // zeros left over in it.
    std::fill(std::begin(records.datbuf), std::end(records.datbuf), uint8_t{0xFF});
    EXPECT_EQ(Handshake({"--model", "K-ORB-MX-50", "--xf-read-len", "16"}), 1) << Session().szStatus;
    EXPECT_EQ(err_flag, 0);
    EXPECT_EQ(records.cal.HW_TYPE, full.HW_TYPE);
    EXPECT_EQ(records.cal.SER_NO, full.SER_NO);
    EXPECT_EQ(records.cal.UMSLOPE_x16384, full.UMSLOPE_x16384);
    EXPECT_EQ(records.cal.UM_OFFSET, 0);
    EXPECT_EQ(records.cal.UM_RANGE, 0);
    // The slope is scaled with UMSLOPE_SCALE, in the same way as the full record's slope.
    EXPECT_DOUBLE_EQ(records.DSLOPE_UM, full.UMSLOPE_x16384 / UMSLOPE_SCALE);
    EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_UMRANGE), 0);
    EXPECT_NE(ConnText().find("Serial-No:"), std::string::npos) << ConnText();   // the handshake went on
}
