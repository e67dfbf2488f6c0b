// The window's view of a sensor session, in the control store.
#include "app/windowview.h"

#include "rt/controls.h"
#include "rt/rt.h"

namespace {

void ShowInStatusLine(const std::string &text) { SetCtrlVal(pPA, MAIN_STATUS, text); }
void AppendToConnLog(const std::string &text) { AppendTextBox(pConn, CONN_STATUS, text); }
// Gives the connection page's log and the main panel's status line one text colour, so that both
// show the session's state alike.
void ColourStatusTexts(int color)
{
    SetCtrlAttribute(pConn, CONN_STATUS, ATTR_TEXT_COLOR, color);
    SetCtrlAttribute(pPA, MAIN_STATUS, ATTR_TEXT_COLOR, color);
}
void ShowComPort(int port) { SetCtrlVal(pPA, MAIN_COMPORT, port); }

} // namespace

// Fills the view's four callbacks with writers into the control store: status line, connection
// log, text colour and serial port.
SessionView WindowView()
{
    SessionView view;
    view.statusLine = ShowInStatusLine;
    view.connLog = AppendToConnLog;
    view.statusColour = ColourStatusTexts;
    view.serialPort = ShowComPort;
    return view;
}
