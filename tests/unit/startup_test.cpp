// Start-up, the dependent control states, the main panel's callback and the
// command line: against no sensor, a fake sensor that fails the handshake,
// and stored TCP links.
#include "calib/calib.h"
#include "appstate.h"
#include "fakesensor.h"
#include "link/session.h"
#include "scriptedpopups.h"

#include "app/connection.h"
#include "app/handshake.h"

#include <memory>

namespace {

class StartUpTest : public AppTest {
protected:
    static bool Visible(int panel, int control) { return GetCtrlAttributeInt(panel, control, ATTR_VISIBLE) != 0; }
    // Start-up writes its log into the connection page's status text.
    std::string ConnLog() const { return GetCtrlValString(pConn, CONN_STATUS); }
    ScriptedPopups popups;
};

TEST_F(StartUpTest, WithoutSettingsOrSensorTheConnectionPageIsShown)
{
    LinkState &linkState = Session().linkState;
    // StartUp returns 0 even when the serial open fails. The link is then not up, and the
    // connection tab is shown instead.
    EXPECT_EQ(StartUp(options), 0);
    EXPECT_EQ(linkState.comtype, COMTYPE_RS232);
    EXPECT_EQ(linkState.rs232port, 1);
    EXPECT_EQ(linkState.rs232baudrate, 4);
    EXPECT_NE(linkState.rs232con, 1);
    EXPECT_EQ(GetActiveTabPage(pPA, MAIN_TAB), TAB_CONN);
    EXPECT_FALSE(ConnLog().empty());          // the open error is logged
    EXPECT_TRUE(Visible(pPA, PANEL_SELF));
    // Focus is left on the Stop button.
    EXPECT_EQ(GetActiveCtrl(pPA), MAIN_BTNStop);
}

TEST_F(StartUpTest, AFakeSensorThatFailsTheHandshakeLeavesTheConnectionPage)
{
    fake::FakeSensor sensor;   // answers every request with an empty frame: no firmware text
    ASSERT_TRUE(sensor.listenTcp());
    // These options point the link at the fake sensor, whatever the settings file says.
    options.tcp = true;
    options.host = "127.0.0.1";
    options.tcpPort = sensor.tcpPort();
    EXPECT_EQ(StartUp(options), 0);
    // The TCP connect itself succeeds; only the handshake fails, which keeps the connection tab in
    // front.
    EXPECT_EQ(Session().linkState.tcpcon, 1);
    ASSERT_GE(sensor.requests.size(), 2u);
    EXPECT_EQ(sensor.requests[0].order, 5);   // echo
    EXPECT_EQ(sensor.requests[1].order, 7);   // firmware identification
    EXPECT_EQ(GetActiveTabPage(pPA, MAIN_TAB), TAB_CONN);
    // The link of the command line is shown on the connection page, with TCP controls.
    EXPECT_EQ(GetCtrlValInt(pConn, CONN_DROPComType), 1);
    EXPECT_EQ(GetCtrlValString(pConn, CONN_StringPortNumber), std::to_string(sensor.tcpPort()));
    EXPECT_TRUE(Visible(pConn, CONN_STRINGipAddress));
    EXPECT_FALSE(Visible(pConn, CONN_NUMrs232comport));
}

// Mend: the start-up connection goes to the stored port, not always to 5000.
TEST_F(StartUpTest, StartUpConnectsToTheStoredTcpPort)
{
    fake::FakeSensor sensor;
    ASSERT_TRUE(sensor.listenTcp());
    // A port other than 5000 is needed so the stored port can be told apart from the default.
    ASSERT_NE(sensor.tcpPort(), 5000);
    WriteSettings(Connection("COMM TYPE = 1\r\nIP ADDRESS = \"127.0.0.1\"\r\nPORT NUMBER = \"" +
                             std::to_string(sensor.tcpPort()) + "\"\r\n"));
    StartUp(options);
    EXPECT_EQ(Session().linkState.tcpport, sensor.tcpPort());
    EXPECT_EQ(Session().linkState.tcpcon, 1);
    EXPECT_FALSE(sensor.requests.empty());
}

// Mend: a stored port text that is no port number is refused, not tried as port 0.
TEST_F(StartUpTest, AStoredPortTextThatIsNoNumberIsRefused)
{
    WriteSettings(Connection("COMM TYPE = 1\r\nIP ADDRESS = \"127.0.0.1\"\r\nPORT NUMBER = \"50x0\"\r\n"));
    EXPECT_EQ(StartUp(options), 0);
    EXPECT_EQ(Session().linkState.tcpcon, 0);
    // The refusal text goes to both the main status line and the connection log, and no connect is
    // tried.
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), InvalidPortText("50x0"));
    EXPECT_NE(ConnLog().find(InvalidPortText("50x0")), std::string::npos);
    EXPECT_EQ(GetActiveTabPage(pPA, MAIN_TAB), TAB_CONN);
}

TEST_F(StartUpTest, InitGuiShowsTheControlsOfTheLinkType)
{
    LinkState &linkState = Session().linkState;
    InitVars(options);
    // Hidden by hand to check that InitGUI leaves this control alone.
    SetCtrlAttribute(pConn, CONN_TCPONLY, ATTR_VISIBLE, 0);
    const std::pair<int, int> serialOnes[] = {{pConn, CONN_NUMrs232comport}, {pConn, CONN_DROPBaudRate},
                                              {pConn, CONN_CBTNChangeBaudRate}, {pPA, MAIN_COMPORT}};
    const std::pair<int, int> tcpOnes[] = {{pConn, CONN_StringPortNumber}, {pConn, CONN_STRINGipAddress}, {pPA, MAIN_HOST}};
    // TCP runs first, so the RS232 pass must show again the controls the TCP pass hid.
    for (int type : {COMTYPE_TCP, COMTYPE_RS232}) {
        linkState.comtype = type;
        linkState.rs232port = 3;
        linkState.szIPhostName = "10.1.2.3";
        InitGUI();
        for (auto [p, c] : serialOnes)
            EXPECT_EQ(Visible(p, c), type == COMTYPE_RS232) << type << ":" << c;
        for (auto [p, c] : tcpOnes)
            EXPECT_EQ(Visible(p, c), type == COMTYPE_TCP) << type << ":" << c;
        EXPECT_FALSE(Visible(pConn, CONN_TCPONLY));   // only the protocol ring moves it
        // Both read-outs are filled whatever the link type.
        EXPECT_EQ(GetCtrlValInt(pPA, MAIN_COMPORT), 3);
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_HOST), "10.1.2.3");
    }
}

TEST_F(StartUpTest, InitGuiDimmingRules)
{
    InitVars(options);
    // In these cases tolerance is dimmed for hardware 1 and 3, and the interval is dimmed for
    // serial modes 1 to 3. Samples and Start Record are dimmed for modes 2 and 3. deco_flag always
    // ends equal to whether max/min is shown, even when the case started it at 1 or 0.
    const struct {
        int hardware, anaMode, deco, rsMode;
        bool tolDimmed, maxMin, intervalDimmed, samplesDimmed;
    } cases[] = {
        {0, 0, 1, 0, false, true, false, false},
        {1, 0, 0, 1, true, false, true, false},
        {2, 3, 0, 2, false, true, true, true},
        {3, 0, 0, 3, true, false, true, true},
    };
    for (const auto &c : cases) {
        SetCtrlVal(pPara2, PARA2_DROPhardware, c.hardware);
        SetCtrlVal(pPara1, PARA1_DROPanaMode, c.anaMode);
        SetCtrlVal(pRec, REC_DROPrs232mode, c.rsMode);
        SetCtrlVal(pPara2, PARA2_DROPvthdmode, 0);
        deco_flag = c.deco;
        Session().records.pset.Upper_Tolerance = 200;
        // The slope is stored times 16384, so this means 5 µm per pixel.
        Session().records.cal.UMSLOPE_x16384 = 16384 * 5;
        InitGUI();
        EXPECT_EQ(Dimmed(pPara1, PARA1_NEDITToleranceUP), c.tolDimmed) << c.hardware;
        EXPECT_EQ(Dimmed(pPara1, PARA1_NEDITToleranceLO), c.tolDimmed) << c.hardware;
        EXPECT_EQ(Visible(pPA, MAIN_MAXMIN_MAX), c.maxMin);
        EXPECT_EQ(deco_flag, c.maxMin ? 1 : 0);
        EXPECT_EQ(Dimmed(pRec, REC_NUMinctime), c.intervalDimmed) << c.rsMode;
        EXPECT_EQ(Dimmed(pRec, REC_NUMsample), c.samplesDimmed) << c.rsMode;
        EXPECT_EQ(Dimmed(pRec, REC_CBTNStartRecord), c.samplesDimmed) << c.rsMode;
        // Saving the threshold is dimmed in every case.
        EXPECT_TRUE(Dimmed(pPara2, PARA2_CBTNSaveThreshold));
        EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPA, MAIN_TOL_UP_MM), 1.0);   // 200 px at 5 µm per pixel
    }
}

TEST_F(StartUpTest, ClosingStopsWritesTheSettingsAndEndsTheLoop)
{
    LoopFlags &loopFlags = Session().loopFlags;
    StartUp(options);
    SetCtrlVal(pConn, CONN_DROPComType, 1);
    SetCtrlVal(pConn, CONN_StringPortNumber, "5001");
    loopFlags.stop_flag = StopFlag::Running;
    // Closing stops the running loop, sets the exit flag, asks the user interface to quit, and
    // writes the page's link values to the file.
    CallPanelCallback(pPA, EVENT_CLOSE);
    EXPECT_EQ(loopFlags.stop_flag, StopFlag::Stopped);
    EXPECT_EQ(loopFlags.exit_flag, 1);
    EXPECT_TRUE(QuitUserInterfaceRequested());
    const std::string file = ReadSettings();
    EXPECT_NE(file.find("COMM TYPE = 1\r\n"), std::string::npos);
    EXPECT_NE(file.find("PORT NUMBER = \"5001\"\r\n"), std::string::npos);
    // ShutDown leaves both links closed.
    ShutDown();
    EXPECT_EQ(Session().linkState.rs232con, 0);
    EXPECT_EQ(Session().linkState.tcpcon, 0);

    // A settings directory given on the command line that does not exist yet
    // is made, so that the close still keeps the settings.
    options.settingsDir = dir.path().toStdString() + "/new/settings";
    // The settings directory given does not exist yet; closing creates it and writes the file
    // there.
    StartUp(options);
    CallPanelCallback(pPA, EVENT_CLOSE);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("new/settings/MX-Zelph.ini"))));
    ShutDown();
}

TEST_F(StartUpTest, ALinkFromTheCommandLineIsNotStoredUnlessAccepted)
{
    // The file stores port 3, while the command line asks for a serial device at baud index 1.
    WriteSettings(Connection("COMM TYPE = 0\r\nRS232 PORT = 3\r\n"));
    options.serial = true;
    options.device = NO_SUCH_TTY;
    options.baudIndex = 1;
    StartUp(options);
    // The command-line device is put on port 1 and taken into the globals. Closing still writes
    // the file's port 3 and baud 4, because nothing was accepted.
    EXPECT_EQ(Session().linkState.rs232port, 1);
    EXPECT_EQ(Session().linkState.rs232baudrate, 1);
    EXPECT_EQ(ComDeviceName(1), NO_SUCH_TTY);
    CallPanelCallback(pPA, EVENT_CLOSE);
    EXPECT_NE(ReadSettings().find("RS232 PORT = 3\r\nRS232 BAUDRATE = 4\r\n"), std::string::npos);

    // Pressing Accept writes the link in use to the file and moves on to the first parameter tab.
    CallCtrlCallback(pConn, CONN_CBTNAcceptComSetting, EVENT_COMMIT);
    EXPECT_NE(ReadSettings().find("RS232 PORT = 1\r\nRS232 BAUDRATE = 1\r\n"), std::string::npos);
    EXPECT_EQ(GetActiveTabPage(pPA, MAIN_TAB), TAB_PARA1);
}

TEST_F(StartUpTest, RightDoubleClickRestoresTheSizeAndCentresResizeRestoresTraces)
{
    InitVars(options);
    SetPanelSize(pPA, 900, 1200);
    // The panel's value is read after the resize so the double click can be compared against it.
    const double centred = GetCtrlValDouble(pPA, PANEL_SELF);
    CallPanelCallback(pPA, EVENT_RIGHT_DOUBLE_CLICK);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, PANEL_SELF, ATTR_WIDTH), 780);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, PANEL_SELF, ATTR_HEIGHT), 548);
    // The double click restores 780 by 548 and raises the panel's value by exactly one.
    EXPECT_EQ(GetCtrlValDouble(pPA, PANEL_SELF), centred + 1);

    // A resize sets the rolling graph's six trace colours.
    CallPanelCallback(pPA, EVENT_PANEL_SIZE);
    const int green = MakeColor(0, 128, 0);
    EXPECT_EQ(CtrlRef(pPA, MAIN_ROLLGRAPH).traceColors,
              (std::vector<int>{green, green, VAL_BLACK, VAL_RED, VAL_RED, VAL_RED}));
}

TEST_F(StartUpTest, StartUpValuesAndSetUp)
{
    // The teach value is set before InitVars, and the bar graph's first cursor and band are built
    // from it.
    Session().records.pset.Teach_Value = 512;
    InitVars(options);
    EXPECT_EQ(Session().linkState.head.sync, 0x55);
    EXPECT_EQ(Session().linkState.head.order, 1);
    // InitVars sets hide_flag to 1.
    EXPECT_EQ(hide_flag, 1);
    EXPECT_EQ(GetCtrlValString(pRec, REC_FILENAME), dir.path().toStdString() + "/RECORD.DAT");
    EXPECT_EQ(GetCtrlValString(pRec, REC_DATE), DateStr());
    const Control &bar = CtrlRef(pPA, MAIN_BARGRAPH);
    ASSERT_EQ(bar.cursors.size(), 3u);
    EXPECT_DOUBLE_EQ(bar.cursors[0].x, 512);
    ASSERT_EQ(bar.plots.size(), 1u);
    EXPECT_TRUE(bar.plots[0].rectangle);
    EXPECT_EQ(bar.plots[0].x, (std::vector<double>{412, 612}));   // teach value -100 .. +100
    // The threshold table is filled with 40 percent of 1024, which with integer division is 409.
    EXPECT_EQ(Session().records.thdArray[255], 1024 * 40 / 100);
    EXPECT_FALSE(GetCtrlAttributeInt(pPH, PANEL_SELF, ATTR_VISIBLE));
}

TEST(StartOptionsTest, CommandLine)
{
    // rc 0 means run with the parsed options, 1 covers help and version, and 2 is an error. Both 1
    // and 2 must produce output text. Defaults are no host, port 5000 and baud index 4, and 38400
    // gives index 2. The error cases are port 0 or 70000, a missing host or port, baud 1200,
    // --baud without --serial, and TCP and serial together. Brackets around an IPv6 host are
    // removed.
    const struct {
        std::vector<const char *> args;
        int result;
        bool tcp, serial;
        std::string host;
        int port, baud;
    } cases[] = {
        {{}, 0, false, false, "", 5000, 4},
        {{"--tcp", "10.0.0.5"}, 0, true, false, "10.0.0.5", 5000, 4},
        {{"--tcp=sensor:5123"}, 0, true, false, "sensor", 5123, 4},
        {{"--tcp", "[::1]:7000"}, 0, true, false, "::1", 7000, 4},
        {{"--serial", "/dev/ttyUSB0", "--baud", "38400"}, 0, false, true, "", 5000, 2},
        {{"--help"}, 1, false, false, "", 5000, 4},
        {{"--version"}, 1, false, false, "", 5000, 4},
        {{"--tcp", "h:0"}, 2, false, false, "", 5000, 4},
        {{"--tcp", "h:70000"}, 2, false, false, "", 5000, 4},
        {{"--tcp", "h:"}, 2, false, false, "", 5000, 4},
        {{"--tcp"}, 2, false, false, "", 5000, 4},
        {{"--baud", "9600"}, 2, false, false, "", 5000, 4},
        {{"--serial", "/dev/x", "--baud", "1200"}, 2, false, false, "", 5000, 4},
        {{"--tcp", "h", "--serial", "/dev/x"}, 2, false, false, "", 5000, 4},
        {{"--tcp", "h", "--baud", "9600"}, 2, false, false, "", 5000, 4},
        {{"--bogus"}, 2, false, false, "", 5000, 4},
    };
    for (const auto &c : cases) {
        // argv[0] is the program name, and const_cast is needed because the parser takes char
        // pointers.
        std::vector<char *> argv{const_cast<char *>("mx-zelph")};
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        StartOptions o;
        std::string out;
        const int rc = ParseStartOptions(static_cast<int>(argv.size()), argv.data(), o, out);
        // Failures are labelled with the first argument.
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(rc, c.result) << what;
        if (rc != 0) {
            EXPECT_FALSE(out.empty()) << what;
            continue;
        }
        EXPECT_EQ(o.tcp, c.tcp) << what;
        EXPECT_EQ(o.serial, c.serial) << what;
        EXPECT_EQ(o.host, c.host) << what;
        EXPECT_EQ(o.tcpPort, c.port) << what;
        EXPECT_EQ(o.baudIndex, c.baud) << what;
    }
}

} // namespace
