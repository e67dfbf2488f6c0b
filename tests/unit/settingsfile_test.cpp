// The settings file: the start-up values without a file, the file as written,
// the values that are ignored, the IP-address list, the window and unit rules,
// unreadable files and where the file lives.
#include "appstate.h"
#include "link/session.h"

#include <QDir>

namespace {

// EXAMPLE is the exact file WriteIniFile produces for the values the second test puts on the page.
// It uses CRLF line ends, quoted strings and a blank line after each section. The 780 by 548
// window is the size the panel has when nothing resized it. Tests compare whole files against it,
// so any change in the writer's order, spacing or quoting must be made here too.
const std::string EXAMPLE = "[CONNECTION]\r\n"
                            "COMM TYPE = 0\r\n"
                            "RS232 PORT = 3\r\n"
                            "RS232 BAUDRATE = 4\r\n"
                            "IP ADDRESS = \"192.168.100.20\"\r\n"
                            "PORT NUMBER = \"5000\"\r\n"
                            "\r\n"
                            "[IP ADDRESSES]\r\n"
                            "LIST ITEMS = 2\r\n"
                            "IP ADDR 1 = \"192.168.100.20\"\r\n"
                            "IP ADDR 2 = \"192.168.100.21\"\r\n"
                            "\r\n"
                            "[APPLICATION]\r\n"
                            "Panel max = 0\r\n"
                            "Panel pos. x = 120\r\n"
                            "Panel pos. y = 80\r\n"
                            "Panel width = 780\r\n"
                            "Panel height = 548\r\n"
                            "GUI mmButtonState = 0\r\n"
                            "MAX/MIN State = 1\r\n"
                            "\r\n";

class SettingsFileTest : public AppTest {
protected:
    // Reads an attribute of the main panel itself as an int, which keeps the window checks short.
    int PanelAttr(RtAttr a) { return GetCtrlAttributeInt(pPA, PANEL_SELF, a); }
};

TEST_F(SettingsFileTest, WithoutAFileTheStartUpValuesAreShown)
{
    LinkState &linkState = Session().linkState;
    // No settings file was written in this test, so InitVars puts its start-up values both into
    // the link globals and onto the connection page.
    InitVars(options);
    EXPECT_EQ(linkState.comtype, 0);
    EXPECT_EQ(linkState.rs232port, 1);
    EXPECT_EQ(linkState.rs232baudrate, 4);
    EXPECT_EQ(linkState.szPortNum, "5000");
    EXPECT_EQ(linkState.szIPhostName, "");
    EXPECT_TRUE(IpAddressList().empty());
    EXPECT_EQ(GetCtrlValInt(pConn, CONN_DROPComType), 0);
    EXPECT_EQ(GetCtrlValInt(pConn, CONN_NUMrs232comport), 1);
    EXPECT_EQ(GetCtrlValInt(pConn, CONN_DROPBaudRate), 4);
    EXPECT_EQ(GetCtrlValString(pConn, CONN_StringPortNumber), "5000");
    EXPECT_EQ(GetCtrlValString(pConn, CONN_STATUS), "");   // a missing file is not reported
    // InitVars sets appini_pathname, the path every WriteIniFile call below is given, so it has to
    // be the same file the fixture's SettingsPath() names.
    EXPECT_EQ(appini_pathname, SettingsPath());
}

TEST_F(SettingsFileTest, WritesTheExampleByteForByteAndReadsItBack)
{
    LinkState &linkState = Session().linkState;
    InitVars(options);
    // The values go onto the connection page, which is where WriteIniFile takes them from; the
    // check further down shows the globals following the page when no link is open.
    SetCtrlVal(pConn, CONN_DROPComType, 0);
    SetCtrlVal(pConn, CONN_NUMrs232comport, 3);
    SetCtrlVal(pConn, CONN_DROPBaudRate, 4);
    SetCtrlVal(pConn, CONN_STRINGipAddress, "192.168.100.20");
    SetCtrlVal(pConn, CONN_StringPortNumber, "5000");
    // Entries keep their append order: they are written as IP ADDR 1, 2, and LIST ITEMS counts
    // them.
    AppendIpAddress("192.168.100.20");
    AppendIpAddress("192.168.100.21");
    // Only the position is changed, so width and height stay at 780 by 548, the values EXAMPLE
    // carries.
    SetCtrlAttribute(pPA, PANEL_SELF, ATTR_LEFT, 120);
    SetCtrlAttribute(pPA, PANEL_SELF, ATTR_TOP, 80);
    ASSERT_TRUE(WriteIniFile(appini_pathname));
    EXPECT_EQ(ReadSettings(), EXAMPLE);
    EXPECT_EQ(linkState.rs232port, 3);   // no link is open: the globals take the page over

    ASSERT_TRUE(WriteIniFile(appini_pathname));
    EXPECT_EQ(ReadSettings(), EXAMPLE);   // twice in a row: the same file

    // The model is reset but the file is kept, so the next InitVars sees only what was written.
    ResetModelState();
    InitVars(options);
    EXPECT_EQ(linkState.rs232port, 3);
    EXPECT_EQ(linkState.szIPhostName, "192.168.100.20");
    EXPECT_EQ(IpAddressList(), (std::vector<std::string>{"192.168.100.20", "192.168.100.21"}));
    EXPECT_EQ(PanelAttr(ATTR_LEFT), 120);
    EXPECT_EQ(PanelAttr(ATTR_TOP), 80);
    // The stored size applies because the file says Panel max = 0; WindowRule shows that without
    // that entry it would not.
    EXPECT_EQ(PanelAttr(ATTR_WIDTH), 780);
    EXPECT_EQ(PanelAttr(ATTR_HEIGHT), 548);
}

TEST_F(SettingsFileTest, TcpLinkUnitsAndWindowRoundTrip)
{
    LinkState &linkState = Session().linkState;
    InitVars(options);
    SetCtrlVal(pConn, CONN_DROPComType, 1);
    // The host is 7 + 90 + 8 = 105 characters long. The writer splits it over numbered Line0001
    // and Line0002 entries, and reading must join them back unchanged.
    const std::string longHost = "sensor-" + std::string(90, 'h') + ".example";
    SetCtrlVal(pConn, CONN_STRINGipAddress, longHost);
    SetCtrlVal(pConn, CONN_StringPortNumber, "5123");
    // The quotes in this entry are written with backslashes in front and lose them again on
    // reading.
    AppendIpAddress("with \"quote\"");
    // With the millimetre switch stored, reading it back sets mm_flag, points the video axis at
    // the millimetre table and gives its x axis one decimal.
    SetCtrlVal(pPA, MAIN_BINSWmillimeter, 1);
    deco_flag = 0;
    // Height comes first and width second, as the 1000 wide by 700 high read-back shows.
    SetPanelSize(pPA, 700, 1000);
    ASSERT_TRUE(WriteIniFile(appini_pathname));
    const std::string file = ReadSettings();
    EXPECT_NE(file.find("IP ADDRESS Line0001 = \""), std::string::npos);
    EXPECT_NE(file.find("IP ADDRESS Line0002 = \""), std::string::npos);
    EXPECT_NE(file.find("IP ADDR 1 = \"with \\\"quote\\\"\""), std::string::npos);

    ResetModelState();
    InitVars(options);
    EXPECT_EQ(linkState.comtype, 1);
    EXPECT_EQ(linkState.szIPhostName, longHost);
    EXPECT_EQ(linkState.szPortNum, "5123");
    EXPECT_EQ(IpAddressList(), std::vector<std::string>{"with \"quote\""});
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_BINSWmillimeter), 1);
    EXPECT_EQ(mm_flag, 1);
    EXPECT_EQ(Session().records.xARRAY, Session().records.xArray_mm);
    EXPECT_EQ(CtrlRef(pPA, MAIN_VIDEOGRAPH).axes[VAL_XAXIS].precision, 1);
    EXPECT_EQ(deco_flag, 0);
    EXPECT_EQ(PanelAttr(ATTR_WIDTH), 1000);
    EXPECT_EQ(PanelAttr(ATTR_HEIGHT), 700);
}

// A serial device chosen on the connection page is stored beside the port
// number and opened at the next start; a file without it keeps the number's
// device. The file dialogs' folder is kept the same way.
TEST_F(SettingsFileTest, SerialDeviceAndDialogFolderRoundTrip)
{
    InitVars(options);
    EXPECT_EQ(GetCtrlValString(pConn, CONN_SERIALDEVICE), "");
    SetCtrlVal(pConn, CONN_NUMrs232comport, 3);
    // The blanks around the device are trimmed on writing, and the device line follows PORT
    // NUMBER.
    SetCtrlVal(pConn, CONN_SERIALDEVICE, "  /dev/ttyUSB7 ");
    // The folder is written with a trailing slash added.
    SetFileDialogFolder(dir.path().toStdString());
    ASSERT_TRUE(WriteIniFile(appini_pathname));
    const std::string file = ReadSettings();
    EXPECT_NE(file.find("RS232 PORT = 3\r\n"), std::string::npos);
    EXPECT_NE(file.find("PORT NUMBER = \"5000\"\r\nRS232 DEVICE = \"/dev/ttyUSB7\"\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("File folder = \"" + dir.path().toStdString() + "/\"\r\n"), std::string::npos) << file;

    ResetModelState();
    // Clearing the folder before InitVars proves that the value checked next comes from the file.
    SetFileDialogFolder("");
    InitVars(options);
    EXPECT_EQ(Session().linkState.rs232port, 3);
    EXPECT_EQ(GetCtrlValString(pConn, CONN_SERIALDEVICE), "/dev/ttyUSB7");
    // The stored device becomes the device of port 3.
    EXPECT_EQ(ComDeviceName(3), "/dev/ttyUSB7");
    EXPECT_EQ(FileDialogFolder(), dir.path().toStdString() + "/");
    // Clears the port-3 device again before the older-file case.
    SetComDevice(3, "");

    // An older file: the port number as written, its own device, no folder.
    ResetModelState();
    WriteSettings(Connection("RS232 PORT = 4\r\n"));
    InitVars(options);
    EXPECT_EQ(Session().linkState.rs232port, 4);
    EXPECT_EQ(GetCtrlValString(pConn, CONN_SERIALDEVICE), "");
    // Without an RS232 DEVICE entry, port 4 keeps its own device, /dev/ttyS3.
    EXPECT_EQ(ComDeviceName(4), "/dev/ttyS3");
    EXPECT_EQ(RememberedFileDialogFolder(), "");
}

// The ride-through setting is written only when set, so that a file at the
// default is the one it always was, and read back onto the page.
TEST_F(SettingsFileTest, RideThroughSettingRoundTrip)
{
    InitVars(options);
    // A non-zero value is written right after PORT NUMBER, inside the connection section before
    // its closing blank line.
    SetCtrlVal(pConn, CONN_NUMkeepgoing, 5);
    ASSERT_TRUE(WriteIniFile(appini_pathname));
    EXPECT_NE(ReadSettings().find("PORT NUMBER = \"5000\"\r\nKEEP GOING = 5\r\n\r\n[IP ADDRESSES]"), std::string::npos)
        << ReadSettings();
    ResetModelState();
    InitVars(options);
    EXPECT_EQ(Session().loopFlags.keep_going, 5);
    EXPECT_EQ(GetCtrlValInt(pConn, CONN_NUMkeepgoing), 5);

    // Zero is the start-up value, and then no KEEP GOING line is written at all.
    SetCtrlVal(pConn, CONN_NUMkeepgoing, 0);
    ASSERT_TRUE(WriteIniFile(appini_pathname));
    EXPECT_EQ(ReadSettings().find("KEEP GOING"), std::string::npos);
    ResetModelState();
    InitVars(options);
    EXPECT_EQ(Session().loopFlags.keep_going, 0);
}

TEST_F(SettingsFileTest, ValuesOutsideTheirRangeAreIgnored)
{
    LinkState &linkState = Session().linkState;
    // Each case holds one item that must be refused, leaving the start-up value. Together with the
    // accepted values after the loop they mark the edges: port 255 is kept but 256 and 0 are
    // refused, baud index 0 is kept but 5 and -1 are refused, comm type 1 is kept but 2 is
    // refused. Keep going refuses -1 and 1001. A trailing non-digit, as in 3x, refuses the whole
    // value instead of reading 3.
    const struct {
        const char *item;
        int *global;
        int startUp;
    } cases[] = {
        {"RS232 PORT = 256", &linkState.rs232port, 1},   {"RS232 PORT = 0", &linkState.rs232port, 1},
        {"RS232 PORT = 3x", &linkState.rs232port, 1},    {"RS232 BAUDRATE = 5", &linkState.rs232baudrate, 4},
        {"RS232 BAUDRATE = -1", &linkState.rs232baudrate, 4}, {"COMM TYPE = 2", &linkState.comtype, 0},
        {"KEEP GOING = -1", &Session().loopFlags.keep_going, 0},   {"KEEP GOING = 1001", &Session().loopFlags.keep_going, 0},
    };
    for (const auto &c : cases) {
        // Resetting before each case stops an earlier case's value from hiding one that was not
        // refused.
        ResetModelState();
        WriteSettings(Connection(std::string(c.item) + "\r\n"));
        InitVars(options);
        EXPECT_EQ(*c.global, c.startUp) << c.item;
    }
    ResetModelState();
    // The edge values that are kept, all read from a single file.
    WriteSettings(Connection("RS232 PORT = 255\r\nRS232 BAUDRATE = 0\r\nCOMM TYPE = 1\r\n"));
    InitVars(options);
    EXPECT_EQ(linkState.rs232port, 255);
    EXPECT_EQ(linkState.rs232baudrate, 0);
    EXPECT_EQ(linkState.comtype, 1);
}

TEST_F(SettingsFileTest, IpAddressListReadsAtMostTenAndSkipsGaps)
{
    std::string many = "[IP ADDRESSES]\r\nLIST ITEMS = 25\r\n";
    // 25 entries are announced and present, but only the first ten are read.
    for (int i = 1; i <= 25; ++i)
        many += "IP ADDR " + std::to_string(i) + " = \"10.0.0." + std::to_string(i) + "\"\r\n";
    WriteSettings(many);
    InitVars(options);
    const std::vector<std::string> list = IpAddressList();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "10.0.0.1");
    EXPECT_EQ(list.back(), "10.0.0.10");

    ResetModelState();
    // Item 2 is missing: the gap is skipped, not filled with an empty entry, and reading goes on
    // to item 3.
    WriteSettings("[IP ADDRESSES]\r\nLIST ITEMS = 3\r\nIP ADDR 1 = \"a\"\r\nIP ADDR 3 = \"c\"\r\n");
    InitVars(options);
    EXPECT_EQ(IpAddressList(), (std::vector<std::string>{"a", "c"}));

    ResetModelState();
    WriteSettings("[IP ADDRESSES]\r\nIP ADDR 1 = \"a\"\r\n");   // no LIST ITEMS: no list
    InitVars(options);
    EXPECT_TRUE(IpAddressList().empty());
}

TEST_F(SettingsFileTest, WindowRule)
{
    // Without "Panel max" the layout's geometry stays.
    WriteSettings("[APPLICATION]\r\nPanel pos. x = 5\r\nPanel pos. y = 6\r\nPanel width = 900\r\nPanel height = 600\r\n");
    // Without Panel max none of the stored position or size applies, so left stays 0 and width
    // stays 780.
    InitVars(options);
    EXPECT_EQ(PanelAttr(ATTR_LEFT), 0);
    EXPECT_EQ(PanelAttr(ATTR_WIDTH), 780);

    // Tags in any case and without blanks around the equals sign.
    ResetModelState();
    // Tags are matched in any case, and with or without blanks around the equals sign.
    WriteSettings("[application]\r\npanel max=0\r\npanel width=900\r\nPANEL HEIGHT=600\r\nPanel pos. x = 5\r\n");
    InitVars(options);
    EXPECT_EQ(PanelAttr(ATTR_WIDTH), 900);
    EXPECT_EQ(PanelAttr(ATTR_HEIGHT), 600);
    EXPECT_EQ(PanelAttr(ATTR_LEFT), 0);   // x without y: the position stays
    EXPECT_EQ(PanelAttr(ATTR_MAXIMIZED), 0);

    // Maximised: position and size are ignored.
    ResetModelState();
    WriteSettings("[APPLICATION]\r\nPanel max = 1\r\nPanel width = 900\r\nPanel height = 600\r\n");
    InitVars(options);
    // When maximised, the stored width 900 is not used.
    EXPECT_EQ(PanelAttr(ATTR_MAXIMIZED), 1);
    EXPECT_EQ(PanelAttr(ATTR_WIDTH), 780);
}

TEST_F(SettingsFileTest, UnreadableOrGarbledFileGivesStartUpValuesAndAStatusText)
{
    LinkState &linkState = Session().linkState;
    // The length 17 is given explicitly so the string keeps its leading NUL byte instead of ending
    // there.
    WriteSettings(std::string("\x00\xff\x13garbage\n=\n[[[\n", 17));
    InitVars(options);
    EXPECT_EQ(linkState.comtype, 0);
    EXPECT_EQ(linkState.rs232port, 1);
    // Unlike a missing file, a garbled one is reported on the connection page, followed by a line
    // end.
    EXPECT_EQ(GetCtrlValString(pConn, CONN_STATUS), std::string(SETTINGS_EMPTY_TEXT) + "\n");

    ResetModelState();
    QTemporaryDir other;
    ASSERT_TRUE(QDir(other.path()).mkdir("MX-Zelph.ini"));   // a directory where the file should be
    // InitVars builds appini_pathname inside this directory, where a directory already stands
    // under the file's name.
    options.settingsDir = other.path().toStdString();
    InitVars(options);
    EXPECT_EQ(linkState.comtype, 0);
    EXPECT_EQ(linkState.szPortNum, "5000");
    EXPECT_EQ(GetCtrlValString(pConn, CONN_STATUS),
              SettingsUnreadableText(appini_pathname, "not a regular file") + "\n");
    EXPECT_FALSE(WriteIniFile(appini_pathname));   // cannot replace a directory; nothing breaks
}

TEST_F(SettingsFileTest, AFailedWriteKeepsThePreviousFile)
{
    WriteSettings(EXAMPLE);
    InitVars(options);
    SetCtrlVal(pConn, CONN_NUMrs232comport, 9);
    // With the write fault on, WriteIniFile fails and the earlier file stays byte for byte, so
    // port 9 never reaches it. The fault is switched off straight away so that later writes work.
    SetAtomicWriteFaultForTest(true);
    EXPECT_FALSE(WriteIniFile(appini_pathname));
    SetAtomicWriteFaultForTest(false);
    EXPECT_EQ(ReadSettings(), EXAMPLE);
}

TEST_F(SettingsFileTest, TheFileLivesInTheProgramDirectoryOrTheUserConfiguration)
{
    // A program directory that exists is used as given, with a slash added.
    EXPECT_EQ(SettingsDirectory(dir.path().toStdString()), dir.path().toStdString() + "/");
    QTemporaryDir config;
    // The variable is saved and restored so the environment is left as it was found; isNull tells
    // an unset variable apart from an empty one.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // A program directory that does not exist falls back to the mx-zelph folder under
    // XDG_CONFIG_HOME, and that folder is created.
    const std::string fallback = SettingsDirectory("/nonexistent/program/dir");
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_EQ(fallback, config.path().toStdString() + "/mx-zelph/");
    EXPECT_TRUE(QDir(QString::fromStdString(fallback)).exists());
}

} // namespace
