// The control store: every control's value and attributes, keyed by panel and
// control id. The logic writes and reads it; the Qt binding mirrors it.
#include "rt/rt.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_map>

namespace {
// CtrlRef creates a default entry for any key it is asked for, including on reads, so a getter on
// an unknown control adds it.
std::unordered_map<long long, Control> g_controls;
std::function<void()> g_changedHook;
// Set by the first change after a flush, so the changed hook runs once per batch until
// StoreFlushed clears it; later changes only raise revisions.
bool g_changePending = false;
// Raised on every change and stored in the changed control, so a mirror can compare a control's
// revision with the last one it saw; ResetControlStore does not reset it.
unsigned g_revision = 0;
// Plot handles come from one counter shared by all graphs, starting at 1 and never reset.
int g_nextPlotHandle = 0;
// Keyed like g_controls, by panel and tab control.
std::unordered_map<long long, int> g_activeTab;
std::unordered_map<int, int> g_activeCtrl;

struct PanelCallbackSlot {
    PanelCallbackPtr cb = nullptr;
    void *data = nullptr;
};
std::unordered_map<int, PanelCallbackSlot> g_panelCallbacks;

// The panel goes in the high 32 bits and the control, as unsigned, in the low 32, so a negative
// control id cannot spread sign bits into the panel part; panel 2 with control 5 gives
// 0x0000000200000005.
long long Key(int panel, int control) { return (static_cast<long long>(panel) << 32) | static_cast<unsigned>(control); }

void Touch(Control &c)
{
    c.revision = ++g_revision;
    if (g_changedHook && !g_changePending) {
        g_changePending = true;
        g_changedHook();
    }
}

// n newlines give n+1 lines: "a\nb\n" gives "a", "b" and "", and the empty string gives one empty
// line.
std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string cur;
    for (char ch : text) {
        if (ch == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    lines.push_back(cur);
    return lines;
}

// A plot taken from the control's deleted plots (keeping its storage), or a new one.
GraphPlot TakeSparePlot(Control &c)
{
    if (c.spare.empty())
        return GraphPlot{};
    // Only the x and y vectors are taken over, keeping their allocated storage; every other field
    // starts at its default.
    GraphPlot p;
    p.x = std::move(c.spare.back().x);
    p.y = std::move(c.spare.back().y);
    c.spare.pop_back();
    return p;
}

std::string FormatNumber(double v)
{
    std::ostringstream os;
    // Default stream formatting uses six significant digits: 3.14159265 gives "3.14159" and 1e7
    // gives "1e+07".
    os << v;
    return os.str();
}
} // namespace

Control &CtrlRef(int panel, int control) { return g_controls[Key(panel, control)]; }
// Unlike CtrlRef, this creates no entry.
bool CtrlExists(int panel, int control) { return g_controls.count(Key(panel, control)) != 0; }

// The revision, the plot-handle counter and the installed hooks survive a reset.
void ResetControlStore()
{
    g_controls.clear();
    g_activeTab.clear();
    g_activeCtrl.clear();
    g_panelCallbacks.clear();
    g_changePending = false;
}

void SetStoreChangedHook(std::function<void()> hook) { g_changedHook = std::move(hook); }
// Rearms the changed hook for the next change.
void StoreFlushed() { g_changePending = false; }
unsigned StoreRevision() { return g_revision; }

// A number clears the text but keeps any colour runs; the string setter drops them.
void SetCtrlVal(int panel, int control, double value)
{
    Control &c = CtrlRef(panel, control);
    c.num = value;
    c.numeric = true;
    c.text.clear();
    Touch(c);
}
void SetCtrlVal(int panel, int control, int value) { SetCtrlVal(panel, control, static_cast<double>(value)); }
void SetCtrlVal(int panel, int control, unsigned value) { SetCtrlVal(panel, control, static_cast<double>(value)); }

void SetCtrlVal(int panel, int control, const std::string &value)
{
    Control &c = CtrlRef(panel, control);
    c.text = value;
    c.num = 0.0;
    c.numeric = false;
    c.textRuns.clear();
    c.entryAfterColour = false;
    Touch(c);
}
// A null pointer stores an empty string.
void SetCtrlVal(int panel, int control, const char *value) { SetCtrlVal(panel, control, std::string(value ? value : "")); }

int GetCtrlValInt(int panel, int control)
{
    // Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3; a text control's num is 0.
    return static_cast<int>(std::lround(CtrlRef(panel, control).num));
}
double GetCtrlValDouble(int panel, int control) { return CtrlRef(panel, control).num; }
std::string GetCtrlValString(int panel, int control)
{
    const Control &c = CtrlRef(panel, control);
    return c.numeric ? FormatNumber(c.num) : c.text;
}

void SetCtrlAttribute(int panel, int control, RtAttr attr, int value)
{
    Control &c = CtrlRef(panel, control);
    switch (attr) {
    case ATTR_DIMMED: c.dimmed = value != 0; break;
    case ATTR_VISIBLE: c.visible = value != 0; break;
    case ATTR_TEXT_COLOR:
        // A colour set right after an append recolours that appended text. Example: with black
        // text, appending "ab" adds the run (0, black); setting red then drops every run from
        // offset 0 on and adds (0, red); a later append "cd" in red adds no run. This happens once
        // per append.
        if (c.entryAfterColour) {
            while (!c.textRuns.empty() && c.textRuns.back().first >= c.lastEntry)
                c.textRuns.pop_back();
            c.textRuns.emplace_back(c.lastEntry, value);
            c.entryAfterColour = false;
        }
        c.textColor = value;
        break;
    case ATTR_FRAME_COLOR: c.frameColor = value; break;
    case ATTR_PRECISION: c.precision = value; break;
    case ATTR_MIN_VALUE: c.minValue = value; c.hasRange = true; break;
    case ATTR_MAX_VALUE: c.maxValue = value; c.hasRange = true; break;
    case ATTR_LEFT: c.left = value; break;
    case ATTR_TOP: c.top = value; break;
    case ATTR_WIDTH: c.width = value; break;
    case ATTR_HEIGHT: c.height = value; break;
    case ATTR_MAXIMIZED: c.maximized = value != 0; break;
    // Both values are clamped to at least 1.
    case ATTR_NUM_TRACES: c.numTraces = value < 1 ? 1 : value; break;
    case ATTR_POINTS_PER_SCREEN: c.pointsPerScreen = value < 1 ? 1 : value; break;
    default: break;
    }
    // Unknown attributes change nothing but still count as a change.
    Touch(c);
}

void SetCtrlAttribute(int panel, int control, RtAttr attr, double value)
{
    Control &c = CtrlRef(panel, control);
    // Only the range limits keep fractions; any other attribute is truncated toward zero and
    // passed to the int setter, so 2.9 becomes 2, and it returns early so that setter's Touch is
    // the only one.
    if (attr == ATTR_MIN_VALUE) {
        c.minValue = value;
        c.hasRange = true;
    } else if (attr == ATTR_MAX_VALUE) {
        c.maxValue = value;
        c.hasRange = true;
    } else {
        SetCtrlAttribute(panel, control, attr, static_cast<int>(value));
        return;
    }
    Touch(c);
}

void SetCtrlAttribute(int panel, int control, RtAttr attr, const std::string &value)
{
    Control &c = CtrlRef(panel, control);
    // Other attributes are ignored but still count as a change.
    if (attr == ATTR_LABEL_TEXT)
        c.label = value;
    else if (attr == ATTR_TOOLTIP_TEXT)
        c.tooltip = value;
    Touch(c);
}

int GetCtrlAttributeInt(int panel, int control, RtAttr attr)
{
    const Control &c = CtrlRef(panel, control);
    switch (attr) {
    case ATTR_DIMMED: return c.dimmed ? 1 : 0;
    case ATTR_VISIBLE: return c.visible ? 1 : 0;
    case ATTR_TEXT_COLOR: return c.textColor;
    case ATTR_FRAME_COLOR: return c.frameColor;
    case ATTR_PRECISION: return c.precision;
    // The limits are truncated toward zero: 2.9 reads as 2.
    case ATTR_MIN_VALUE: return static_cast<int>(c.minValue);
    case ATTR_MAX_VALUE: return static_cast<int>(c.maxValue);
    case ATTR_LEFT: return c.left;
    case ATTR_TOP: return c.top;
    case ATTR_WIDTH: return c.width;
    case ATTR_HEIGHT: return c.height;
    case ATTR_MAXIMIZED: return c.maximized ? 1 : 0;
    case ATTR_NUM_TRACES: return c.numTraces;
    case ATTR_POINTS_PER_SCREEN: return c.pointsPerScreen;
    default: return 0;
    }
}

std::string GetCtrlAttributeString(int panel, int control, RtAttr attr)
{
    const Control &c = CtrlRef(panel, control);
    if (attr == ATTR_LABEL_TEXT)
        return c.label;
    if (attr == ATTR_TOOLTIP_TEXT)
        return c.tooltip;
    return std::string();
}

void ClearListCtrl(int panel, int control)
{
    Control &c = CtrlRef(panel, control);
    c.items.clear();
    Touch(c);
}

void InsertListItem(int panel, int control, int index, const std::string &label, int value)
{
    Control &c = CtrlRef(panel, control);
    ListItem item{label, value};
    // An index that is negative, or at or past the end, appends.
    if (index < 0 || static_cast<std::size_t>(index) >= c.items.size())
        c.items.push_back(item);
    else
        c.items.insert(c.items.begin() + index, item);
    Touch(c);
}

int GetNumListItems(int panel, int control) { return static_cast<int>(CtrlRef(panel, control).items.size()); }

std::string GetLabelFromIndex(int panel, int control, int index)
{
    const Control &c = CtrlRef(panel, control);
    if (index < 0 || static_cast<std::size_t>(index) >= c.items.size())
        return std::string();
    return c.items[static_cast<std::size_t>(index)].label;
}

int GetValueFromIndex(int panel, int control, int index)
{
    const Control &c = CtrlRef(panel, control);
    if (index < 0 || static_cast<std::size_t>(index) >= c.items.size())
        return 0;
    return c.items[static_cast<std::size_t>(index)].value;
}

// The first item with the value wins when values repeat; -1 when none matches.
int GetIndexFromValue(int panel, int control, int value)
{
    const Control &c = CtrlRef(panel, control);
    for (std::size_t i = 0; i < c.items.size(); ++i)
        if (c.items[i].value == value)
            return static_cast<int>(i);
    return -1;
}

std::string GetSelectedLabel(int panel, int control)
{
    // No item with the current value gives index -1, hence an empty label.
    int idx = GetIndexFromValue(panel, control, GetCtrlValInt(panel, control));
    return GetLabelFromIndex(panel, control, idx);
}

namespace {
// The text box's whole text in its colour again.
void ForgetTextRuns(Control &c)
{
    c.textRuns.clear();
    c.lastEntry = 0;
    c.entryAfterColour = false;
}
} // namespace

void ResetTextBox(int panel, int control, const std::string &text)
{
    Control &c = CtrlRef(panel, control);
    c.text = text;
    // New text drops every colour run.
    ForgetTextRuns(c);
    Touch(c);
}

void AppendTextBox(int panel, int control, const std::string &text)
{
    Control &c = CtrlRef(panel, control);
    // Appending nothing changes nothing and does not count as a change.
    if (text.empty())
        return;
    // A new run starts only when the colour differs from the last run's, so same-coloured appends
    // share one run.
    if (c.textRuns.empty() || c.textRuns.back().second != c.textColor)
        c.textRuns.emplace_back(c.text.size(), c.textColor);
    // Marks where this append begins, for a colour set straight after it.
    c.lastEntry = c.text.size();
    c.entryAfterColour = true;
    c.text += text;
    Touch(c);
}

void ReplaceTextBoxLine(int panel, int control, int line, const std::string &text)
{
    if (line < 0)
        return;
    Control &c = CtrlRef(panel, control);
    std::vector<std::string> lines = SplitLines(c.text);
    if (c.text.empty())
        lines.clear();
    while (lines.size() <= static_cast<std::size_t>(line))
        lines.emplace_back();
    lines[static_cast<std::size_t>(line)] = text;
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            joined += '\n';
        joined += lines[i];
    }
    c.text = joined;
    // Colour runs are dropped, since their byte offsets no longer match the edited text.
    ForgetTextRuns(c);
    Touch(c);
}

std::string GetTextBoxLine(int panel, int control, int line)
{
    std::vector<std::string> lines = SplitLines(CtrlRef(panel, control).text);
    if (line < 0 || static_cast<std::size_t>(line) >= lines.size())
        return std::string();
    return lines[static_cast<std::size_t>(line)];
}

int PlotXY(int panel, int control, const double *x, const double *y, int n, int color)
{
    Control &c = CtrlRef(panel, control);
    GraphPlot p = TakeSparePlot(c);
    p.handle = ++g_nextPlotHandle;
    // Points are copied only when n is positive and both arrays are given.
    if (n > 0 && x && y) {
        p.x.assign(x, x + n);
        p.y.assign(y, y + n);
    }
    p.color = color;
    c.plots.push_back(std::move(p));
    Touch(c);
    // Read from the vector, since p was moved into it.
    return c.plots.back().handle;
}

int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, int color)
{
    Control &c = CtrlRef(panel, control);
    GraphPlot p = TakeSparePlot(c);
    p.handle = ++g_nextPlotHandle;
    const double xs[2] = {x1, x2};
    const double ys[2] = {y1, y2};
    // A rectangle is stored as its two corners.
    p.x.assign(xs, xs + 2);
    p.y.assign(ys, ys + 2);
    p.color = color;
    p.rectangle = true;
    c.plots.push_back(std::move(p));
    Touch(c);
    return c.plots.back().handle;
}

void DeleteGraphPlot(int panel, int control, int plotHandle)
{
    Control &c = CtrlRef(panel, control);
    // A negative handle removes all plots and keeps their storage as spares for later plots; a
    // single deleted plot is erased and not kept.
    if (plotHandle < 0) {
        for (GraphPlot &p : c.plots)
            c.spare.push_back(std::move(p));
        c.plots.clear();
    } else {
        for (auto it = c.plots.begin(); it != c.plots.end(); ++it)
            if (it->handle == plotHandle) {
                c.plots.erase(it);
                break;
            }
    }
    Touch(c);
}

void SetGraphCursor(int panel, int control, int cursor, double x, double y)
{
    // Cursors are numbered 1 to 16 and stored at index cursor - 1, growing the vector as needed.
    if (cursor < 1 || cursor > 16)
        return;
    Control &c = CtrlRef(panel, control);
    if (c.cursors.size() < static_cast<std::size_t>(cursor))
        c.cursors.resize(static_cast<std::size_t>(cursor));
    c.cursors[static_cast<std::size_t>(cursor - 1)] = GraphCursor{x, y};
    Touch(c);
}

void SetAxisScalingMode(int panel, int control, RtAxis axis, bool manual, double min, double max)
{
    Control &c = CtrlRef(panel, control);
    c.axes[axis].manual = manual;
    c.axes[axis].min = min;
    c.axes[axis].max = max;
    Touch(c);
}

void SetAxisLabel(int panel, int control, RtAxis axis, const std::string &label)
{
    Control &c = CtrlRef(panel, control);
    c.axes[axis].label = label;
    Touch(c);
}

void SetAxisPrecision(int panel, int control, RtAxis axis, int precision)
{
    Control &c = CtrlRef(panel, control);
    c.axes[axis].precision = precision;
    Touch(c);
}

// An unknown handle changes nothing and does not count as a change; a negative width is stored as
// 0.
void SetPlotLineStyle(int panel, int control, int plotHandle, int lineStyle, int lineWidth)
{
    Control &c = CtrlRef(panel, control);
    for (GraphPlot &p : c.plots)
        if (p.handle == plotHandle) {
            p.lineStyle = lineStyle;
            p.lineWidth = lineWidth < 0 ? 0 : lineWidth;
            Touch(c);
            return;
        }
}

void PlotStripChart(int panel, int control, const double *values, int n)
{
    Control &c = CtrlRef(panel, control);
    if (n > 0 && values) {
        // One block holds the points the screen shows, oldest first: new values
        // go to its end and the oldest are dropped in place, so a chart fed
        // point by point allocates nothing once its screen is full.
        const std::size_t traces = static_cast<std::size_t>(c.numTraces > 0 ? c.numTraces : 1);
        const std::size_t screen = static_cast<std::size_t>(c.pointsPerScreen > 0 ? c.pointsPerScreen : 1) * traces;
        // Any other number of blocks, including none, is joined into one, so the code below always
        // works on a single vector.
        if (c.stripHistory.size() != 1) {
            std::vector<double> joined;
            for (const auto &block : c.stripHistory)
                joined.insert(joined.end(), block.begin(), block.end());
            c.stripHistory.clear();
            c.stripHistory.push_back(std::move(joined));
        }
        std::vector<double> &h = c.stripHistory.front();
        if (h.capacity() < screen)
            h.reserve(screen);
        // Values count across all traces. Example: 100 points per screen with 2 traces gives 200;
        // 190 held plus 30 new drops the oldest 20. A block of 250 keeps only its last 200, and
        // then all 190 held are dropped.
        std::size_t count = static_cast<std::size_t>(n);
        if (count > screen) {
            // Only the newest screen of a long block stays.
            values += count - screen;
            count = screen;
        }
        if (h.size() + count > screen)
            h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(std::min(h.size(), h.size() + count - screen)));
        h.insert(h.end(), values, values + count);
    }
    Touch(c);
}

int StripChartPoints(int panel, int control)
{
    const Control &c = CtrlRef(panel, control);
    std::size_t values = 0;
    for (const auto &block : c.stripHistory)
        values += block.size();
    // Points are values per trace: 200 values with 2 traces give 100.
    return static_cast<int>(values / static_cast<std::size_t>(c.numTraces > 0 ? c.numTraces : 1));
}

void SetStripChartLayout(int panel, int control, int traces, int pointsPerScreen)
{
    Control &c = CtrlRef(panel, control);
    // Compares the raw arguments with the stored, clamped values, so passing 0 again still counts
    // as a change; stored history is not trimmed here, only on the next PlotStripChart.
    if (c.numTraces == traces && c.pointsPerScreen == pointsPerScreen)
        return;
    c.numTraces = traces < 1 ? 1 : traces;
    c.pointsPerScreen = pointsPerScreen < 1 ? 1 : pointsPerScreen;
    Touch(c);
}

void SetStripChartTraces(int panel, int control, const std::vector<int> &colors)
{
    Control &c = CtrlRef(panel, control);
    c.traceColors = colors;
    Touch(c);
}

void SetTraceColor(int panel, int control, int trace, int color)
{
    // Traces run from 1 to 64; colours for traces not yet set are padded with VAL_BLACK.
    if (trace < 1 || trace > 64)
        return;
    Control &c = CtrlRef(panel, control);
    if (c.traceColors.size() < static_cast<std::size_t>(trace))
        c.traceColors.resize(static_cast<std::size_t>(trace), VAL_BLACK);
    c.traceColors[static_cast<std::size_t>(trace - 1)] = color;
    Touch(c);
}

void ClearStripChart(int panel, int control)
{
    Control &c = CtrlRef(panel, control);
    c.stripHistory.clear();
    Touch(c);
}

// Only marks the graph changed, so the change hook fires.
void RefreshGraph(int panel, int control) { Touch(CtrlRef(panel, control)); }

// No Touch: installing a callback does not count as a change.
void InstallCtrlCallback(int panel, int control, CtrlCallbackPtr cb, void *data)
{
    Control &c = CtrlRef(panel, control);
    c.callback = cb;
    c.callbackData = data;
}

namespace {
int g_callbackDepth = 0;
// Actions left by RunWhenCallbacksReturn while a callback runs.
std::vector<std::function<void()>> g_afterCallbacks;

// Counts a callback while it runs; when the outermost one returns, the actions
// that nested callbacks left for that moment run, in the order they were left.
struct CallbackScope {
    CallbackScope() { ++g_callbackDepth; }
    ~CallbackScope()
    {
        // Nested scopes return here; only the outermost runs the queued actions.
        if (--g_callbackDepth > 0)
            return;
        // Repeats because the actions may queue more.
        while (!g_afterCallbacks.empty()) {
            std::vector<std::function<void()>> actions;
            actions.swap(g_afterCallbacks);
            for (std::function<void()> &a : actions) {
                ++g_callbackDepth;   // an action is a callback of its own
                a();
                --g_callbackDepth;
            }
        }
    }
};
} // namespace

int CallCtrlCallback(int panel, int control, int event, int eventData1, int eventData2)
{
    Control &c = CtrlRef(panel, control);
    // A control without a callback returns 0.
    if (!c.callback)
        return 0;
    CallbackScope scope;
    return c.callback(panel, control, event, c.callbackData, eventData1, eventData2);
}

// More than one because the running callback counts itself.
bool InsideAnotherCallback() { return g_callbackDepth > 1; }

void RunWhenCallbacksReturn(std::function<void()> action)
{
    // Outside any callback the action runs at once.
    if (g_callbackDepth == 0)
        action();
    else
        g_afterCallbacks.push_back(std::move(action));
}

void SetActiveTabPage(int panel, int tabControl, int page)
{
    // The page goes both to the tab map, which GetActiveTabPage reads (default 0), and to the
    // control's value.
    g_activeTab[Key(panel, tabControl)] = page;
    Control &c = CtrlRef(panel, tabControl);
    c.num = page;
    Touch(c);
}

int GetActiveTabPage(int panel, int tabControl)
{
    auto it = g_activeTab.find(Key(panel, tabControl));
    return it == g_activeTab.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- panels

namespace {
std::function<int()> g_runHook;
std::function<void(int)> g_quitHook;
bool g_quitRequested = false;
int g_quitCode = 0;
} // namespace

// Replaces any callback installed earlier for the panel.
void InstallPanelCallback(int panel, PanelCallbackPtr cb, void *data) { g_panelCallbacks[panel] = {cb, data}; }

int CallPanelCallback(int panel, int event, int eventData1, int eventData2)
{
    auto it = g_panelCallbacks.find(panel);
    if (it == g_panelCallbacks.end() || !it->second.cb)
        return 0;
    CallbackScope scope;
    return it->second.cb(panel, event, it->second.data, eventData1, eventData2);
}

// A panel's own settings live in its PANEL_SELF entry, here its label.
void SetPanelTitle(int panel, const std::string &title) { SetCtrlAttribute(panel, PANEL_SELF, ATTR_LABEL_TEXT, title); }
std::string GetPanelTitle(int panel) { return CtrlRef(panel, PANEL_SELF).label; }

void SetPanelSize(int panel, int height, int width)
{
    Control &c = CtrlRef(panel, PANEL_SELF);
    c.width = width;
    c.height = height;
    Touch(c);
}

void SetActiveCtrl(int panel, int control)
{
    g_activeCtrl[panel] = control;
    // Marks the panel's own entry changed, since the active control is kept outside it.
    Touch(CtrlRef(panel, PANEL_SELF));
}

int GetActiveCtrl(int panel)
{
    auto it = g_activeCtrl.find(panel);
    return it == g_activeCtrl.end() ? 0 : it->second;
}

void CenterPanel(int panel)
{
    Control &c = CtrlRef(panel, PANEL_SELF);
    // Each request raises the panel's value by one, so every request counts as a change even when
    // nothing else differs.
    c.num += 1.0;
    Touch(c);
}

void SetPanelPos(int panel, int top, int left)
{
    Control &c = CtrlRef(panel, PANEL_SELF);
    c.top = top;
    c.left = left;
    Touch(c);
}

void DisplayPanel(int panel) { SetCtrlAttribute(panel, PANEL_SELF, ATTR_VISIBLE, 1); }
void HidePanel(int panel) { SetCtrlAttribute(panel, PANEL_SELF, ATTR_VISIBLE, 0); }

int RunUserInterface()
{
    // A quit requested before this call is forgotten; with a run hook, the hook's result is
    // returned instead of polling every 50 ms.
    g_quitRequested = false;
    if (g_runHook)
        return g_runHook();
    while (!g_quitRequested)
        WaitForNextEvent(50);
    return g_quitCode;
}

void QuitUserInterface(int code)
{
    // The flag and code are set before the quit hook runs, so the hook can read them.
    g_quitRequested = true;
    g_quitCode = code;
    if (g_quitHook)
        g_quitHook(code);
}

bool QuitUserInterfaceRequested() { return g_quitRequested; }

void SetUserInterfaceLoopHooks(std::function<int()> run, std::function<void(int)> quit)
{
    g_runHook = std::move(run);
    g_quitHook = std::move(quit);
}
