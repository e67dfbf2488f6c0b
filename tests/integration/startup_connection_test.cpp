// Start-up and the connection page against the simulated sensor: a start with
// a link on the command line, Try to connect, Disconnect and Accept over TCP,
// and Try to connect with a baud-rate change over a serial line.
#include "appstate.h"
#include "link/session.h"
#include "scriptedpopups.h"
#include "simprocess.h"

#include "app/handshake.h"
#include "link/commands.h"

namespace {

// Fixture for the start-up and connection-page tests; each test starts its own simulated sensor
// through sim, and popups records any popups that are shown.
class StartUpSimTest : public AppTest {
protected:
    // Clears the device name on COM port 3, which the serial test points at the simulator's
    // pseudo-terminal, so no later test finds that path still set; the simulator is stopped last.
    void TearDown() override
    {
        AppTest::TearDown();
        SetComDevice(3, "");
        sim.stop();
    }
    // Delivers both a left-click and a commit to the control's callback, so a callback that reacts
    // to either event runs.
    static void Press(int control)
    {
        CallCtrlCallback(pConn, control, EVENT_LEFT_CLICK);
        CallCtrlCallback(pConn, control, EVENT_COMMIT);
    }
    // True only when every one of the seven link-dependent controls has the wanted dimmed state;
    // it returns false at the first control that differs.
    static bool LinkButtonsDimmed(bool dimmed)
    {
        for (auto [p, c] : std::vector<std::pair<int, int>>{{pPA, MAIN_BTNRun}, {pPA, MAIN_BTNStop}, {pPA, MAIN_BTNVideo},
                                                            {pPA, MAIN_BTNSend}, {pPA, MAIN_BTNGet},
                                                            {pRec, REC_CBTNStartRecord}, {pPara1, PARA1_ButtonTeach}})
            if (Dimmed(p, c) != dimmed)
                return false;
        return true;
    }
    SimProcess sim;
    ScriptedPopups popups;
};

TEST_F(StartUpSimTest, ACommandLineLinkConnectsAndShowsTheFirstParameterPage)
{
    // The Power value set here is the one the test expects on the second parameter page after
    // start-up.
    ASSERT_TRUE(sim.start({"--set", "Power=640"})) << sim.error();
    options.tcp = true;
    options.host = sim.host();
    options.tcpPort = sim.port();
    // StartUp must report 1; on failure the session's status text is printed to explain why.
    ASSERT_EQ(StartUp(options), 1) << Session().szStatus;
    EXPECT_EQ(GetActiveTabPage(pPA, MAIN_TAB), TAB_PARA1);
    EXPECT_EQ(err_flag, 0);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 640);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_HOST), sim.host());
    // A start without problems shows no popup at all.
    EXPECT_TRUE(popups.shown.empty());
}

TEST_F(StartUpSimTest, TryToConnectDisconnectAndAcceptOverTcp)
{
    LinkState &linkState = Session().linkState;
    ASSERT_TRUE(sim.start({})) << sim.error();
    // Variables are initialised first, so the values set on the connection page below are not
    // overwritten.
    InitVars(options);
    // In these tests type 1 is the TCP link and 0 the serial one; the settings file saved later
    // shows this as COMM TYPE = 1.
    SetCtrlVal(pConn, CONN_DROPComType, 1);
    SetCtrlVal(pConn, CONN_STRINGipAddress, sim.host());
    // Each field gets its value and then a commit, the way a user's entry ends.
    CallCtrlCallback(pConn, CONN_STRINGipAddress, EVENT_COMMIT);
    SetCtrlVal(pConn, CONN_StringPortNumber, std::to_string(sim.port()));
    CallCtrlCallback(pConn, CONN_StringPortNumber, EVENT_COMMIT);
    // Accept stays dimmed until a connection has succeeded.
    EXPECT_TRUE(Dimmed(pConn, CONN_CBTNAcceptComSetting));

    Press(CONN_CBTNTryToConnect);
    ASSERT_EQ(linkState.tcpcon, 1) << Session().szStatus;
    EXPECT_EQ(err_flag, 0);
    EXPECT_EQ(linkState.tcpport, sim.port());
    EXPECT_FALSE(Dimmed(pConn, CONN_CBTNAcceptComSetting));
    EXPECT_TRUE(LinkButtonsDimmed(false));
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), Session().szVersion);
    // rfind with position 0 is a starts-with check: the status must begin with these two lines.
    EXPECT_EQ(GetCtrlValString(pConn, CONN_STATUS).rfind("TRY TO CONNECT! ...\nTCP-server-connect successful!\n", 0), 0u);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_HOST), sim.host());   // InitGUI ran
    EXPECT_FALSE(GetCtrlAttributeInt(pPA, MAIN_COMPORT, ATTR_VISIBLE));

    Press(CONN_CBTNAcceptComSetting);
    // The saved settings use CRLF line ends, so each expected line includes them.
    const std::string file = ReadSettings();
    EXPECT_NE(file.find("COMM TYPE = 1\r\n"), std::string::npos);
    EXPECT_NE(file.find("PORT NUMBER = \"" + std::to_string(sim.port()) + "\"\r\n"), std::string::npos);
    EXPECT_NE(file.find("IP ADDR 1 = \"" + sim.host() + "\"\r\n"), std::string::npos);
    EXPECT_EQ(GetActiveTabPage(pPA, MAIN_TAB), TAB_PARA1);

    // After Disconnect only the controls that need an open link are dimmed.
    Press(CONN_CBTNDisconnect);
    EXPECT_EQ(linkState.tcpcon, 0);
    for (auto [p, c] : std::vector<std::pair<int, int>>{{pPA, MAIN_BTNStop}, {pPA, MAIN_BTNSend}, {pPA, MAIN_BTNGet},
                                                        {pRec, REC_CBTNStartRecord}, {pPara1, PARA1_ButtonTeach}})
        EXPECT_TRUE(Dimmed(p, c)) << c;
    // Run and Video stay: they connect again before they start.
    EXPECT_FALSE(Dimmed(pPA, MAIN_BTNRun));
    EXPECT_FALSE(Dimmed(pPA, MAIN_BTNVideo));

    // Connected again: the buttons come back.
    Press(CONN_CBTNTryToConnect);
    EXPECT_EQ(linkState.tcpcon, 1);
    EXPECT_TRUE(LinkButtonsDimmed(false));
}

TEST_F(StartUpSimTest, TryToConnectAndChangeTheBaudRateOverASerialLine)
{
    LinkState &linkState = Session().linkState;
    std::string &szStatus = Session().szStatus;
    // This simulator serves a pseudo-terminal, whose path is mapped to COM port 3 before the
    // connection page uses it.
    ASSERT_TRUE(sim.start({}, true)) << sim.error();
    SetComDevice(3, sim.ptyPath());
    InitVars(options);
    SetCtrlVal(pConn, CONN_DROPComType, 0);
    SetCtrlVal(pConn, CONN_NUMrs232comport, 3);
    // Baud rates are picked by list index; the link stores that index, so after choosing index 2
    // rs232baudrate reads 2.
    SetCtrlVal(pConn, CONN_DROPBaudRate, 4);
    Press(CONN_CBTNTryToConnect);
    ASSERT_EQ(linkState.rs232con, 1) << szStatus;
    ASSERT_EQ(err_flag, 0) << szStatus;

    SetCtrlVal(pConn, CONN_DROPBaudRate, 2);
    Press(CONN_CBTNChangeBaudRate);
    // find rather than a prefix check, because the status still holds the text of the earlier
    // connect.
    EXPECT_NE(GetCtrlValString(pConn, CONN_STATUS).find("Try to change baudrate...\nBaudrate-change OK!\n"),
              std::string::npos);
    EXPECT_EQ(linkState.rs232con, 1);
    EXPECT_EQ(linkState.rs232baudrate, 2);
    EXPECT_FALSE(Dimmed(pConn, CONN_CBTNTryToConnect));
    // The sensor still answers at the new rate.
    EXPECT_EQ(CheckComLine(), 1) << szStatus;
}

} // namespace
