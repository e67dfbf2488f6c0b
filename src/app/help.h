// Context help: one text per control, shown in the help panel pPH beside the
// right-clicked control.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The help text of a control, or nullptr when it has none.
const char *HelpText(int panel, int control);
// Every control that has a help text, as (panel, control), in table order.
std::vector<std::pair<int, int>> ControlsWithHelp();
// Where the help panel opens for a control (main-panel coordinates).
struct HelpPlace {
    int top = 0;
    int left = 0;
};
// Computes the place from the control's rectangle (ATTR_LEFT/TOP/WIDTH/HEIGHT,
// which the window binding keeps in main-panel coordinates). False without a text.
bool HelpPlacement(int panel, int control, HelpPlace &place);
// Moves the help panel beside the control, shows it and puts the control's
// text into it. Returns false (and does nothing) for a control without a text.
bool ShowControlHelp(int panel, int control);
// For callbacks: on EVENT_RIGHT_CLICK shows the control's help and returns true.
bool AnswerHelp(int panel, int control, int event);

// Gives every control with a help text its help: the control's callback, if it
// has one, is wrapped so that a right click shows help and every other event
// reaches it unchanged. Run it after the controls' own callbacks are installed.
void InstallHelpCallbacks();

// The help panel's callback: a click on it, losing the focus or closing hides it.
int CC_PANELpopup(int panel, int event, void *callbackData, int eventData1, int eventData2);
