// The connection page's callbacks: choose the link, connect and run the
// handshake, disconnect, store the link settings, change the sensor's baud rate.
#include "app/connection.h"

#include "app/connpage.h"
#include "app/handshake.h"
#include "app/hwinfo.h"
#include "app/settingsfile.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "link/frame.h"
#include "link/health.h"
#include "link/linkoptions.h"
#include "link/session.h"
#include "link/status.h"
#include "model/controltable.h"
#include "model/settings.h"
#include "rt/controls.h"
#include "rt/rt.h"

namespace {

void (*g_initGui)() = nullptr;

void DimAccept(bool dimmed) { SetCtrlAttribute(pConn, CONN_CBTNAcceptComSetting, ATTR_DIMMED, dimmed ? 1 : 0); }

void ShowAndAppend(const std::string &text)
{
    ShowStatusText(text);
    AppendConnStatus(text + "\n");
}

// A commit that runs nested in another callback's wait (a loop's, a request's)
// would close or reopen the link, or exchange, under that wait: its press has
// told the loop to end, and the commit's work follows once the callback beneath
// has returned, so that the texts and buttons end as when the click came later.
void DeferWhileNested(void (*work)())
{
    if (InsideAnotherCallback())
        RunWhenCallbacksReturn(work);
    else
        work();
}

void TryToConnect() { (void)ConnectWithPageSettings(); }

// An unsent edit as the page showed it before a connection read the sensor's record.
struct ShownEdit {
    const ControlRow *row;
    int value;
    std::string text;
};

std::vector<ShownEdit> TakeUnsentEdits()
{
    std::vector<ShownEdit> edits;
    for (const ControlRow *row : UnsentEdits())
        edits.push_back({row, GetCtrlValInt(row->panel, row->id), ShownValue(*row)});
    return edits;
}

// The sensor's record has replaced the pages: the edits it replaced are named,
// with what was typed, so that nothing the operator typed goes without a word.
void ReportReplacedEdits(const std::vector<ShownEdit> &before)
{
    std::string lines;
    int n = 0;
    for (const ShownEdit &e : before) {
        if (GetCtrlValInt(e.row->panel, e.row->id) == e.value)
            continue;
        ++n;
        lines += "\n" + ControlName(*e.row) + ": typed " + e.text + ", sensor " + ShownValue(*e.row);
    }
    if (n == 0)
        return;
    const std::string text = (n == 1 ? std::string("Connecting replaced 1 unsent edit with the sensor's value:")
                                     : "Connecting replaced " + std::to_string(n) + " unsent edits with the sensor's values:") +
                             lines;
    AppendConnStatus(text + "\n");
    MessagePopup(REPLACED_EDITS_TITLE, text);
}
void Disconnect();
void ChangeBaudRate();

// Steps of both IP-address callbacks; `text` receives the entry's text.
void TakeIpAddress(int panel, int control, std::string &text)
{
    DimAccept(true);
    text = GetCtrlValString(panel, control);
    PutIpAddressFirst(text);
}

} // namespace

const char *const REPLACED_EDITS_TITLE = "Unsent edits replaced";

void InstallConnectionCallbacks(void (*initGui)())
{
    g_initGui = initGui;
    ClearListCtrl(pConn, CONN_DROPComType);
    InsertListItem(pConn, CONN_DROPComType, -1, "RS-232", COMTYPE_RS232);
    InsertListItem(pConn, CONN_DROPComType, -1, "TCP/IP", COMTYPE_TCP);
    ClearListCtrl(pConn, CONN_DROPBaudRate);
    static const char *const RATES[] = {"9600", "19200", "38400", "57600", "115200"};
    for (int i = 0; i < 5; ++i)
        InsertListItem(pConn, CONN_DROPBaudRate, -1, RATES[i], i);
    SetCtrlAttribute(pConn, CONN_NUMrs232comport, ATTR_MIN_VALUE, 1);
    SetCtrlAttribute(pConn, CONN_NUMrs232comport, ATTR_MAX_VALUE, 256);

    InstallCtrlCallback(pConn, CONN_DROPComType, CC_DROPComType);
    InstallCtrlCallback(pConn, CONN_NUMrs232comport, CC_NUMrs232comport);
    InstallCtrlCallback(pConn, CONN_SERIALDEVICE, CC_COMBOserialDevice);
    RefreshSerialDeviceList();
    InstallCtrlCallback(pConn, CONN_STRINGipAddress, CC_STRINGipAddress);
    InstallCtrlCallback(pConn, CONN_StringPortNumber, CBF_StringPortNumber);
    InstallCtrlCallback(pConn, CONN_CBTNTryToConnect, CC_CBTNTryToConnect);
    InstallCtrlCallback(pConn, CONN_CBTNDisconnect, CC_CBTNDisconnect);
    InstallCtrlCallback(pConn, CONN_CBTNAcceptComSetting, CC_CBTNAcceptComSetting);
    InstallCtrlCallback(pConn, CONN_CBTNChangeBaudRate, CC_CBTNChangeBaudRate);
    InstallCtrlCallback(pConn, CONN_CBTNGenerateHWInfoFile, CC_CBTNGenerateHWInfoFile);
}

int CC_DROPComType(int panel, int control, int event, void *, int, int)
{
    if (event == EVENT_COMMIT || event == EVENT_VAL_CHANGED)
        ApplyLinkTypeVisibility(GetCtrlValInt(panel, control), true);
    if (event == EVENT_COMMIT && GetCtrlValInt(panel, control) == COMTYPE_RS232)
        RefreshSerialDeviceList();
    return 0;
}

// The COM-port number and the baud-rate ring are read by the buttons. A port
// number chosen means that number's device: the device entry is emptied.
int CC_NUMrs232comport(int, int, int event, void *, int, int)
{
    if (event == EVENT_VAL_CHANGED && !SerialDeviceText().empty())
        SetSerialDeviceText("");
    return 0;
}

// The serial device entry: the list is brought up to date when it is opened
// (an adapter plugged in meanwhile); a chosen item leaves its path in the entry.
int CC_COMBOserialDevice(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_CLICK) {
        RefreshSerialDeviceList();
    } else if (event == EVENT_COMMIT) {
        DimAccept(true);
        SetSerialDeviceText(SerialDeviceText());
    }
    return 0;
}

int CC_STRINGipAddress(int panel, int control, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        TakeIpAddress(panel, control, Session().linkState.szIPhostName);
    return 0;
}

int CC_EDITIpAdress(int panel, int control, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        TakeIpAddress(panel, control, szIPaddress);
    return 0;
}

int CBF_StringPortNumber(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        DimAccept(true);
    return 0;
}

int CC_CBTNTryToConnect(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_CLICK) {
        Session().loopFlags.stop_flag = StopFlag::Stopped;
        return 0;
    }
    if (event != EVENT_COMMIT)
        return 0;
    Session().loopFlags.stop_flag = StopFlag::Stopped;
    DeferWhileNested(TryToConnect);
    return 0;
}

int ConnectWithPageSettings()
{
    LinkState &linkState = Session().linkState;
    Session().loopFlags.stop_flag = StopFlag::Stopped;
    SetStatusColors(VAL_BLACK);
    ShowAndAppend("TRY TO CONNECT! ...");

    // The page's settings; the texts shown are the texts tried. Settings that
    // cannot be opened are refused before anything changes, before any look-up:
    // the open link, if any, stays as it is.
    LinkState wanted = linkState;
    wanted.comtype = GetCtrlValInt(pConn, CONN_DROPComType);
    wanted.rs232port = GetCtrlValInt(pConn, CONN_NUMrs232comport);
    wanted.rs232baudrate = GetCtrlValInt(pConn, CONN_DROPBaudRate);
    wanted.szIPhostName = GetCtrlValString(pConn, CONN_STRINGipAddress);
    wanted.szPortNum = GetCtrlValString(pConn, CONN_StringPortNumber);
    if (const std::string why = LinkSettingsRefusal(wanted); !why.empty()) {
        Session().szStatus = why;
        ShowAndLogStatus();
        DimAccept(true);
        return 0;
    }
    DelayWithEventProcessing(0.2);
    CloseLink();
    linkState.comtype = wanted.comtype;
    linkState.rs232port = wanted.rs232port;
    linkState.rs232baudrate = wanted.rs232baudrate;
    linkState.szIPhostName = wanted.szIPhostName;
    linkState.szPortNum = wanted.szPortNum;
    if (const int port = ParsePortNumber(wanted.szPortNum); port != 0)
        linkState.tcpport = port;
    ApplyLinkTypeVisibility(linkState.comtype, false);
    UseSerialDeviceOfPage();

    if (OpenLink() != 1) {
        // The sensor named before is not the one asked for now.
        NoteOpenFailed();
        DimAccept(true);
        ReadyToTryAgain();
        return 0;
    }
    const std::vector<ShownEdit> edits = TakeUnsentEdits();
    if (InitDataExchange() != 1) {
        if (HandshakeUnanswered())
            ReadyToTryAgain();
        return 0;
    }
    ReportReplacedEdits(edits);
    SetLinkButtonsDimmed(false);
    DimAccept(false);
    if (g_initGui)
        g_initGui();
    return 1;
}

void ReadyToTryAgain()
{
    Session().loopFlags.stop_flag = StopFlag::Stopped;
    for (int c : {MAIN_BTNRun, MAIN_BTNVideo, MAIN_BTNGet})
        SetCtrlAttribute(pPA, c, ATTR_DIMMED, 0);
}

namespace {
void Disconnect()
{
    DelayWithEventProcessing(0.1);
    CloseLink();
    // Also when the link closed on its own since the press: no later wait is given up.
    Session().loopFlags.exit_flag = 0;
    NoteLinkClosed();
    ShowAndAppend("SENSOR DISCONNECTED!");
    SetLinkButtonsDimmed(true);
    // Run and Video connect again with the page's settings before they start.
    SetCtrlAttribute(pPA, MAIN_BTNRun, ATTR_DIMMED, 0);
    SetCtrlAttribute(pPA, MAIN_BTNVideo, ATTR_DIMMED, 0);
}
} // namespace

int CC_CBTNDisconnect(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_CLICK) {
        ShowStatusText("DISCONNECTION ...");
        if (LinkIsOpen()) {
            Session().loopFlags.stop_flag = StopFlag::Stopped;
            Session().loopFlags.exit_flag = 1;
        }
        return 0;
    }
    if (event != EVENT_COMMIT)
        return 0;
    DeferWhileNested(Disconnect);
    return 0;
}

int CC_CBTNAcceptComSetting(int, int, int event, void *, int, int)
{
    LinkState &linkState = Session().linkState;
    if (event == EVENT_LEFT_CLICK) {
        Session().loopFlags.stop_flag = StopFlag::Stopped;
        return 0;
    }
    if (event != EVENT_COMMIT)
        return 0;
    // An open link keeps its own settings until the next connection; the file
    // stores what the page shows (WriteIniFile takes it over when no link is open).
    if (!LinkIsOpen()) {
        linkState.comtype = GetCtrlValInt(pConn, CONN_DROPComType);
        linkState.rs232port = GetCtrlValInt(pConn, CONN_NUMrs232comport);
        linkState.rs232baudrate = GetCtrlValInt(pConn, CONN_DROPBaudRate);
        UseSerialDeviceOfPage();
    }
    KeepStoredLinkSettings(false);
    WriteIniFile(appini_pathname);
    SetActiveTabPage(pPA, MAIN_TAB, TAB_PARA1);
    return 0;
}

int CC_CBTNChangeBaudRate(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_CLICK) {
        Session().loopFlags.stop_flag = StopFlag::Stopped;
        ShowAndAppend("Try to change baudrate...");
        return 0;
    }
    if (event != EVENT_COMMIT)
        return 0;
    DeferWhileNested(ChangeBaudRate);
    return 0;
}

namespace {
void ChangeBaudRate()
{
    LinkState &linkState = Session().linkState;
    linkState.rs232baudrate = GetCtrlValInt(pConn, CONN_DROPBaudRate);
    linkState.rs232port = GetCtrlValInt(pConn, CONN_NUMrs232comport);
    FillTxBuf(ORD_BAUDRATE, static_cast<uint16_t>(linkState.rs232baudrate), nullptr, 0);
    if (DataExchange(HEADER_SIZE) != 1) {
        Session().szStatus = "Timeout: changing RS-232-baudrate...";
    } else {
        ShowAndAppend("Baudrate-change OK!");
        (void)InitRS232(linkState.rs232port, linkState.rs232baudrate);   // it keeps rs232con and shows its own text
        if (ReopenSerialLink() == 1) {
            SetCtrlAttribute(pConn, CONN_CBTNTryToConnect, ATTR_DIMMED, 0);
            // The sensor's RAM holds the new rate: the ring no longer differs from it.
            MatchSensorValue(&PSET::RS232_Baudrate, static_cast<uint16_t>(linkState.rs232baudrate));
        }
    }
    ShowAndLogStatus();
}
} // namespace
