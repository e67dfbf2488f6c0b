// The run-time layer: everything the panel logic needs from a platform.
// The logic never touches a widget or a socket; it calls these operations.
// Controls live in a store (read back by tests and mirrored onto widgets by
// the Qt binding), events run on the one thread, and the serial port and the
// TCP client sit behind the same small set of calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------- events
enum RtEvent {
    EVENT_NONE = 0,
    EVENT_COMMIT,
    EVENT_VAL_CHANGED,
    EVENT_LEFT_CLICK,          // left press, delivered before the commit
    EVENT_RIGHT_CLICK,         // context help
    EVENT_RIGHT_DOUBLE_CLICK,
    EVENT_CLOSE,
    EVENT_PANEL_SIZE,
    EVENT_LOST_FOCUS,          // a panel lost the keyboard focus (help panel)
    EVENT_LEFT_DOUBLE_CLICK,
    EVENT_KEYPRESS,
};

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void *callbackData,
                                int eventData1, int eventData2);

// ---------------------------------------------------------------- control store
enum RtAttr {
    ATTR_DIMMED,
    ATTR_VISIBLE,
    ATTR_TEXT_COLOR,
    ATTR_LABEL_TEXT,
    ATTR_PRECISION,
    ATTR_TOOLTIP_TEXT,
    ATTR_MIN_VALUE,
    ATTR_MAX_VALUE,
    ATTR_FRAME_COLOR,
    ATTR_LEFT,
    ATTR_TOP,
    ATTR_WIDTH,
    ATTR_HEIGHT,
    ATTR_MAXIMIZED,            // PANEL_SELF of a window: 1 while it is maximised
    ATTR_NUM_TRACES,           // strip chart: values per point
    ATTR_POINTS_PER_SCREEN,    // strip chart: points shown at once (older points are dropped)
    ATTR_COUNT
};

enum RtColor : int {
    VAL_BLACK = 0x000000,
    VAL_RED = 0xFF0000,
    VAL_BLUE = 0x0000FF,
    VAL_GREEN = 0x00FF00,
    VAL_WHITE = 0xFFFFFF,
};
constexpr int MakeColor(int r, int g, int b) { return (r << 16) | (g << 8) | b; }

struct ListItem {
    std::string label;
    int value = 0;
};

enum RtLineStyle { VAL_SOLID = 0, VAL_DASH = 1, VAL_DOT = 2, VAL_DASH_DOT = 3 };

struct GraphPlot {
    int handle = 0;
    std::vector<double> x, y;
    int color = VAL_BLACK;
    bool rectangle = false;     // PlotRectangle: x = {x1, x2}, y = {y1, y2}
    int lineStyle = VAL_SOLID;  // RtLineStyle
    int lineWidth = 1;          // pixels at normal density; 0 draws the thinnest line
};

struct GraphCursor {
    double x = 0.0, y = 0.0;
};

struct AxisRange {
    bool manual = false;
    double min = 0.0, max = 0.0;
    std::string label;
    int precision = -1;
};

enum RtAxis { VAL_XAXIS = 0, VAL_LEFT_YAXIS = 1, VAL_RIGHT_YAXIS = 2 };

// One control as the store keeps it. Value is numeric or text; a text box
// keeps its whole text in `text` (lines separated by '\n').
struct Control {
    double num = 0.0;
    std::string text;
    bool dimmed = false;
    bool visible = true;
    int textColor = VAL_BLACK;
    int frameColor = VAL_BLACK;
    int precision = 0;
    double minValue = 0.0, maxValue = 0.0;
    bool hasRange = false;
    std::string label;
    std::string tooltip;
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<ListItem> items;
    // Text box that was appended to: the colour of each part of its text, by
    // the offset where the part begins. Appended text takes the box's colour;
    // a colour set after an entry was appended (and no colour since) colours
    // that entry too, so that a failure's line turns red and older lines keep
    // their colour. Empty: the whole text in textColor.
    std::vector<std::pair<std::size_t, int>> textRuns;
    std::size_t lastEntry = 0;          // where the text appended last begins
    bool entryAfterColour = false;      // appended since the colour was last set
    // graphs
    std::vector<GraphPlot> plots;
    std::vector<GraphCursor> cursors;
    AxisRange axes[3];
    // Strip chart: the points its screen shows, oldest first, `numTraces` values
    // per point; PlotStripChart keeps them in one block.
    std::vector<std::vector<double>> stripHistory;
    int numTraces = 1;
    int pointsPerScreen = 100;
    std::vector<int> traceColors;   // strip chart: one colour per trace, trace 1 first
    bool maximized = false;         // PANEL_SELF of a window
    bool numeric = false;           // the value was set as a number (text is formatted on demand)
    std::vector<GraphPlot> spare;   // deleted plots kept for reuse, so redrawing allocates nothing
    unsigned revision = 0;      // bumped on every change; the Qt binding mirrors changed controls
    CtrlCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
};

// Direct access for the Qt binding and for tests. Creates the control on first use.
Control &CtrlRef(int panel, int control);
bool CtrlExists(int panel, int control);
void ResetControlStore();
// Called (at most once until the next StoreFlushed) when any control changes.
void SetStoreChangedHook(std::function<void()> hook);
void StoreFlushed();
unsigned StoreRevision();

void SetCtrlVal(int panel, int control, int value);
void SetCtrlVal(int panel, int control, unsigned value);
void SetCtrlVal(int panel, int control, double value);
void SetCtrlVal(int panel, int control, const std::string &value);
void SetCtrlVal(int panel, int control, const char *value);
int GetCtrlValInt(int panel, int control);
double GetCtrlValDouble(int panel, int control);
std::string GetCtrlValString(int panel, int control);

void SetCtrlAttribute(int panel, int control, RtAttr attr, int value);
void SetCtrlAttribute(int panel, int control, RtAttr attr, double value);
void SetCtrlAttribute(int panel, int control, RtAttr attr, const std::string &value);
int GetCtrlAttributeInt(int panel, int control, RtAttr attr);
std::string GetCtrlAttributeString(int panel, int control, RtAttr attr);

// Lists (rings, drop-downs): items carry a label and an integer value; the
// control's value is the value of the selected item.
void ClearListCtrl(int panel, int control);
void InsertListItem(int panel, int control, int index, const std::string &label, int value);
int GetNumListItems(int panel, int control);
std::string GetLabelFromIndex(int panel, int control, int index);
int GetValueFromIndex(int panel, int control, int index);
int GetIndexFromValue(int panel, int control, int value);   // -1 when absent
std::string GetSelectedLabel(int panel, int control);

// Text boxes.
void ResetTextBox(int panel, int control, const std::string &text);
void AppendTextBox(int panel, int control, const std::string &text);
void ReplaceTextBoxLine(int panel, int control, int line, const std::string &text);
std::string GetTextBoxLine(int panel, int control, int line);

// Graphs.
int PlotXY(int panel, int control, const double *x, const double *y, int n, int color);
int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, int color);
void DeleteGraphPlot(int panel, int control, int plotHandle);   // -1 deletes all
void SetGraphCursor(int panel, int control, int cursor, double x, double y);
void SetAxisScalingMode(int panel, int control, RtAxis axis, bool manual, double min, double max);
void SetAxisLabel(int panel, int control, RtAxis axis, const std::string &label);
void SetAxisPrecision(int panel, int control, RtAxis axis, int precision);
// Line style and width of one plot (the handle PlotXY returned).
void SetPlotLineStyle(int panel, int control, int plotHandle, int lineStyle, int lineWidth);
// Appends n values (points of ATTR_NUM_TRACES values each); only the last
// ATTR_POINTS_PER_SCREEN points are kept, in one block (stripHistory's only one).
void PlotStripChart(int panel, int control, const double *values, int n);
// The number of points a strip chart holds.
int StripChartPoints(int panel, int control);
// Number of traces (values per point) and points per screen of a strip chart.
void SetStripChartLayout(int panel, int control, int traces, int pointsPerScreen);
// Colour of strip chart trace 1..n.
void SetTraceColor(int panel, int control, int trace, int color);
void ClearStripChart(int panel, int control);
// Sets the number of traces of a strip chart and their colours (trace 1 first).
void SetStripChartTraces(int panel, int control, const std::vector<int> &colors);
void RefreshGraph(int panel, int control);

// Callbacks.
void InstallCtrlCallback(int panel, int control, CtrlCallbackPtr cb, void *data = nullptr);
// Delivers an event to a control's callback as the user interface would. Returns the callback's result (0 if none).
int CallCtrlCallback(int panel, int control, int event, int eventData1 = 0, int eventData2 = 0);
// True inside a callback that runs nested in another one (a click handled while
// a loop or a request waits for the sensor).
bool InsideAnotherCallback();
// Runs `action` once the callbacks that are running now have all returned (at
// once when none runs): what a nested callback must not do under the one
// beneath it, it leaves for that moment.
void RunWhenCallbacksReturn(std::function<void()> action);

// Panels. Control id 0 of a panel stands for the panel itself in the store:
// its label is the title, ATTR_WIDTH and ATTR_HEIGHT its size, its callback the
// panel callback (close, resize, right double click), its value counts the
// requests to centre it on the screen.
constexpr int PANEL_SELF = 0;
using PanelCallbackPtr = int (*)(int panel, int event, void *callbackData, int eventData1, int eventData2);
void InstallPanelCallback(int panel, PanelCallbackPtr cb, void *data = nullptr);
// Delivers a panel event to the panel callback as the user interface would. Returns its result (0 if none).
int CallPanelCallback(int panel, int event, int eventData1 = 0, int eventData2 = 0);
void SetPanelTitle(int panel, const std::string &title);
std::string GetPanelTitle(int panel);
// Sets the panel's size in pixels; the window binding resizes the window.
void SetPanelSize(int panel, int height, int width);
// Asks the window binding to centre the panel on its screen.
void CenterPanel(int panel);
// The control that has (or is to get) the keyboard focus on a panel; 0: none.
void SetActiveCtrl(int panel, int control);
int GetActiveCtrl(int panel);
// Position of a child panel (the help panel) in its parent's coordinates.
void SetPanelPos(int panel, int top, int left);
// Shows or hides a panel; the help panel starts hidden.
void DisplayPanel(int panel);
void HidePanel(int panel);

// The user-interface loop. The window binding installs the real loop; without
// one, RunUserInterface processes events until QuitUserInterface is called.
int RunUserInterface();
void QuitUserInterface(int code);
bool QuitUserInterfaceRequested();
void SetUserInterfaceLoopHooks(std::function<int()> run, std::function<void(int)> quit);

// Tabs.
void SetActiveTabPage(int panel, int tabControl, int page);
int GetActiveTabPage(int panel, int tabControl);
void SetWaitCursor(bool on);
void SetWaitCursorHook(std::function<void(bool)> hook);

// ---------------------------------------------------------------- events and time
// Runs pending events (and so nested callbacks) once, without blocking.
void ProcessSystemEvents();
// Blocks until the next event arrives or `ms` milliseconds have passed. Never spins.
void WaitForNextEvent(int ms);
// Seconds since a fixed origin, monotonic, high resolution.
double Timer();
// Tests may replace the clock; pass an empty function to restore it.
void SetTimerHook(std::function<double()> hook);
// Tests may replace the block of WaitForNextEvent with their own step (for
// example moving a test clock on and letting the next bytes arrive), so that
// waits end without sleeping; pass an empty function to restore it.
void SetWaitHook(std::function<void(int ms)> hook);
void Delay(double seconds);
void DelayWithEventProcessing(double seconds);

// How a wait for the sensor blocks. Serving events (the default: the window,
// and tests whose peers run on the same event loop): the event loop runs until
// the link's bytes, another event or the time-out wake it. On descriptors (the
// command line, which has no events to serve): poll() on the link's descriptor
// and the wake descriptor alone, one system call for the whole wait.
void SetWaitsServeEvents(bool serve);
bool WaitsServeEvents();
// Ends the current wait on descriptors, or the event loop's block, at once;
// the waiter then looks at its flags. Async-signal-safe, from any thread.
void WakeWaits();
// A stop a signal asked for: every wait for the sensor ends at once, until
// ClearStopSignal(). Async-signal-safe.
void SignalStop();
bool StopSignalled();
void ClearStopSignal();
// How a wait on a descriptor ended.
enum class DescriptorWait { Readable, Woken, TimedOut, HungUp };
// Blocks until `fd` is readable, WakeWaits() is called or `ms` milliseconds
// pass (fd < 0: the last two only). A hang-up or error on fd is HungUp.
DescriptorWait WaitOnDescriptor(int fd, int ms);

std::string DateStr();   // MM-DD-YYYY
// The directory of the program file, ending with '/' ("./" without an application object).
std::string GetProjectDir();
std::string TimeStr();   // HH:MM:SS

// ---------------------------------------------------------------- popups
class PopupHandler {
public:
    virtual ~PopupHandler() = default;
    virtual void message(const std::string &title, const std::string &text) = 0;
    virtual int confirm(const std::string &title, const std::string &text) = 0;
    // Returns 0 when cancelled, 1 for an existing file, 2 for a new one; fills path.
    virtual int fileSelect(const std::string &dir, const std::string &defaultName,
                           const std::string &filter, const std::string &title, bool save,
                           std::string &path) = 0;
    // A question with its own answers (button texts, the first the default, the
    // last the one Escape gives). Returns the index of the answer, -1 when the
    // question was closed without one. A handler that offers no such question
    // answers -1.
    virtual int choose(const std::string & /*title*/, const std::string & /*text*/,
                       const std::vector<std::string> & /*answers*/)
    {
        return -1;
    }
};
// The default handler writes messages to standard error and answers "no" / cancel.
void SetPopupHandler(PopupHandler *handler);
PopupHandler *GetPopupHandler();
int MessagePopup(const std::string &title, const std::string &text);
int ConfirmPopup(const std::string &title, const std::string &text);
int FileSelectPopup(const std::string &dir, const std::string &defaultName,
                    const std::string &filter, const std::string &title, bool save,
                    std::string &path);
// The index of the answer chosen, or -1 (see PopupHandler::choose).
int ChoicePopup(const std::string &title, const std::string &text, const std::vector<std::string> &answers);
// Where a file dialog starts: the folder of the file chosen last in any file
// dialog, while it exists, else the user's documents folder (the home folder
// when there is none). Ends with '/'.
std::string FileDialogFolder();
// The folder the file dialogs remember ("" forgets it); FileSelectPopup notes
// the folder of every file chosen.
void SetFileDialogFolder(const std::string &folder);
std::string RememberedFileDialogFolder();

// ---------------------------------------------------------------- serial port
// Port number n maps to a device path: the environment variable MXZELPH_COM<n>
// when set, else a path registered with SetComDevice, else /dev/ttyS<n-1>.
std::string ComDeviceName(int port);
void SetComDevice(int port, const std::string &path);

// A serial device present on this computer: its path and what the system says it is.
struct SerialDeviceInfo {
    std::string path;          // e.g. /dev/ttyUSB0
    std::string description;   // e.g. "FT232R USB UART" ("" when the system names none)
};
// The serial devices present now (Qt's serial-port information), by path.
std::vector<SerialDeviceInfo> SerialDevicesPresent();
// The group that grants reading and writing a device on this system (the
// device's own group, when its mode lets the group read and write), "" when
// none does or the device is not there.
std::string ComDeviceGroup(const std::string &device);

// Open errors of a serial device beyond the platform's table, with what the
// system said: the device is not there, the user may not open it, or another
// program holds it.
constexpr int COM_OPEN_NOT_PRESENT = -6;
constexpr int COM_OPEN_NO_PERMISSION = -100;
constexpr int COM_OPEN_BUSY = -101;
// The path names something that is not a serial device: a directory, a
// regular file, or a character device without line settings (/dev/null).
constexpr int COM_OPEN_NOT_A_DEVICE = -102;
// What stands at a path, in words, for one that is not a regular file (st_mode
// of stat): "a directory", "a FIFO", "a character device", ...
std::string KindOfFile(unsigned mode);

// Line-error bits of GetComStat (other bits may be set too).
constexpr int COM_ERR_INPUT_LOST = 0x01;
constexpr int COM_ERR_PARITY = 0x10;
constexpr int COM_ERR_FRAMING = 0x40;

// The operations one serial port offers; tests may install their own.
class ComPortOps {
public:
    virtual ~ComPortOps() = default;
    virtual int open(const std::string &device, long baud) = 0;   // >= 0 or an open-error code
    virtual void close() = 0;
    virtual void setTimeout(double seconds) = 0;
    virtual int inQLen() = 0;
    virtual int outQLen() = 0;
    virtual int read(uint8_t *buf, int n) = 0;     // waits at most the time-out
    virtual int write(const uint8_t *buf, int n) = 0;
    virtual void flushIn() = 0;
    virtual void flushOut() = 0;
    virtual int comStat() = 0;    // the COM_ERR_ bits
    // The device went away while open (an adapter unplugged, the far end of a
    // pseudo-terminal closed).
    virtual bool lost() { return false; }
    // The descriptor a wait for bytes can block on (-1: none; the wait then
    // sleeps until it is woken or its time is up).
    virtual int descriptor() { return -1; }
};
// Replaces the implementation used for newly opened ports (nullptr restores the real one).
void SetComPortFactory(std::function<ComPortOps *()> factory);

[[nodiscard]] int OpenComConfig(int port, const std::string &deviceName, long baud, int parity, int dataBits,
                  int stopBits, int inQueueSize, int outQueueSize);
int CloseCom(int port);
int SetComTime(int port, double seconds);
int SetCTSMode(int port, int mode);
int FlushInQ(int port);
int FlushOutQ(int port);
[[nodiscard]] int ComWrt(int port, const uint8_t *buf, int n);
[[nodiscard]] int ComRd(int port, uint8_t *buf, int n);
int GetInQLen(int port);
int GetOutQLen(int port);
int GetComStat(int port);
// True when the port is open and its device has gone away since it opened.
bool ComDeviceLost(int port);

// ---------------------------------------------------------------- TCP client
enum RtTcpEvent { TCP_DISCONNECT = 1, TCP_DATAREADY = 2 };
using TcpCallbackPtr = int (*)(unsigned handle, int xType, int errCode, void *callbackData);

// Connects to host:port within timeoutMs, the host-name lookup included. The
// host is a dotted IPv4 address, an IPv6 address or a host name; any other text
// is refused before a look-up. Returns 0, or one of the TCP_ERR_ codes.
[[nodiscard]] int ConnectToTCPServer(unsigned *handle, int port, const std::string &host, TcpCallbackPtr cb,
                       void *callbackData, int timeoutMs);
constexpr int TCP_ERR_CANNOT_CONNECT = -2;   // no route, network down, any other socket error
constexpr int TCP_ERR_REFUSED = -4;          // nobody listens on the port
constexpr int TCP_ERR_BAD_PARAMETER = -9;    // a port outside 1..65535, or a host text that is no address or name
constexpr int TCP_ERR_TIMEOUT = -11;         // no answer (look-up and connect) within the time-out
constexpr int TCP_ERR_HOST_UNKNOWN = -20;    // the name does not resolve
// A dotted IPv4 address (four decimal numbers 0..255), an IPv6 address, or a
// host name: labels of letters, digits and inner hyphens, 1..63 characters
// each, at most 253 in all (one final dot allowed), the last label not all
// digits (so "192.168.1.300" is neither an address nor a name).
bool IsValidHostText(const std::string &text);
[[nodiscard]] int ClientTCPRead(unsigned handle, void *buf, std::size_t n, unsigned timeoutMs);
[[nodiscard]] int ClientTCPWrite(unsigned handle, const void *buf, std::size_t n, unsigned timeoutMs);
int DisconnectFromTCPServer(unsigned handle);
// Discards every byte that arrived but was not read yet, what the operating system
// still holds for the socket included; used to flush stale input before a request.
// Returns the number of bytes discarded.
int ClientTCPDiscardPending(unsigned handle);
// At most this many received bytes wait unread in the client; beyond it the peer is
// held back by the connection's own flow control.
constexpr int TCP_READ_BUFFER_SIZE = 4096;
// Received bytes waiting unread in the client (0 for an unknown handle).
int ClientTCPInQLen(unsigned handle);
// The host-name lookup of ConnectToTCPServer (blocking; it runs on a helper thread so
// that the connect time-out covers it). Tests may replace it; an empty function restores
// the system's resolver. Returns the addresses as text, none when the name is unknown.
void SetHostResolverHook(std::function<std::vector<std::string>(const std::string &host)> hook);
// Blocks until bytes arrive on the conversation or `timeoutMs` have passed, and
// hands arrived bytes to the client callback (TCP_DATAREADY) at once, as event
// processing would; nothing else runs meanwhile. Never spins. Returns 1 when
// bytes were handed over, 0 when none came, -12 when there is no connected
// conversation to wait on (or the platform offers no such wait): the caller
// then waits for the next event instead.
int ClientTCPWaitForData(unsigned handle, int timeoutMs);

// ---------------------------------------------------------------- link operations
// The one table of operations that both transports fill (serial.cpp: SERIAL_LINK_OPS,
// tcp.cpp: TCP_LINK_OPS); the request/reply exchange and the recorder call only
// these. `link` is the serial port number or the TCP conversation handle.
enum LinkTransport { LINK_SERIAL = 0, LINK_TCP = 1 };
struct LinkOps {
    LinkTransport kind;
    // How arriving bytes reach the reader. False: they wait in the link until
    // `read` takes them, and `pending` counts them (the serial port). True: the
    // link hands them to its receive handler as they come (the TCP client
    // callback), which appends them to the reply buffer and keeps their count.
    bool handsOver;
    // Received bytes waiting to be read (negative when the link is not open).
    int (*pending)(unsigned link);
    // Reads up to n received bytes; waits at most the link's time-out for them
    // (the serial port's is set when it opens, TCP's is timeoutMs). Count or < 0.
    int (*read)(unsigned link, uint8_t *buf, int n, int timeoutMs);
    // Sends n bytes; waits at most the time-out (as for read) for them to leave.
    int (*write)(unsigned link, const uint8_t *buf, int n, int timeoutMs);
    // Discards what was received and not read (the serial port: and what was not sent yet).
    int (*flushInput)(unsigned link);
    // Blocks on the link's descriptor and the wake descriptor until bytes
    // arrive, the wait is woken (WakeWaits) or ms have passed, and hands arrived
    // bytes to the receive handler (TCP) or leaves them counted by `pending`
    // (serial). 1 bytes arrived, 0 none (time-out or woken), < 0 the link has
    // no descriptor to wait on.
    int (*waitReadable)(unsigned link, int ms);
    // The COM_ERR_ bits the line reported since the last look (0 where it has none).
    int (*lineErrors)(unsigned link);
    // Closes the port or ends the conversation. 0, or < 0 when none was open.
    int (*close)(unsigned link);
};
extern const LinkOps SERIAL_LINK_OPS;
extern const LinkOps TCP_LINK_OPS;
