// The connection page: the IP-address list, the protocol ring, Try to connect
// with a refused port text, Disconnect, Accept, and Change baud rate on a
// sensor that does not answer.
#include "appstate.h"
#include "fakesensor.h"
#include "link/session.h"
#include "scriptedpopups.h"

#include "app/connection.h"

#include <memory>

namespace {

class ConnectionTest : public AppTest {
protected:
    // Each test starts from AppTest's setup followed by InitVars on the fixture's options.
    void SetUp() override
    {
        AppTest::SetUp();
        InitVars(options);
    }
    static bool Visible(int panel, int control) { return GetCtrlAttributeInt(panel, control, ATTR_VISIBLE) != 0; }
    // The address is typed and then committed, which runs the list update.
    static void EnterAddress(const std::string &a)
    {
        SetCtrlVal(pConn, CONN_STRINGipAddress, a);
        CallCtrlCallback(pConn, CONN_STRINGipAddress, EVENT_COMMIT);
    }
    // A left click comes before the commit, as with a real click; the Disconnect and Accept
    // handlers act separately on each of the two events.
    static void Press(int control)
    {
        CallCtrlCallback(pConn, control, EVENT_LEFT_CLICK);
        CallCtrlCallback(pConn, control, EVENT_COMMIT);
    }
    std::string ConnLog() const { return GetCtrlValString(pConn, CONN_STATUS); }
    ScriptedPopups popups;
};

TEST_F(ConnectionTest, EnteredAddressesGoToTheTopOnceAndTheListKeepsTen)
{
    // Accept is undimmed first, so the test can see that entering an address dims it.
    SetCtrlAttribute(pConn, CONN_CBTNAcceptComSetting, ATTR_DIMMED, 0);
    for (int i = 1; i <= 3; ++i)
        EnterAddress("10.0.0." + std::to_string(i));
    EnterAddress("10.0.0.1");
    EXPECT_EQ(IpAddressList(), (std::vector<std::string>{"10.0.0.1", "10.0.0.3", "10.0.0.2"}));
    EXPECT_EQ(Session().linkState.szIPhostName, "10.0.0.1");
    EXPECT_TRUE(Dimmed(pConn, CONN_CBTNAcceptComSetting));
    // Eight more addresses make eleven distinct entries, and the limit of ten drops the oldest
    // one.
    for (int i = 4; i <= 11; ++i)
        EnterAddress("10.0.0." + std::to_string(i));
    const std::vector<std::string> list = IpAddressList();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "10.0.0.11");
    EXPECT_EQ(list.back(), "10.0.0.3");   // the oldest, 10.0.0.2, was dropped

    SetCtrlAttribute(pConn, CONN_CBTNAcceptComSetting, ATTR_DIMMED, 0);
    // Committing the port number also dims Accept.
    CallCtrlCallback(pConn, CONN_StringPortNumber, EVENT_COMMIT);
    EXPECT_TRUE(Dimmed(pConn, CONN_CBTNAcceptComSetting));
}

TEST_F(ConnectionTest, TheProtocolRingSwitchesEveryElementButNotTheLinkType)
{
    // Ring value 1 shows the TCP controls and hides the RS-232 ones; the link type itself stays
    // RS-232.
    SetCtrlVal(pConn, CONN_DROPComType, 1);
    CallCtrlCallback(pConn, CONN_DROPComType, EVENT_COMMIT);
    EXPECT_TRUE(Visible(pConn, CONN_TCPONLY));
    EXPECT_TRUE(Visible(pConn, CONN_StringPortNumber));
    EXPECT_FALSE(Visible(pConn, CONN_CBTNChangeBaudRate));
    EXPECT_FALSE(Visible(pPA, MAIN_COMPORT));
    EXPECT_EQ(Session().linkState.comtype, COMTYPE_RS232);
    SetCtrlVal(pConn, CONN_DROPComType, 0);
    CallCtrlCallback(pConn, CONN_DROPComType, EVENT_COMMIT);
    EXPECT_FALSE(Visible(pConn, CONN_TCPONLY));
    EXPECT_TRUE(Visible(pConn, CONN_DROPBaudRate));
}

// Mend: a port text that is not a number in 1..65535 is refused with a status
// text; nothing is closed or opened and the link settings stay.
TEST_F(ConnectionTest, TryToConnectRefusesAPortTextThatIsNoPortNumber)
{
    // A real TCP link to the fake sensor is opened first, so the test can show that a refused port
    // text leaves it open.
    LinkState &linkState = Session().linkState;
    fake::FakeSensor sensor;
    ASSERT_TRUE(sensor.listenTcp());
    linkState.comtype = COMTYPE_TCP;
    linkState.szIPhostName = "127.0.0.1";
    linkState.tcpport = sensor.tcpPort();
    ASSERT_EQ(InitTCP_IP(), 1);
    // The texts cover empty, non-numeric, 0, values above 65535, a negative number, an inner blank
    // and six digits.
    for (const char *text : {"", "abc", "0", "65536", "70000", "-1", "50 00", "123456"}) {
        SetCtrlVal(pConn, CONN_DROPComType, 1);
        // The address differs from the open link's, so any change to the link settings would show.
        SetCtrlVal(pConn, CONN_STRINGipAddress, "192.0.2.1");
        SetCtrlVal(pConn, CONN_StringPortNumber, text);
        SetCtrlAttribute(pConn, CONN_CBTNAcceptComSetting, ATTR_DIMMED, 0);
        Press(CONN_CBTNTryToConnect);
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), InvalidPortText(text)) << text;
        EXPECT_TRUE(Dimmed(pConn, CONN_CBTNAcceptComSetting)) << text;
        EXPECT_EQ(linkState.tcpcon, 1) << text;                     // the open link stays
        EXPECT_EQ(linkState.tcpport, sensor.tcpPort()) << text;
        EXPECT_EQ(linkState.szIPhostName, "127.0.0.1") << text;
    }
    EXPECT_NE(ConnLog().find("TRY TO CONNECT! ...\n" + InvalidPortText("abc") + "\n"), std::string::npos);
    // Blanks around a number are no reason to refuse it.
    SetCtrlVal(pConn, CONN_StringPortNumber, " " + std::to_string(sensor.tcpPort()) + " ");
    SetCtrlVal(pConn, CONN_STRINGipAddress, "127.0.0.1");
    Press(CONN_CBTNTryToConnect);
    EXPECT_EQ(linkState.tcpport, sensor.tcpPort());
    EXPECT_EQ(linkState.tcpcon, 1);
}

TEST_F(ConnectionTest, TryToConnectWithAFailedOpenDimsAccept)
{
    SetCtrlVal(pConn, CONN_DROPComType, 0);
    SetCtrlVal(pConn, CONN_NUMrs232comport, 1);   // a device that does not exist
    SetCtrlAttribute(pConn, CONN_CBTNAcceptComSetting, ATTR_DIMMED, 0);
    // The loop is set running to show that Try to connect stops it even when the open fails.
    Session().loopFlags.stop_flag = StopFlag::Running;
    Press(CONN_CBTNTryToConnect);
    EXPECT_EQ(Session().loopFlags.stop_flag, StopFlag::Stopped);
    EXPECT_NE(Session().linkState.rs232con, 1);
    EXPECT_TRUE(Dimmed(pConn, CONN_CBTNAcceptComSetting));
    // rfind with position 0 checks that the log begins with this text.
    EXPECT_EQ(ConnLog().rfind("TRY TO CONNECT! ...\n", 0), 0u);
}

TEST_F(ConnectionTest, DisconnectClosesTheLinkAndDimsTheLinkButtons)
{
    LinkState &linkState = Session().linkState;
    LoopFlags &loopFlags = Session().loopFlags;
    // No link open: only the texts and the dimming.
    Press(CONN_CBTNDisconnect);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "SENSOR DISCONNECTED!");
    EXPECT_EQ(ConnLog(), "SENSOR DISCONNECTED!\n");
    for (auto [p, c] : std::vector<std::pair<int, int>>{{pPA, MAIN_BTNStop}, {pPA, MAIN_BTNGet},
                                                        {pRec, REC_CBTNStartRecord}, {pPara1, PARA1_ButtonTeach}})
        EXPECT_TRUE(Dimmed(p, c)) << c;
    EXPECT_FALSE(Dimmed(pPA, MAIN_ButtonReset));
    // Run and Video connect again before they start.
    EXPECT_FALSE(Dimmed(pPA, MAIN_BTNRun));
    EXPECT_FALSE(Dimmed(pPA, MAIN_BTNVideo));
    EXPECT_EQ(loopFlags.exit_flag, 0);

    fake::FakeSensor sensor;
    ASSERT_TRUE(sensor.listenTcp());
    linkState.comtype = COMTYPE_TCP;
    linkState.szIPhostName = "127.0.0.1";
    linkState.tcpport = sensor.tcpPort();
    ASSERT_EQ(InitTCP_IP(), 1);
    // The left click alone shows the text and sets exit_flag, so a running wait gives up; the
    // commit then closes the link and clears the flag.
    CallCtrlCallback(pConn, CONN_CBTNDisconnect, EVENT_LEFT_CLICK);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "DISCONNECTION ...");
    EXPECT_EQ(loopFlags.exit_flag, 1);   // a running wait gives up at once
    CallCtrlCallback(pConn, CONN_CBTNDisconnect, EVENT_COMMIT);
    EXPECT_EQ(linkState.tcpcon, 0);
    EXPECT_EQ(loopFlags.exit_flag, 0);
}

TEST_F(ConnectionTest, AcceptStoresThePageAndShowsTheFirstPage)
{
    SetCtrlVal(pConn, CONN_DROPComType, 0);
    SetCtrlVal(pConn, CONN_NUMrs232comport, 4);
    SetCtrlVal(pConn, CONN_DROPBaudRate, 2);
    Session().loopFlags.stop_flag = StopFlag::Running;
    // As with Disconnect, the left click stops the loop and the commit stores the page.
    CallCtrlCallback(pConn, CONN_CBTNAcceptComSetting, EVENT_LEFT_CLICK);
    EXPECT_EQ(Session().loopFlags.stop_flag, StopFlag::Stopped);
    CallCtrlCallback(pConn, CONN_CBTNAcceptComSetting, EVENT_COMMIT);
    EXPECT_EQ(Session().linkState.rs232port, 4);
    EXPECT_EQ(Session().linkState.rs232baudrate, 2);
    // The settings are written with CRLF line ends.
    EXPECT_NE(ReadSettings().find("RS232 PORT = 4\r\nRS232 BAUDRATE = 2\r\n"), std::string::npos);
    EXPECT_EQ(GetActiveTabPage(pPA, MAIN_TAB), TAB_PARA1);
}

TEST_F(ConnectionTest, ChangeBaudRateOnASilentSensorKeepsTheOldRate)
{
    LinkState &linkState = Session().linkState;
    fake::FakeSensor sensor;
    ASSERT_TRUE(sensor.openPty());
    // An empty Reply means the sensor never answers.
    sensor.setHandler([](const fake::Request &) { return fake::Reply{}; });   // no answer
    SetComDevice(7, sensor.ptyPath());
    linkState.comtype = COMTYPE_RS232;
    linkState.rs232port = 7;
    // The link opens at baud index 4 before the change is tried.
    linkState.rs232con = InitRS232(7, 4);
    ASSERT_EQ(linkState.rs232con, 1);
    SetCtrlVal(pConn, CONN_NUMrs232comport, 7);
    SetCtrlVal(pConn, CONN_DROPBaudRate, 1);
    ResetTextBox(pConn, CONN_STATUS, "");
    double clock = 0.0;
    // Each timer read advances the clock by 0.05 s, so the wait times out without any real delay.
    SetTimerHook([&clock]() { return clock += 0.05; });
    Press(CONN_CBTNChangeBaudRate);
    SetTimerHook(nullptr);
    ASSERT_FALSE(sensor.requests.empty());
    EXPECT_EQ(sensor.requests[0].order, 190);
    // The request carries the new baud index chosen in the ring (1).
    EXPECT_EQ(sensor.requests[0].param, 1);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Timeout: changing RS-232-baudrate...");
    EXPECT_EQ(ConnLog(), "Try to change baudrate...\nTimeout: changing RS-232-baudrate...\n");
    // After the time-out the link is still open at the old rate.
    EXPECT_EQ(linkState.rs232con, 1);
    // The link is closed and port 7 unmapped, so later tests do not find this pty.
    CloseLink();
    SetComDevice(7, "");
}

} // namespace
