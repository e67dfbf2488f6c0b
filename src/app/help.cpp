// Context help: the texts (each control's row in the control table), where the
// help panel opens, the help panel's callback, and the wrap that gives every
// control with a text its right click.
#include "app/help.h"

#include "model/controltable.h"

#include "rt/controls.h"
#include "rt/rt.h"

#include <map>

namespace {

// The row of a control that has a help text.
const ControlRow *FindEntry(int panel, int control)
{
    const ControlRow *row = FindControl(panel, control);
    return row && row->helpText ? row : nullptr;
}

struct Rect {
    int left, top, width, height;
};
Rect RectOf(int panel, int control)
{
    return Rect{GetCtrlAttributeInt(panel, control, ATTR_LEFT), GetCtrlAttributeInt(panel, control, ATTR_TOP),
                GetCtrlAttributeInt(panel, control, ATTR_WIDTH), GetCtrlAttributeInt(panel, control, ATTR_HEIGHT)};
}

// The callbacks the help wraps, by panel and control (none for a control whose
// only action is its help).
struct Wrapped {
    CtrlCallbackPtr callback;
};
std::map<std::pair<int, int>, Wrapped> g_wrapped;

// A control's help before its callback: the right click shows the help, every
// other event goes to the control's own callback, if it has one.
int CC_ContextHelp(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)
{
    if (AnswerHelp(panel, control, event))
        return 0;
    auto it = g_wrapped.find({panel, control});
    if (it == g_wrapped.end() || !it->second.callback)
        return 0;
    return it->second.callback(panel, control, event, callbackData, eventData1, eventData2);
}

} // namespace

const char *HelpText(int panel, int control)
{
    const ControlRow *e = FindEntry(panel, control);
    return e ? e->helpText : nullptr;
}

std::vector<std::pair<int, int>> ControlsWithHelp()
{
    std::vector<std::pair<int, int>> v;
    for (const ControlRow &row : ControlTable())
        if (row.helpText)
            v.emplace_back(row.panel, row.id);
    return v;
}

bool HelpPlacement(int panel, int control, HelpPlace &place)
{
    const ControlRow *e = FindEntry(panel, control);
    if (!e)
        return false;
    // Every rectangle is in main-panel coordinates (the window binding maps
    // each widget into the main window), so the top of a control on a page
    // already holds the top of the tab control that carries the page.
    const Rect c = RectOf(panel, control);
    const Rect tab = RectOf(pPA, MAIN_TAB);
    const Rect calTab = RectOf(pCalib, CALIB_TAB);
    const Rect roll = RectOf(pPA, MAIN_ROLLGRAPH);
    switch (e->helpAt) {
    case HelpAt::Main: place = {c.top + 25, c.left + c.width + 5}; break;
    case HelpAt::Page: place = {c.top + 25, tab.left + tab.width + 5}; break;
    case HelpAt::CalPage: place = {c.top + 25, calTab.left + calTab.width + 5}; break;
    case HelpAt::Send: place = {c.top - 25, c.left + c.width + 15}; break;
    case HelpAt::Get: place = {c.top - 45, c.left + c.width + 15}; break;
    case HelpAt::EdgeLeft: place = {c.top, c.left + c.width + 5}; break;
    case HelpAt::EdgeRight: place = {c.top, c.left - c.width - 200}; break;
    case HelpAt::Graph: place = {roll.top + 25, roll.left + 25}; break;
    case HelpAt::SaveCal: place = {c.top, calTab.left + calTab.width + 5}; break;
    case HelpAt::None: return false;
    }
    return true;
}

bool ShowControlHelp(int panel, int control)
{
    HelpPlace place;
    if (!HelpPlacement(panel, control, place))
        return false;
    SetCtrlAttribute(pPH, PANEL_SELF, ATTR_TOP, place.top);
    SetCtrlAttribute(pPH, PANEL_SELF, ATTR_LEFT, place.left);
    SetCtrlAttribute(pPH, PANEL_SELF, ATTR_VISIBLE, 1);
    SetCtrlVal(pPH, HELP_TEXT, HelpText(panel, control));
    return true;
}

bool AnswerHelp(int panel, int control, int event)
{
    if (event != EVENT_RIGHT_CLICK)
        return false;
    ShowControlHelp(panel, control);
    return true;
}

void InstallHelpCallbacks()
{
    InstallPanelCallback(pPH, CC_PANELpopup);
    for (const ControlRow &row : ControlTable()) {
        if (!row.helpText)
            continue;
        Control &c = CtrlRef(row.panel, row.id);
        if (c.callback == CC_ContextHelp)
            continue;   // wrapped already
        g_wrapped[{row.panel, row.id}] = Wrapped{c.callback};
        InstallCtrlCallback(row.panel, row.id, CC_ContextHelp, c.callbackData);
    }
}

int CC_PANELpopup(int panel, int event, void *, int, int)
{
    switch (event) {
    case EVENT_LEFT_CLICK:
    case EVENT_RIGHT_CLICK:
    case EVENT_LOST_FOCUS:
    case EVENT_CLOSE:
        SetCtrlAttribute(panel, PANEL_SELF, ATTR_VISIBLE, 0);
        break;
    default:
        break;
    }
    return 0;
}
