// The program's frame: start-up values, the settings file, the start-up link and
// handshake, the dependent control states, the main panel's callback and the
// orderly shutdown. The window binding (src/ui) and the tests drive it; it knows
// no widget.
#pragma once

#include "link/linkoptions.h"

#include <string>

// The link options of one start; they override the stored link for this start
// only (the settings file keeps the stored link unless the operator accepts a new one).
struct StartOptions : LinkOptions {
    std::string settingsDir;     // --settings-dir DIR (tests; empty: the normal place)
};

// Parses the command line of the panel program. Returns 0 to start, 1 when
// --help or --version printed its text to `out` (exit 0), 2 on wrong usage
// with a one-line message in `out` (exit 2).
int ParseStartOptions(int argc, char **argv, StartOptions &options, std::string &out);

// Start-up values of every global and the start-up set-up of the panels
// (identity texts, title, vendor identity, settings file, recorder file name,
// bar graph, tables). Installs every callback on the control store.
void InitVars(const StartOptions &options);
// The dependent visibility and dimming rules for the current control values.
void InitGUI();
// InitVars, the start-up link and handshake, the active page and InitGUI:
// everything before the user-interface loop runs. Returns 1 when the handshake
// succeeded, 0 otherwise (the program still runs and shows the connection page).
int StartUp(const StartOptions &options);
// Closes the link and releases what start-up took, after the loop has ended.
void ShutDown();

// The main panel's callback: close, panel size changed, right double click.
int CC_PANEL(int panel, int event, void *callbackData, int eventData1, int eventData2);
// The title of the question closing the window asks when parameter edits are
// unsent (answers "Send", "Discard", "Cancel").
extern const char *const UNSENT_EDITS_TITLE;

// The main tab control's callback: switching pages needs no handling.
int CC_TABmain(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// The settings file in use (its directory is the program's when writable, else
// the user's configuration directory).
extern std::string appini_pathname;
