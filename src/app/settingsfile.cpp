// The application settings file: what it stores, how it is read back, where it lives.
#include "app/settingsfile.h"

#include "app/connpage.h"
#include "app/ridethrough.h"
#include "files/ini.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "model/units.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <QDir>

#include <algorithm>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

// The settings file in use; start-up sets it to the settings directory plus SETTINGS_FILE_NAME,
// and the close writes to it.
std::string appini_pathname;

const char *const SETTINGS_EMPTY_TEXT = "Settings file holds no settings - start-up values used!";

// ReadIniFile appends this only when the file exists but could not be read; a missing file gives
// the start-up values without a message.
std::string SettingsUnreadableText(const std::string &path, const std::string &why)
{
    return "Settings file " + path + " could not be read (" + why + ") - start-up values used!";
}

namespace {

constexpr const char *SEC_CONNECTION = "CONNECTION";
constexpr const char *SEC_IPLIST = "IP ADDRESSES";
constexpr const char *SEC_APPLICATION = "APPLICATION";
// Longest texts GetString accepts for the host, for each IP-list entry and for a device or folder
// path.
constexpr std::size_t HOST_TEXT_MAX = 259;
constexpr std::size_t IP_ENTRY_MAX = 1023;
constexpr const char *TAG_DEVICE = "RS232 DEVICE";
constexpr const char *TAG_FILE_FOLDER = "File folder";
constexpr std::size_t PATH_TEXT_MAX = 4095;

// The link settings as the file stores them.
struct LinkSettings {
    int comtype = COMTYPE_RS232;
    int rs232port = 1;
    int rs232baudrate = 4;
    std::string host;
    std::string portText = "5000";
    std::string device;   // the serial device chosen on the page; "" the port number's own
};

// WriteIniFile writes this instead of the page while g_keepStored is on.
LinkSettings g_stored;     // as read at start-up
bool g_keepStored = false;
StoredWindowGeometry g_window;   // the window rule's outcome of the last read

// Only a directory in which a temporary file can actually be created counts; the probe file is
// removed when it goes out of scope.
bool Writable(const std::string &dir)
{
    if (dir.empty() || !QFileInfo(QString::fromStdString(dir)).isDir())
        return false;
    QTemporaryFile probe(QString::fromStdString(dir) + "/.mx-zelph-probe-XXXXXX");
    return probe.open();
}

} // namespace

void KeepStoredLinkSettings(bool keep) { g_keepStored = keep; }
StoredWindowGeometry StoredWindow() { return g_window; }
bool StoredLinkSettingsKept() { return g_keepStored; }

// Trailing slashes are stripped, though a lone "/" is kept: "/opt/app//" is probed as "/opt/app"
// and returned as "/opt/app/". The fallback directory is created, but whether mkpath succeeded is
// not checked.
std::string SettingsDirectory(const std::string &programDir)
{
    std::string dir = programDir;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (Writable(dir))
        return dir + "/";
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + "/.config";
    const QString own = config + "/mx-zelph";
    QDir().mkpath(own);
    return own.toStdString() + "/";
}

bool WriteIniFile(const std::string &path)
{
    LinkState &linkState = Session().linkState;
    // What the connection page shows. The link globals take it over only while
    // no link is open: an open link keeps its own settings until the next connection.
    LinkSettings page;
    page.comtype = GetCtrlValInt(pConn, CONN_DROPComType);
    page.rs232port = GetCtrlValInt(pConn, CONN_NUMrs232comport);
    page.rs232baudrate = GetCtrlValInt(pConn, CONN_DROPBaudRate);
    page.host = GetCtrlValString(pConn, CONN_STRINGipAddress);
    page.portText = GetCtrlValString(pConn, CONN_StringPortNumber);
    page.device = SerialDeviceText();
    // While a link is open, only the port text is taken over; the other settings wait until the
    // link is closed.
    if (!LinkIsOpen()) {
        linkState.comtype = page.comtype;
        linkState.rs232port = page.rs232port;
        linkState.rs232baudrate = page.rs232baudrate;
        linkState.szIPhostName = page.host;
    }
    linkState.szPortNum = page.portText;
    // Either the page's values or the ones read at start-up are written, never a mix.
    const LinkSettings &link = g_keepStored ? g_stored : page;

    IniText ini;
    ini.PutInt(SEC_CONNECTION, "COMM TYPE", link.comtype);
    ini.PutInt(SEC_CONNECTION, "RS232 PORT", link.rs232port);
    ini.PutInt(SEC_CONNECTION, "RS232 BAUDRATE", link.rs232baudrate);
    ini.PutString(SEC_CONNECTION, "IP ADDRESS", link.host);
    ini.PutString(SEC_CONNECTION, "PORT NUMBER", link.portText);
    // Beside the port number, only when a device was chosen (files without it keep the number's device).
    if (!link.device.empty())
        ini.PutString(SEC_CONNECTION, TAG_DEVICE, link.device);

    const std::vector<std::string> list = IpAddressList();
    // The list is capped at IP_LIST_MAX, and LIST ITEMS holds the written count, so ReadIniFile
    // reads back "IP ADDR 1" to "IP ADDR n".
    const int n = std::min(static_cast<int>(list.size()), IP_LIST_MAX);
    ini.PutInt(SEC_IPLIST, "LIST ITEMS", n);
    for (int i = 0; i < n; ++i)
        ini.PutString(SEC_IPLIST, "IP ADDR " + std::to_string(i + 1), list[static_cast<std::size_t>(i)]);

    // Position and size are written even when maximised; ReadIniFile uses them only when "Panel
    // max" is not 1.
    ini.PutInt(SEC_APPLICATION, "Panel max", GetCtrlAttributeInt(pPA, PANEL_SELF, ATTR_MAXIMIZED));
    ini.PutInt(SEC_APPLICATION, "Panel pos. x", GetCtrlAttributeInt(pPA, PANEL_SELF, ATTR_LEFT));
    ini.PutInt(SEC_APPLICATION, "Panel pos. y", GetCtrlAttributeInt(pPA, PANEL_SELF, ATTR_TOP));
    ini.PutInt(SEC_APPLICATION, "Panel width", GetCtrlAttributeInt(pPA, PANEL_SELF, ATTR_WIDTH));
    ini.PutInt(SEC_APPLICATION, "Panel height", GetCtrlAttributeInt(pPA, PANEL_SELF, ATTR_HEIGHT));
    ini.PutInt(SEC_APPLICATION, "GUI mmButtonState", GetCtrlValInt(pPA, MAIN_BINSWmillimeter));
    ini.PutInt(SEC_APPLICATION, "MAX/MIN State", deco_flag);
    if (!RememberedFileDialogFolder().empty())
        ini.PutString(SEC_APPLICATION, TAG_FILE_FOLDER, RememberedFileDialogFolder());
    // The ride-through setting joins the link settings when it is set: at its
    // default (0, the first failed cycle ends Run) the file is the one it always was.
    if (const int keepGoing = GetCtrlValInt(pConn, CONN_NUMkeepgoing); keepGoing > 0)
        ini.PutInt(SEC_CONNECTION, "KEEP GOING", keepGoing);

    return IniWriteToFile(ini, path);
}

void ReadIniFile(const std::string &path)
{
    LinkState &linkState = Session().linkState;
    DeviceRecords &records = Session().records;
    IniText ini;
    // These are reset first, so a failed read leaves no window geometry and no remembered folder.
    g_window = StoredWindowGeometry{};
    const bool exists = QFileInfo::exists(QString::fromStdString(path));
    std::string why;
    std::string device;
    SetFileDialogFolder("");
    if (!IniReadFromFile(ini, path, &why)) {
        linkState.comtype = COMTYPE_RS232;
        linkState.rs232baudrate = 4;
        linkState.rs232port = 1;
        linkState.szPortNum = "5000";
        linkState.szIPhostName.clear();
        if (exists)
            AppendConnStatus(SettingsUnreadableText(path, why) + "\n");
    } else {
        // A file with none of the three sections is reported but still read, so every value keeps
        // its start-up value.
        if (!ini.HasSection(SEC_CONNECTION) && !ini.HasSection(SEC_IPLIST) && !ini.HasSection(SEC_APPLICATION))
            AppendConnStatus(std::string(SETTINGS_EMPTY_TEXT) + "\n");

        int v = 0;
        // Out-of-range values are ignored rather than clamped: comtype must be 0 or 1, the port
        // 1..255 and the baud index 0..4, otherwise the previous value stays.
        if (ini.GetInt(SEC_CONNECTION, "COMM TYPE", v) == INI_FOUND && (v == 0 || v == 1))
            linkState.comtype = v;
        if (ini.GetInt(SEC_CONNECTION, "RS232 PORT", v) == INI_FOUND && v >= 1 && v <= 255)
            linkState.rs232port = v;
        if (ini.GetInt(SEC_CONNECTION, "RS232 BAUDRATE", v) == INI_FOUND && v >= 0 && v <= 4)
            linkState.rs232baudrate = v;

        int items = 0;
        if (ini.GetInt(SEC_IPLIST, "LIST ITEMS", items) == INI_FOUND) {
            // A negative count reads nothing, and entries that are missing are skipped, so the
            // list can come out shorter than LIST ITEMS.
            items = std::min(items, IP_LIST_MAX);
            for (int i = 1; i <= items; ++i) {
                std::string entry;
                if (ini.GetString(SEC_IPLIST, "IP ADDR " + std::to_string(i), entry, IP_ENTRY_MAX) == INI_FOUND)
                    AppendIpAddress(entry);
            }
        }

        std::string text;
        // Unlike the numbers above, a missing host becomes "" and a missing port becomes "5000"
        // instead of keeping the earlier value.
        linkState.szIPhostName = ini.GetString(SEC_CONNECTION, "IP ADDRESS", text, HOST_TEXT_MAX) == INI_FOUND ? text : "";
        linkState.szPortNum = ini.GetString(SEC_CONNECTION, "PORT NUMBER", text, PORT_TEXT_MAX) == INI_FOUND ? text : "5000";
        // An empty device text counts as no device.
        if (ini.GetString(SEC_CONNECTION, TAG_DEVICE, text, PATH_TEXT_MAX) == INI_FOUND && !text.empty()) {
            device = text;
            SetComDevice(linkState.rs232port, device);   // the start-up connection opens it
        }
        if (ini.GetString(SEC_APPLICATION, TAG_FILE_FOLDER, text, PATH_TEXT_MAX) == INI_FOUND)
            SetFileDialogFolder(text);

        int max = 0;
        // Geometry is applied only when "Panel max" is present: 1 maximises, and any other value
        // restores the window and then applies position and size.
        if (ini.GetInt(SEC_APPLICATION, "Panel max", max) == INI_FOUND) {
            if (max == 1) {
                SetCtrlAttribute(pPA, PANEL_SELF, ATTR_MAXIMIZED, 1);
                g_window.maximized = true;
            } else {
                SetCtrlAttribute(pPA, PANEL_SELF, ATTR_MAXIMIZED, 0);
                int x = 0, y = 0, w = 0, h = 0;
                // Both coordinates are needed: with only x found, neither is applied and
                // hasPosition stays false.
                if (ini.GetInt(SEC_APPLICATION, "Panel pos. x", x) == INI_FOUND &&
                    ini.GetInt(SEC_APPLICATION, "Panel pos. y", y) == INI_FOUND) {
                    SetCtrlAttribute(pPA, PANEL_SELF, ATTR_TOP, y);
                    SetCtrlAttribute(pPA, PANEL_SELF, ATTR_LEFT, x);
                    g_window.hasPosition = true;
                    g_window.left = x;
                    g_window.top = y;
                }
                if (ini.GetInt(SEC_APPLICATION, "Panel width", w) == INI_FOUND &&
                    ini.GetInt(SEC_APPLICATION, "Panel height", h) == INI_FOUND) {
                    // SetPanelSize takes height before width.
                    SetPanelSize(pPA, h, w);
                    g_window.hasSize = true;
                    g_window.width = w;
                    g_window.height = h;
                }
            }
        }

        int mm = 0;
        if (ini.GetInt(SEC_APPLICATION, "GUI mmButtonState", mm) == INI_FOUND) {
            // The switch has two states: anything but 1 is pixels.
            mm = mm == 1 ? 1 : 0;
            SetCtrlVal(pPA, MAIN_BINSWmillimeter, mm);
            mm_flag = mm;
            // The unit switch selects which x array the plots use and the x-axis precision: one
            // decimal for millimetres, none for pixels.
            records.xARRAY = mm == 1 ? records.xArray_mm : records.xArray_pix;
            SetAxisPrecision(pPA, MAIN_VIDEOGRAPH, VAL_XAXIS, mm == 1 ? 1 : 0);
        }

        int deco = 0;
        if (ini.GetInt(SEC_APPLICATION, "MAX/MIN State", deco) == INI_FOUND)
            deco_flag = deco;

        int keepGoing = 0;
        // A value outside 0..KEEP_GOING_MAX is ignored, not clamped; SetRideThrough also shows it
        // on the page.
        if (ini.GetInt(SEC_CONNECTION, "KEEP GOING", keepGoing) == INI_FOUND && keepGoing >= 0 && keepGoing <= KEEP_GOING_MAX)
            SetRideThrough(keepGoing);
    }

    // Taken after either branch, so a failed read stores the start-up values, and this is what
    // WriteIniFile writes while the stored settings are kept.
    g_stored = LinkSettings{linkState.comtype, linkState.rs232port, linkState.rs232baudrate, linkState.szIPhostName, linkState.szPortNum, device};
    ShowLinkSettings();
    SetSerialDeviceText(device);
}
