// The program's frame: start-up values and set-up, the start-up link and
// handshake, the dependent control states, the main panel's callback, the
// command line and the shutdown.
#include "app/startup.h"

#include "app/connection.h"
#include "app/connpage.h"
#include "app/handshake.h"
#include "app/help.h"
#include "app/reconnect.h"
#include "app/windowview.h"
#include "app/ridethrough.h"
#include "app/identity.h"
#include "calib/calib.h"
#include "link/session.h"
#include "measure/measure.h"
#include "recorder/recorder.h"
#include "app/settingsfile.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "link/frame.h"
#include "link/linkoptions.h"
#include "link/records.h"
#include "link/status.h"
#include "model/catalogue.h"
#include "model/controltable.h"
#include "model/settings.h"
#include "model/transfer.h"
#include "model/units.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *PROGRAM = "mx-zelph";
constexpr int DEFAULT_PANEL_WIDTH = 780;
constexpr int DEFAULT_PANEL_HEIGHT = 548;
constexpr int DARK_GREEN = MakeColor(0, 128, 0);
constexpr int LIGHT_GREY = MakeColor(224, 224, 224);

std::string ProgramDirectory()
{
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    std::string d = dir.toStdString();
    if (d.empty() || d.back() != '/')
        d += '/';
    return d;
}

std::string DirectoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A link named on the command line replaces the stored one for this start.
void ApplyStartOptions(const StartOptions &o)
{
    if (!ApplyLinkOptions(o))
        return;
    KeepStoredLinkSettings(true);
    ShowLinkSettings();
    if (!o.device.empty())
        SetSerialDeviceText(o.device);
}

void SetMaxMinGroupVisible(bool visible)
{
    for (int c : {MAIN_MAXMIN_ACT, MAIN_MAXMIN_MAX, MAIN_MAXMIN_MIN, MAIN_ButtonReset})
        SetCtrlAttribute(pPA, c, ATTR_VISIBLE, visible ? 1 : 0);
}

std::string Usage()
{
    return "usage: mx-zelph [--tcp HOST[:PORT] | --serial DEVICE [--baud RATE]]\n"
           "\n"
           "The control panel of the K-ORB-MX laser line sensors.\n"
           "\n"
           "Without options the panel connects with the link stored in its settings file.\n"
           "  --tcp HOST[:PORT]   the sensor's TCP server (port 5000 unless given), for this start only\n"
           "  --serial DEVICE     a serial device, e.g. /dev/ttyUSB0 (opened as port 1), for this start only\n"
           "  --baud RATE         9600, 19200, 38400, 57600 or 115200 (default 115200), with --serial\n"
           "  --settings-dir DIR  keep the settings file in DIR\n"
           "  -h, --help          this text\n"
           "  --version           the program's version\n"
           "\n"
           "The settings file keeps the stored link unless Accept is pressed on the connection page.\n";
}

} // namespace

int ParseStartOptions(int argc, char **argv, StartOptions &options, std::string &out)
{
    StartOptions o;
    auto usageError = [&out](const std::string &message) {
        out = std::string(PROGRAM) + ": " + message + " (see " + PROGRAM + " --help)\n";
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool inlineValue = false;
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            inlineValue = true;
        }
        const bool takesValue = IsLinkOption(a) || a == "--settings-dir";
        if (takesValue && !inlineValue) {
            if (i + 1 >= argc)
                return usageError(a + " needs a value");
            value = argv[++i];
        } else if (!takesValue && inlineValue) {
            return usageError("unknown option '" + std::string(argv[i]) + "'");
        }
        if (a == "--help" || a == "-h") {
            out = Usage();
            return 1;
        }
        if (a == "--version") {
            out = std::string(PROGRAM) + " " + SOFT_VERSION + " (" + SOFT_NAME + ", " + SOFT_BUILD_DATE + ")\n";
            return 1;
        }
        if (std::string error; IsLinkOption(a)) {
            if (!ParseLinkOption(a, value, o, error))
                return usageError(error);
        } else if (a == "--settings-dir") {
            if (value.empty())
                return usageError("--settings-dir expects a directory");
            o.settingsDir = value;
        } else {
            return usageError("unknown option '" + std::string(argv[i]) + "'");
        }
    }
    std::string combination;
    if (!CheckLinkOptions(o, combination))
        return usageError(combination);
    options = o;
    out.clear();
    return 0;
}

void InitVars(const StartOptions &options)
{
    LinkState &linkState = Session().linkState;
    // Start-up values: records and model values, link state, flags.
    Session().records.Reset();
    linkState.Reset();
    Session().loopFlags.Reset();
    linkState.head = HEAD{};
    linkState.head.sync = SYNC_BYTE;
    linkState.head.order = 1;
    err_flag = 0;
    mm_flag = 0;
    deco_flag = 1;
    // The roll graph starts zoomed to the set-point and the tolerances: on the
    // whole line a part of a few hundred pixels would be a flat line.
    SetCtrlVal(pPA, MAIN_TOGGButtonZoom, 1);
    InitCalibration();
    KeepStoredLinkSettings(false);

    // The choice lists in their start-up form and every callback.
    InitCatalogueLists();
    InitSettingsLists();
    InstallSettingsCallbacks();
    InstallConnectionCallbacks(InitGUI);
    InstallTransferCallbacks();
    InstallMeasureCallbacks();
    InstallRideThroughCallback();
    InstallRecorderCallbacks();
    InstallReconnectCallbacks();
    InstallCalibrationCallbacks();
    InstallHelpCallbacks();
    InstallPanelCallback(pPA, CC_PANEL);
    InstallCtrlCallback(pPA, MAIN_TAB, CC_TABmain);
    SetCtrlAttribute(pPH, PANEL_SELF, ATTR_VISIBLE, 0);
    if (GetCtrlAttributeInt(pPA, PANEL_SELF, ATTR_WIDTH) <= 0 || GetCtrlAttributeInt(pPA, PANEL_SELF, ATTR_HEIGHT) <= 0)
        SetPanelSize(pPA, DEFAULT_PANEL_HEIGHT, DEFAULT_PANEL_WIDTH);

    // Identity texts, title, vendor identity (it shows "V4.0": the handshake
    // replaces szVersion only later).
    Session().szVersion = SOFT_VERSION;
    szSoftBuildDate = SOFT_BUILD_DATE;
    szSoftName = SOFT_NAME;
    SetPanelTitle(pPA, MAIN_PANEL_TITLE);
    ShowLogo(VENDOR_IDENTITY);

    dir_name = ProgramDirectory();
    proj_dir = dir_name;
    std::string settingsDir = options.settingsDir;
    if (settingsDir.empty())
        settingsDir = SettingsDirectory(dir_name);
    else if (settingsDir.back() != '/')
        settingsDir += '/';
    if (!options.settingsDir.empty())
        QDir().mkpath(QString::fromStdString(settingsDir));   // so that the close can write there
    appini_pathname = settingsDir + SETTINGS_FILE_NAME;

    // The IP-address list comes first: reading the settings file fills it.
    ClearIpAddressList();
    SetCtrlAttribute(pConn, CONN_STRINGipAddress, ATTR_FRAME_COLOR, LIGHT_GREY);
    ReadIniFile(appini_pathname);

    // The record file lives beside the settings file (the program's directory when writable).
    rec_fname = DirectoryOf(appini_pathname) + "RECORD.DAT";
    SetCtrlVal(pRec, REC_FILENAME, rec_fname);
    SetCtrlVal(pRec, REC_DATE, DateStr());

    DeleteGraphPlot(pPA, MAIN_BARGRAPH, -1);
    SetGraphCursor(pPA, MAIN_BARGRAPH, 1, Session().records.pset.Teach_Value, 1.0);
    SetGraphCursor(pPA, MAIN_BARGRAPH, 2, Session().records.pset.Eval_Begin, 1.0);
    SetGraphCursor(pPA, MAIN_BARGRAPH, 3, Session().records.pset.Eval_End, 1.0);
    PlotRectangle(pPA, MAIN_BARGRAPH, static_cast<double>(Session().records.pset.Teach_Value) - Session().records.pset.Lower_Tolerance, 0.0,
                  static_cast<double>(Session().records.pset.Teach_Value) + Session().records.pset.Upper_Tolerance, 0.25, VAL_GREEN);

    SetStatusColors(VAL_BLACK);

    const uint16_t thd = static_cast<uint16_t>(Session().records.ADCMAX * Session().records.pset.Video_Thd_Fix / 100);
    for (int i = 0; i < VIDEO_POINTS; ++i) {
        Session().records.xArray_pix[i] = 4.0 * i;
        Session().records.thdArray[i] = thd;
        Session().records.thdArrayEE[i] = thd;
    }
}

void InitGUI()
{
    LinkState &linkState = Session().linkState;
    DeviceRecords &records = Session().records;
    ApplyLinkTypeVisibility(linkState.comtype, false);
    SetCtrlVal(pPA, MAIN_COMPORT, linkState.rs232port);
    SetCtrlVal(pPA, MAIN_HOST, linkState.szIPhostName);

    const int hardwareMode = GetCtrlValInt(pPara2, PARA2_DROPhardware);
    const int tolDimmed = (hardwareMode == 0 || hardwareMode == 2) ? 0 : 1;
    SetCtrlAttribute(pPara1, PARA1_NEDITToleranceUP, ATTR_DIMMED, tolDimmed);
    SetCtrlAttribute(pPara1, PARA1_NEDITToleranceLO, ATTR_DIMMED, tolDimmed);

    CC_DROPintrgMode(pPara1, PARA1_DROPintrgMode, EVENT_VAL_CHANGED, nullptr, 0, 0);

    const bool maxMin = GetCtrlValInt(pPara1, PARA1_DROPanaMode) > 0 || deco_flag != 0;
    SetMaxMinGroupVisible(maxMin);
    deco_flag = maxMin ? 1 : 0;

    if (GetCtrlValInt(pPara2, PARA2_DROPvthdmode) == FIX_VTHD) {
        SetCtrlAttribute(pPara2, PARA2_CBTNSaveThreshold, ATTR_DIMMED, 1);
    } else {
        SetCtrlAttribute(pPara2, PARA2_CBTNSaveThreshold, ATTR_DIMMED, 0);
        if (GetDATA(1) == 1) {
            std::memcpy(records.thdArrayEE, records.vtbuf, sizeof records.thdArrayEE);
            std::memcpy(records.thdArrayDYN, records.thdArrayEE, sizeof records.thdArrayDYN);
            ShowStatusText(Session().szVersion);
        }
    }

    ApplyRecorderModeRule(GetCtrlValInt(pRec, REC_DROPrs232mode));

    SetCtrlVal(pPA, MAIN_TOL_UP_MM, records.cal.UMSLOPE_x16384 * static_cast<double>(records.pset.Upper_Tolerance) / 16384000.0);
    SetCtrlVal(pPA, MAIN_TOL_LO_MM, records.cal.UMSLOPE_x16384 * static_cast<double>(records.pset.Lower_Tolerance) / 16384000.0);
}

int StartUp(const StartOptions &options)
{
    LinkState &linkState = Session().linkState;
    // The window shows this session's status texts.
    Session().view = WindowView();
    InitVars(options);
    ApplyStartOptions(options);

    // The stored TCP port number is the one the connection page shows; a text
    // that is no port number is refused instead of trying port 0.
    int opened = 0;
    if (const std::string why = LinkSettingsRefusal(linkState); !why.empty()) {
        Session().szStatus = why;
        ShowAndLogStatus();
    } else {
        if (const int port = ParsePortNumber(linkState.szPortNum); port != 0)
            linkState.tcpport = port;
        opened = OpenLink();
    }

    const int result = (opened == 1 && InitDataExchange() == 1) ? 1 : 0;
    SetActiveTabPage(pPA, MAIN_TAB, result == 1 ? TAB_PARA1 : TAB_CONN);
    InitGUI();
    // No sensor found: Run, Video and Get try again (they connect first).
    if (opened != 1 || HandshakeUnanswered())
        ReadyToTryAgain();

    SetCtrlAttribute(pPA, PANEL_SELF, ATTR_VISIBLE, 1);
    SetActiveCtrl(pPA, MAIN_BTNStop);
    return result;
}

void ShutDown()
{
    CloseLink();
    ClearIpAddressList();
}

namespace {

// Closing itself: ends a running loop, writes the settings file, lets the loop
// end and asks the user-interface loop to end.
void CloseMainPanel()
{
    Session().loopFlags.stop_flag = StopFlag::Stopped;
    Session().loopFlags.exit_flag = 1;
    WriteIniFile(appini_pathname);
    DelayWithEventProcessing(0.5);
    // What the sensor sent or was to be sent last is dropped; ShutDown closes the link.
    if (const Link link = CurrentLink(); link.open)
        link.ops->flushInput(link.id);
    QuitUserInterface(0);
}

void SendThenClose()
{
    if (SendParametersNow())
        CloseMainPanel();
}

// Parameter edits the sensor does not hold are not lost without a word: the
// operator sends them, discards them or keeps the window. True: close now.
bool MayCloseWithUnsentEdits()
{
    const std::vector<const ControlRow *> edits = UnsentEdits();
    if (edits.empty())
        return true;
    std::string names;
    for (const ControlRow *row : edits)
        names += (names.empty() ? "" : ", ") + ControlName(*row);
    const bool one = edits.size() == 1;
    const std::string text = (one ? std::string("1 parameter edit has") : std::to_string(edits.size()) + " parameter edits have") +
                             " not been sent to the sensor: " + names + (one ? ".\nSend it before closing?" : ".\nSend them before closing?");
    switch (ChoicePopup(UNSENT_EDITS_TITLE, text, {"Send", "Discard", "Cancel"})) {
    case 0:
        break;
    case 1:
        return true;
    default:
        return false;   // Cancel, or the question closed: the window stays
    }
    // Send to the chosen target; the window closes when it succeeded. Under a
    // running loop or request the sending waits until that has ended.
    if (LoopsRunning() > 0 || InsideAnotherCallback()) {
        Session().loopFlags.stop_flag = StopFlag::Stopped;
        RunWhenCallbacksReturn(SendThenClose);
        return false;
    }
    return SendParametersNow();
}

} // namespace

const char *const UNSENT_EDITS_TITLE = "Unsent parameter edits";

int CC_PANEL(int panel, int event, void *, int, int)
{
    switch (event) {
    case EVENT_CLOSE:
        if (MayCloseWithUnsentEdits())
            CloseMainPanel();
        break;
    case EVENT_PANEL_SIZE:
        SetStripChartTraces(pPA, MAIN_ROLLGRAPH, {DARK_GREEN, DARK_GREEN, VAL_BLACK, VAL_RED, VAL_RED, VAL_RED});
        break;
    case EVENT_RIGHT_DOUBLE_CLICK:
        // The default size holds for a maximised window too: it is restored first.
        SetCtrlAttribute(panel, PANEL_SELF, ATTR_MAXIMIZED, 0);
        SetPanelSize(panel, DEFAULT_PANEL_HEIGHT, DEFAULT_PANEL_WIDTH);
        CenterPanel(panel);
        break;
    default:
        break;
    }
    return 0;
}

int CC_TABmain(int, int, int, void *, int, int) { return 0; }
